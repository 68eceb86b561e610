using System;
using System.IO;
using Unity.Collections;
using Unity.Collections.LowLevel.Unsafe;
using UnityEngine;
using UnityEngine.Rendering;

namespace Lumo
{
    // Plays a WebM VP8/VP9 file on the material of a Renderer (a Quad, say).
    // The picture arrives in three R8 textures, Y, U and V, which the Lumo/YUV
    // shader turns into RGB with the picture's colour matrix; a file with
    // alpha also fills a fourth, A, shown by Lumo/YUVA. On Direct3D 11, OpenGL
    // Core and OpenGL ES 3 the plug-in fills them on the render thread; on
    // every other graphics API (and with nativeUpload off) each new picture is
    // copied into the textures' memory and uploaded by the engine. Everything
    // but the engine calls lives in LumoView and LumoFrameDriver. The file's
    // sound, when it has an Opus or Vorbis track, plays through an AudioSource
    // on this GameObject, fed from OnAudioFilterRead on the engine's audio
    // thread.
    [DisallowMultipleComponent]
    [AddComponentMenu("Video/Lumo Video")]
    public sealed class LumoVideo : MonoBehaviour, ILumoPlaneTarget
    {
        static readonly string[] PlaneProperties = { "_YTex", "_UTex", "_VTex", "_ATex" };

        [Tooltip("A file path or a file:// URI. A relative path is read from StreamingAssets.")]
        public string url;
        [Tooltip("Start playing as soon as the file is open.")]
        public bool playOnAwake = true;
        public bool loop;
        [Tooltip("The renderer whose material shows the video; by default the one on this GameObject.")]
        public Renderer targetRenderer;
        [Tooltip("The YUV to RGB shader; by default Lumo/YUV.")]
        public Shader yuvShader;
        [Tooltip("On by default: on Direct3D 11, OpenGL Core and OpenGL ES 3 the plug-in uploads the pictures on " +
                 "the render thread (on OpenGL through its OpenGL renderer, an extension of the plug-in). Off, or " +
                 "on any other graphics API (Direct3D 12, Vulkan, Metal), each new picture is copied into the " +
                 "textures and the engine uploads it.")]
        public bool nativeUpload = true;
        [Tooltip("On by default: a file with an alpha stream (VP8/VP9 transparency) is decoded with it " +
                 "and drawn with straight alpha in the transparent queue (Lumo/YUVA). Files without alpha are " +
                 "not affected. Off: the library's default, colour only.")]
        public bool alpha = true;
        [Tooltip("The shader for files with alpha; by default Lumo/YUVA.")]
        public Shader yuvaShader;
        [Tooltip("On by default: VP9 files in 4:2:2, 4:4:0, 4:4:4 or at 10/12 bits are converted to 8-bit " +
                 "4:2:0 and shown. Off: the library's default, such files show no picture.")]
        public bool convert = true;
        [Tooltip("Seeks start decoding at the nearest keyframe instead of the first frame: the same " +
                 "pictures, without the wait that grows with the position. On by default here; the " +
                 "library's own default is off.")]
        public bool fastSeek = true;
        [Tooltip("Pictures decoded ahead on the library's worker threads, so that the main thread only takes " +
                 "them (0: decode in Update, the library's own default). 3 by default here. The pictures " +
                 "are the same either way.")]
        [Range(0, 64)]
        public int decodeAhead = 3;
        [Tooltip("On by default: seeks, Stop and a Play from the end return at once and the worker " +
                 "threads decode the new picture (with decode-ahead above 0); the old picture stays " +
                 "until it is ready, and a playing clock waits for it. Off: the library's default, " +
                 "seeks decode in the call.")]
        public bool asyncSeek = true;
        [Tooltip("libvpx's threads inside each decode, for large pictures (VP9 tiles, VP8 partitions). " +
                 "0, the default here: the processor count, at most 4 (the library's own default is 1). " +
                 "The pictures are the same either way.")]
        [Range(0, 16)]
        public int decodeThreads = 0;
        [Tooltip("Play the file's sound (its first Opus or Vorbis track), in step with the picture, " +
                 "through an AudioSource on this GameObject. On by default: this switches the " +
                 "library's sound extension on for the player (lumo_player_set_audio).")]
        public bool audio = true;
        [Tooltip("The AudioSource the sound plays through; by default the one on this GameObject, " +
                 "added when there is none. It must sit on this GameObject.")]
        public AudioSource audioSource;

        readonly Texture2D[] planes = new Texture2D[4];
        volatile LumoPlayer player;
        // The channel count the sound was switched on with, 0 while off;
        // OnAudioFilterRead asks for another one when the speaker mode changes.
        volatile int soundChannels;
        volatile int wantedChannels;
        LumoView view;
        Material material;
        int shownMatrix = -1;
        bool shownFullRange;

        // The player, for transport and queries; null until a file is open.
        public LumoPlayer Player { get { return player; } }

        void Start()
        {
            if (player != null || string.IsNullOrEmpty(url)) return;
            try
            {
                Open(url);
            }
            catch (Exception e)
            {
                Debug.LogError("LumoVideo: cannot play '" + url + "': " + e.Message, this);
            }
        }

        // Opens pathOrUri, closing whatever was open. Throws LumoException
        // with the library's result code when the file cannot be played.
        public void Open(string pathOrUri)
        {
            Close();
            // Set up before the first picture, so that its decoder already has
            // the threads asked for; then played.
            player = LumoPlayer.Open(Resolve(pathOrUri), false, loop);
            player.FastSeek = fastSeek;
            player.Convert = convert;
            if (alpha && player.HasAlpha) player.Alpha = true;
            player.DecodeThreads = DecodeThreads();
            player.DecodeAhead = decodeAhead;
            player.AsyncSeek = asyncSeek;
            if (playOnAwake) player.Play();
            StartSound(SpeakerChannels(AudioSettings.GetConfiguration().speakerMode));
            view = new LumoView(player, this);
            LumoFrameDriver.Add(view);
            LumoVideoDriver.EnsureRunning();
        }

        public void Play() { if (player != null) player.Play(); }
        public void Pause() { if (player != null) player.Pause(); }
        public void Stop() { if (player != null) player.Stop(); }

        // Moves the clock to `seconds` and shows the picture there, playing
        // or not: at once, or with asyncSeek as soon as the workers have
        // decoded it (Player.IsSeeking says when).
        public void Seek(double seconds) { if (player != null) player.Seek(seconds); }

        // The same, as a fraction of the length (0 to 1); nothing for a file
        // that gives no length.
        public void SeekFraction(double fraction)
        {
            if (player == null || !(player.Length > 0)) return;
            player.Seek(Math.Min(Math.Max(fraction, 0.0), 1.0) * player.Length);
        }

        int DecodeThreads()
        {
            return decodeThreads > 0 ? decodeThreads : Math.Min(4, Math.Max(1, SystemInfo.processorCount));
        }

        // Closes renderer, player and source, and frees the plane textures.
        public void Close()
        {
            soundChannels = 0;
            if (view != null)
            {
                LumoFrameDriver.Remove(view);
                view.Dispose();
            }
            if (player != null) player.Dispose();
            view = null;
            player = null;
        }

        void Update()
        {
            if (player == null || !player.IsOpen) return;
            if (player.Loop != loop) player.Loop = loop;
            if (player.Convert != convert) player.Convert = convert;
            bool wantAlpha = alpha && player.HasAlpha;
            if (player.Alpha != wantAlpha) player.Alpha = wantAlpha;
            if (player.FastSeek != fastSeek) player.FastSeek = fastSeek;
            ShowColours();
            if (player.DecodeAhead != decodeAhead) player.DecodeAhead = decodeAhead;
            if (player.AsyncSeek != asyncSeek) player.AsyncSeek = asyncSeek;
            if (player.DecodeThreads != DecodeThreads()) player.DecodeThreads = DecodeThreads();
            int wanted = wantedChannels;
            if (audio && wanted > 0 && wanted != soundChannels) StartSound(wanted);
            if (!audio && soundChannels > 0)
            {
                soundChannels = 0;
                player.DisableAudio();
            }
        }

        // The shader's matrix follows the picture's colour matrix and range.
        void ShowColours()
        {
            int matrix = player.ColorMatrix;
            bool fullRange = player.FullRange;
            Material target = TargetMaterial();
            if (target == null || (matrix == shownMatrix && fullRange == shownFullRange)) return;
            float[] m = LumoColour.Matrix(matrix, fullRange);
            target.SetVector("_RCoeff", new Vector4(m[0], m[1], m[2], m[3]));
            target.SetVector("_GCoeff", new Vector4(m[4], m[5], m[6], m[7]));
            target.SetVector("_BCoeff", new Vector4(m[8], m[9], m[10], m[11]));
            shownMatrix = matrix;
            shownFullRange = fullRange;
        }

        // Switches the player's sound on at the engine's output rate and the
        // given channel count, when the file has a track it can play.
        void StartSound(int channels)
        {
            if (!audio || player == null || player.AudioChannels == 0) return;
            soundChannels = 0;
            try
            {
                player.EnableAudio(AudioSettings.outputSampleRate, channels);
            }
            catch (LumoException e)
            {
                audio = false;
                Debug.LogWarning("LumoVideo: no sound: " + e.Message, this);
                return;
            }
            soundChannels = channels;
            wantedChannels = channels;
            AudioSource source = audioSource != null ? audioSource : GetComponent<AudioSource>();
            if (source == null) source = gameObject.AddComponent<AudioSource>();
            audioSource = source;
            if (!source.isPlaying) source.Play();  // no clip: this filter makes the sound
        }

        // The engine's audio thread. No allocation, no lock but the library's
        // own short one for the ring.
        void OnAudioFilterRead(float[] data, int channels)
        {
            LumoPlayer p = player;
            if (p == null || soundChannels == 0) return;
            if (channels != soundChannels)
            {
                wantedChannels = channels;  // Update switches the sound over
                Array.Clear(data, 0, data.Length);
                return;
            }
            p.ReadAudio(data, channels);
        }

        static int SpeakerChannels(AudioSpeakerMode mode)
        {
            switch (mode)
            {
                case AudioSpeakerMode.Mono: return 1;
                case AudioSpeakerMode.Quad: return 4;
                case AudioSpeakerMode.Surround: return 5;
                case AudioSpeakerMode.Mode5point1: return 6;
                case AudioSpeakerMode.Mode7point1: return 8;
                default: return 2;
            }
        }

        void OnDestroy()
        {
            Close();
            if (material != null) Destroy(material);
            material = null;
        }

        // The plug-in's renderer backend for the engine's graphics API, or 0.
        int ILumoPlaneTarget.NativeBackend
        {
            get
            {
                if (!nativeUpload) return 0;
                switch (SystemInfo.graphicsDeviceType)
                {
                    case GraphicsDeviceType.Direct3D11: return LumoNative.BACKEND_D3D11;
                    case GraphicsDeviceType.OpenGLCore:
                    case GraphicsDeviceType.OpenGLES3: return LumoNative.BACKEND_OPENGL;
                    default: return 0;
                }
            }
        }

        IntPtr ILumoPlaneTarget.CreatePlane(int plane, int width, int height, bool writable)
        {
            var texture = new Texture2D(width, height, TextureFormat.R8, false, true);
            texture.name = "lumo2 plane " + plane;
            texture.filterMode = FilterMode.Bilinear;
            texture.wrapMode = TextureWrapMode.Clamp;
            // The engine's own upload reads the texels kept in memory.
            texture.Apply(false, !writable);
            Material target = TargetMaterial();
            if (target != null) target.SetTexture(PlaneProperties[plane], texture);
            if (planes[plane] != null) Destroy(planes[plane]);
            planes[plane] = texture;
            // Fetching the pointer waits until the render thread made the texture.
            return texture.GetNativeTexturePtr();
        }

        void ILumoPlaneTarget.DestroyPlanes()
        {
            for (int i = 0; i < planes.Length; i++)
            {
                if (planes[i] != null) Destroy(planes[i]);
                planes[i] = null;
            }
        }

        void ILumoPlaneTarget.IssuePluginEvent(IntPtr function, int eventId)
        {
            GL.IssuePluginEvent(function, eventId);
        }

        // The texture's own memory (no managed copy): R8 without mipmaps is
        // width x height bytes, row after row.
        unsafe IntPtr ILumoPlaneTarget.PlaneMemory(int plane, out int size)
        {
            NativeArray<byte> texels = planes[plane].GetRawTextureData<byte>();
            size = texels.Length;
            return (IntPtr)NativeArrayUnsafeUtility.GetUnsafeBufferPointerWithoutChecks(texels);
        }

        void ILumoPlaneTarget.ApplyPlane(int plane)
        {
            planes[plane].Apply(false, false);
        }

        // The material of the shader the player needs now: Lumo/YUVA while
        // its alpha is on, Lumo/YUV otherwise.
        Material TargetMaterial()
        {
            bool withAlpha = player != null && player.IsOpen && player.Alpha;
            Shader shader = withAlpha ? (yuvaShader != null ? yuvaShader : Shader.Find("Lumo/YUVA"))
                                      : (yuvShader != null ? yuvShader : Shader.Find("Lumo/YUV"));
            if (material != null && material.shader == shader) return material;
            Renderer target = targetRenderer != null ? targetRenderer : GetComponent<Renderer>();
            if (target == null || shader == null)
            {
                Debug.LogWarning("LumoVideo: no Renderer or no Lumo/YUV(A) shader; the planes are not shown.", this);
                return null;
            }
            if (material != null) Destroy(material);
            material = new Material(shader);
            for (int i = 0; i < planes.Length; i++)
            {
                if (planes[i] != null) material.SetTexture(PlaneProperties[i], planes[i]);
            }
            shownMatrix = -1;
            target.material = material;
            return material;
        }

        static string Resolve(string pathOrUri)
        {
            if (LumoUri.HasScheme(pathOrUri) || Path.IsPathRooted(pathOrUri)) return pathOrUri;
            return Path.Combine(Application.streamingAssetsPath, pathOrUri);
        }
    }

    // Runs LumoFrameDriver once per engine frame and shuts the library down
    // when the application quits. One hidden instance per game.
    sealed class LumoVideoDriver : MonoBehaviour
    {
        static LumoVideoDriver instance;

        internal static void EnsureRunning()
        {
            if (instance != null) return;
            var host = new GameObject("lumo2 driver");
            host.hideFlags = HideFlags.HideAndDontSave;
            DontDestroyOnLoad(host);
            instance = host.AddComponent<LumoVideoDriver>();
        }

        void Update()
        {
            LumoFrameDriver.Tick(Time.frameCount, Time.deltaTime);
        }

        void OnApplicationQuit()
        {
            LumoFrameDriver.Shutdown();
        }

        void OnDestroy()
        {
            if (instance == this) instance = null;
        }
    }
}
