using System;
using System.IO;
using UnityEngine;
using UnityEngine.Serialization;

namespace Lumo
{
    // Plays a WebM VP8/VP9 file. The picture arrives in three R8 textures, Y,
    // U and V (a fourth, A, for a file with alpha), filled by the plug-in on
    // the render thread on Direct3D 11, OpenGL Core, OpenGL ES 3, Vulkan and
    // Direct3D 12 (where the plug-in's backend for it is mounted), and by the
    // engine's own upload otherwise; only a picture that changed is
    // uploaded. renderMode says where it is shown: the Lumo/YUV(A) material
    // on a renderer, or RGB in a RenderTexture. The file's sound, when it has
    // an Opus or Vorbis track, is mixed into the AudioSource on this
    // GameObject, in step with the picture.
    //
    // Events are raised on the main thread, in this order within a frame:
    // Prepared, Started, LoopPointReached (at a loop), SeekCompleted,
    // FrameReady, LoopPointReached (at the end of a file that does not loop).
    // Settings are checked when they are set (an out-of-range value throws
    // there) and take effect at once.
    [DisallowMultipleComponent]
    [AddComponentMenu("Video/Lumo Video")]
    public sealed class LumoVideo : MonoBehaviour, ILumoFrameListener
    {
        public delegate void EventHandler(LumoVideo source);
        public delegate void FrameReadyEventHandler(LumoVideo source, long frame);
        public delegate void ErrorEventHandler(LumoVideo source, int code, string message);

        // The file is open and its first textures exist.
        public event EventHandler Prepared;
        // Play began (Play, or playOnAwake), seen at the first frame after it.
        public event EventHandler Started;
        // The end was reached: at each loop, or once at the end of a file
        // that does not loop.
        public event EventHandler LoopPointReached;
        // A Seek's picture is on show: as the call returns, or with asyncSeek
        // in the frame that hands the picture to the engine.
        public event EventHandler SeekCompleted;
        // A new picture was handed to the engine; only with
        // sendFrameReadyEvents on. frame is its frame number.
        public event FrameReadyEventHandler FrameReady;
        // A failure: the file could not be opened, or a frame's work failed
        // (each kind once). code is the library's result code (0 when the
        // failure was not the library's).
        public event ErrorEventHandler ErrorReceived;

        [SerializeField, FormerlySerializedAs("url")]
        [Tooltip("A file path or a file:// URI. A relative path is read from StreamingAssets.")]
        string m_Url;
        [SerializeField, FormerlySerializedAs("playOnAwake")]
        [Tooltip("Start playing as soon as the file is open.")]
        bool m_PlayOnAwake = true;
        [SerializeField, FormerlySerializedAs("loop")]
        bool m_Loop;
        [SerializeField]
        [Tooltip("MaterialOverride: the Lumo/YUV material on the target renderer. RenderTexture: RGB in " +
                 "targetTexture (usable from a RawImage or any material). APIOnly: RGB in LumoVideo.texture only.")]
        LumoRenderMode m_RenderMode = LumoRenderMode.MaterialOverride;
        [SerializeField, FormerlySerializedAs("targetRenderer")]
        [Tooltip("The renderer whose material shows the video (MaterialOverride); by default the one on this " +
                 "GameObject.")]
        Renderer m_TargetRenderer;
        [SerializeField]
        [Tooltip("The RenderTexture filled with RGB (RenderTexture mode); one of the component's own at the " +
                 "picture's size when empty.")]
        RenderTexture m_TargetTexture;
        [SerializeField]
        [Tooltip("How the picture fills targetTexture when their shapes differ.")]
        LumoAspectRatio m_AspectRatio = LumoAspectRatio.FitInside;
        [SerializeField, FormerlySerializedAs("yuvShader")]
        [Tooltip("The YUV to RGB shader; by default the package's Lumo/YUV.")]
        Shader m_YuvShader;
        [SerializeField, FormerlySerializedAs("yuvaShader")]
        [Tooltip("The shader for files with alpha; by default the package's Lumo/YUVA.")]
        Shader m_YuvaShader;
        [SerializeField]
        [Tooltip("The shader of the RGB output; by default the package's Lumo/YUVToRGB.")]
        Shader m_RgbShader;
        [SerializeField, FormerlySerializedAs("nativeUpload")]
        [Tooltip("On by default: on Direct3D 11, OpenGL Core, OpenGL ES 3, Vulkan and Direct3D 12 the plug-in " +
                 "uploads the pictures on the render thread. Off, on any other graphics API, or where the plug-in " +
                 "has no backend for the engine's device, each new picture is copied into the textures and the " +
                 "engine uploads it.")]
        bool m_NativeUpload = true;
        [SerializeField, FormerlySerializedAs("alpha")]
        [Tooltip("On by default: a file with an alpha stream is decoded with it and drawn in the transparent " +
                 "queue (Lumo/YUVA). Off: the library's default, colour only.")]
        bool m_Alpha = true;
        [SerializeField]
        [Tooltip("Premultiply the colour by alpha before filtering (no halos at the edges); the RGB output then " +
                 "holds premultiplied colour. Off: straight alpha.")]
        bool m_PremultipliedAlpha;
        [SerializeField, FormerlySerializedAs("convert")]
        [Tooltip("On by default: VP9 files in 4:2:2, 4:4:0, 4:4:4 or at 10/12 bits are converted to 8-bit " +
                 "4:2:0 and shown. Off: the library's default, such files show no picture.")]
        bool m_Convert = true;
        [SerializeField, FormerlySerializedAs("fastSeek")]
        [Tooltip("Seeks start decoding at the nearest keyframe: the same pictures, without the wait that grows " +
                 "with the position. On by default here; the library's own default is off.")]
        bool m_FastSeek = true;
        [SerializeField]
        [Tooltip("On by default: with decodeAhead at least 1, seeks return at once and the picture follows " +
                 "(SeekCompleted says when); otherwise seeks finish inside the call.")]
        bool m_AsyncSeek = true;
        [SerializeField, FormerlySerializedAs("decodeAhead"), Range(0, 64)]
        [Tooltip("Pictures decoded ahead on the library's worker threads (0: decode in the frame's update). " +
                 "3 by default here. The pictures are the same either way.")]
        int m_DecodeAhead = 3;
        [SerializeField, FormerlySerializedAs("decodeThreads"), Range(0, 16)]
        [Tooltip("libvpx's threads inside each decode. 0, the default here: the processor count, at most 4. " +
                 "The pictures are the same either way.")]
        int m_DecodeThreads;
        [SerializeField]
        [Tooltip("AudioSource: the file's sound (its first Opus or Vorbis track) mixed into the AudioSource on " +
                 "this GameObject, added when there is none. APIOnly: switched on for LumoPlayer.ReadAudio. " +
                 "None: picture only.")]
        LumoAudioOutput m_AudioOutput = LumoAudioOutput.AudioSource;
        [SerializeField, FormerlySerializedAs("audioSource")]
        [Tooltip("The AudioSource the sound is mixed into; it must sit on this GameObject.")]
        AudioSource m_AudioSource;
        [SerializeField]
        [Tooltip("GameTime follows Time.timeScale; UnscaledGameTime does not.")]
        LumoTimeSource m_TimeSource = LumoTimeSource.GameTime;
        [SerializeField, Range(0.0625f, 16f)]
        [Tooltip("The playback speed, 0.0625 to 16. The sound follows from 0.25 to 4 (its pitch with it) and is " +
                 "silent outside.")]
        float m_PlaybackSpeed = 1f;
        [SerializeField]
        [Tooltip("Raise FrameReady for every new picture.")]
        bool m_SendFrameReadyEvents;

        LumoVideoOutput output;
        LumoVideoSound sound;
        volatile LumoPlayer player;
        LumoView view;
        bool prepared, startPending, seekPending, seekedSinceTick, resumeOnEnable, held;
        bool wasPlaying;
        LumoPlayerState lastState;
        double lastTime, appliedRate = 1.0;
        long lastFrameReady = -1;

        LumoVideoOutput Output { get { return output ?? (output = new LumoVideoOutput(this)); } }
        LumoVideoSound Sound { get { return sound ?? (sound = new LumoVideoSound(this)); } }

        // The player, for everything else; null until a file is open.
        public LumoPlayer Player { get { return player; } }

        public string url { get { return m_Url; } set { m_Url = value; } }
        public bool playOnAwake { get { return m_PlayOnAwake; } set { m_PlayOnAwake = value; } }

        public bool loop
        {
            get { return m_Loop; }
            set
            {
                m_Loop = value;
                if (IsOpen) player.Loop = value;
            }
        }

        public LumoRenderMode renderMode
        {
            get { return m_RenderMode; }
            set { m_RenderMode = value; Reattach(); }
        }

        public Renderer targetRenderer
        {
            get { return m_TargetRenderer; }
            set { m_TargetRenderer = value; Reattach(); }
        }

        public RenderTexture targetTexture
        {
            get { return m_TargetTexture; }
            set { m_TargetTexture = value; Reattach(); }
        }

        public LumoAspectRatio aspectRatio
        {
            get { return m_AspectRatio; }
            set { m_AspectRatio = value; Reattach(); }
        }

        public Shader yuvShader { get { return m_YuvShader; } set { m_YuvShader = value; Reattach(); } }
        public Shader yuvaShader { get { return m_YuvaShader; } set { m_YuvaShader = value; Reattach(); } }
        public Shader rgbShader { get { return m_RgbShader; } set { m_RgbShader = value; Reattach(); } }

        // Takes effect at the next frame (the view binds its textures anew).
        public bool nativeUpload { get { return m_NativeUpload; } set { m_NativeUpload = value; } }

        public bool alpha
        {
            get { return m_Alpha; }
            set
            {
                m_Alpha = value;
                if (IsOpen) player.Alpha = value && player.HasAlpha;
            }
        }

        public bool premultipliedAlpha
        {
            get { return m_PremultipliedAlpha; }
            set { m_PremultipliedAlpha = value; Reattach(); }
        }

        public bool convert
        {
            get { return m_Convert; }
            set
            {
                m_Convert = value;
                if (IsOpen) player.Convert = value;
            }
        }

        public bool fastSeek
        {
            get { return m_FastSeek; }
            set
            {
                m_FastSeek = value;
                if (IsOpen) player.FastSeek = value;
            }
        }

        public bool asyncSeek
        {
            get { return m_AsyncSeek; }
            set
            {
                m_AsyncSeek = value;
                if (IsOpen) player.AsyncSeek = value;
            }
        }

        // 0..64; anything else throws ArgumentOutOfRangeException here.
        public int decodeAhead
        {
            get { return m_DecodeAhead; }
            set
            {
                if (value < 0 || value > 64)
                    throw new ArgumentOutOfRangeException("decodeAhead", value, "decodeAhead must lie in 0..64");
                m_DecodeAhead = value;
                if (IsOpen) player.DecodeAhead = value;
            }
        }

        // 0 (the processor count, at most 4) or 1..16; anything else throws.
        public int decodeThreads
        {
            get { return m_DecodeThreads; }
            set
            {
                if (value < 0 || value > 16)
                    throw new ArgumentOutOfRangeException("decodeThreads", value, "decodeThreads must lie in 0..16");
                m_DecodeThreads = value;
                if (IsOpen) player.DecodeThreads = DecoderThreads();
            }
        }

        public LumoAudioOutput audioOutput
        {
            get { return m_AudioOutput; }
            set
            {
                m_AudioOutput = value;
                if (IsOpen) StartSound();
            }
        }

        public AudioSource audioSource { get { return m_AudioSource; } set { m_AudioSource = value; } }

        public LumoTimeSource timeSource { get { return m_TimeSource; } set { m_TimeSource = value; } }

        // 0.0625..16 (ArgumentOutOfRangeException otherwise), from the next
        // frame; the sound follows from 0.25 to 4 and is silent outside.
        public float playbackSpeed
        {
            get { return m_PlaybackSpeed; }
            set
            {
                if (!(value >= LumoPlayer.MinRate && value <= LumoPlayer.MaxRate))
                    throw new ArgumentOutOfRangeException("playbackSpeed", value, "playbackSpeed must lie in 0.0625..16");
                m_PlaybackSpeed = value;
            }
        }

        public bool sendFrameReadyEvents { get { return m_SendFrameReadyEvents; } set { m_SendFrameReadyEvents = value; } }

        // Open, with its first textures made.
        public bool isPrepared { get { return prepared && IsOpen; } }
        public bool isPlaying { get { return IsOpen && (held || player.IsPlaying); } }
        // The frame number of the picture the player holds (-1 none).
        public long frame { get { return IsOpen ? player.PictureFrame : -1; } }
        // Pictures in the file, from its duration and frame rate (0 when it
        // gives neither).
        public ulong frameCount
        {
            get { return IsOpen ? (ulong)Math.Max(0.0, Math.Round(player.Length * player.FrameRate)) : 0; }
        }
        public double time { get { return IsOpen ? player.Time : 0.0; } }
        public double length { get { return IsOpen ? player.Length : 0.0; } }
        public int width { get { return IsOpen ? player.Width : 0; } }
        public int height { get { return IsOpen ? player.Height : 0; } }
        // The RGB picture (RenderTexture and APIOnly modes); null otherwise.
        public Texture texture { get { return Output.Texture; } }
        // The material showing the planes (MaterialOverride) or converting
        // them (the RGB modes); null before the first picture.
        public Material material { get { return Output.Material; } }
        // Plane 0 (Y), 1 (U), 2 (V) or 3 (A) as bound now, or null.
        public Texture2D PlaneTexture(int plane) { return Output.Plane(plane); }

        bool IsOpen { get { return player != null && player.IsOpen; } }

        void Start()
        {
            if (player != null || string.IsNullOrEmpty(m_Url)) return;
            try
            {
                Open(m_Url);
            }
            catch (Exception e)
            {
                int code = e is LumoException ? ((LumoException)e).Code : 0;
                string message = "LumoVideo: cannot play '" + m_Url + "': " + e.Message;
                Debug.LogError(message, this);
                RaiseError(code, message);
            }
        }

        // Opens pathOrUri, closing whatever was open. Throws LumoException
        // with the library's result code when the file cannot be played.
        public void Open(string pathOrUri)
        {
            Close();
            // Set up before the first picture, so that its decoder already has
            // the threads asked for; then played.
            LumoPlayer p = LumoPlayer.Open(Resolve(pathOrUri), false, m_Loop);
            try
            {
                p.FastSeek = m_FastSeek;
                p.Convert = m_Convert;
                if (m_Alpha && p.HasAlpha) p.Alpha = true;
                p.DecodeThreads = DecoderThreads();
                p.DecodeAhead = m_DecodeAhead;
                p.AsyncSeek = m_AsyncSeek;
            }
            catch
            {
                p.Dispose();
                throw;
            }
            player = p;
            appliedRate = 1.0;
            prepared = startPending = seekPending = held = wasPlaying = false;
            lastFrameReady = -1;
            lastState = LumoPlayerState.Stopped;
            view = new LumoView(p, Output) { Listener = this };
            LumoVideoDriver.EnsureRunning();
            if (isActiveAndEnabled)
            {
                LumoFrameDriver.Add(view);
                LumoVideoDriver.Register(this);
            }
            StartSound();
            if (m_PlayOnAwake) Play();
        }

        // Closes renderer, player and source, frees the textures and gives the
        // renderer its material back.
        public void Close()
        {
            if (sound != null) sound.Stop();
            if (view != null)
            {
                LumoFrameDriver.Remove(view);
                view.Dispose();
            }
            if (output != null) output.Dispose();
            if (player != null) player.Dispose();
            view = null;
            player = null;
            prepared = held = resumeOnEnable = false;
        }

        public void Play()
        {
            if (!IsOpen) return;
            if (!isActiveAndEnabled)
            {
                resumeOnEnable = true;
                return;
            }
            if (player.IsPlaying || held) return;
            player.Play();
            startPending = true;
            seekedSinceTick = true;  // a play from the end starts again at 0
        }

        public void Pause()
        {
            resumeOnEnable = false;
            held = false;
            if (IsOpen) player.Pause();
        }

        public void Stop()
        {
            resumeOnEnable = false;
            held = false;
            startPending = false;
            if (!IsOpen) return;
            player.Stop();
            seekedSinceTick = true;
        }

        // Moves the clock to `seconds` and shows the picture there, playing or
        // not. With asyncSeek (and decodeAhead 1 or more) the call returns at
        // once: until the picture arrives, frame and the textures keep the
        // old picture, time answers the target and a playing clock waits
        // there; SeekCompleted comes in the frame that hands the new picture
        // to the engine (a seek made before then replaces this one, and only
        // the last is completed; one the workers had finished before the next
        // call is shown on the way). Otherwise the picture is there as the
        // call returns, and so is SeekCompleted.
        public void Seek(double seconds)
        {
            if (!IsOpen) return;
            seekedSinceTick = true;
            player.Seek(seconds);
            if (player.DecodeAhead > 0 && player.AsyncSeek)
            {
                seekPending = true;
                return;
            }
            seekPending = false;
            Raise(SeekCompleted);
        }

        // The same, as a fraction of the length (0 to 1); nothing for a file
        // that gives no length.
        public void SeekFraction(double fraction)
        {
            if (!IsOpen || !(player.Length > 0)) return;
            Seek(Math.Min(Math.Max(fraction, 0.0), 1.0) * player.Length);
        }

        // Pauses and shows the next picture (of a file with a constant frame
        // rate: the picture at (frame + 1) / frame rate).
        public void StepForward()
        {
            if (!IsOpen) return;
            Pause();
            double rate = player.FrameRate;
            if (!(rate > 0)) return;
            // From a seek's target while its picture is on its way, so that
            // steps in a row each go one picture on.
            double from = seekPending ? Math.Floor(player.Time * rate + 1e-6) : player.PictureFrame;
            Seek((from + 1) / rate);
        }

        int DecoderThreads()
        {
            return m_DecodeThreads > 0 ? m_DecodeThreads : Math.Min(4, Math.Max(1, SystemInfo.processorCount));
        }

        void StartSound()
        {
            try
            {
                Sound.Start(player);
            }
            catch (LumoException e)
            {
                Debug.LogWarning("LumoVideo: no sound: " + e.Message, this);
                RaiseError(e.Code, e.Message);
            }
        }

        void Reattach()
        {
            if (output != null) output.Reattach();
        }

        // Before the frame's library tick: the sound follows the engine's
        // format, and the player's rate the speed and (for game time) the
        // time scale. A time scale of 0 holds the video; below the slowest
        // rate the library has (1/16) it plays at that rate, above the
        // fastest (16) at that one.
        internal void BeforeTick()
        {
            if (!IsOpen) return;
            if (sound != null) Sound.Follow(player);
            double rate = m_PlaybackSpeed * (m_TimeSource == LumoTimeSource.GameTime ? Time.timeScale : 1f);
            if (!(rate > 0))
            {
                if (!held && player.IsPlaying)
                {
                    player.Pause();
                    held = true;
                }
                return;
            }
            if (held)
            {
                held = false;
                player.Play();
            }
            rate = Math.Min(Math.Max(rate, LumoPlayer.MinRate), LumoPlayer.MaxRate);
            if (rate != appliedRate)
            {
                player.Rate = rate;
                appliedRate = rate;
            }
        }

        // After the frame's tick and upload: this frame's events.
        void ILumoFrameListener.AfterRender(LumoView rendered)
        {
            if (!IsOpen || rendered != view) return;
            if (!prepared)
            {
                if (rendered.Path == LumoPath.None) return;
                prepared = true;
                Raise(Prepared);
            }
            LumoPlayerState state = player.State;
            double now = player.Time;
            bool playing = state == LumoPlayerState.Playing;
            if (playing && startPending)
            {
                startPending = false;
                Raise(Started);
            }
            if (playing && wasPlaying && m_Loop && now < lastTime && !seekedSinceTick) Raise(LoopPointReached);
            // The render took the seek's picture, if it was ready, before it
            // handed this frame's over: on show once that is the player's.
            long shown = rendered.ShownFrame;
            if (seekPending && !rendered.Seeking && shown == player.PictureFrame)
            {
                seekPending = false;
                Raise(SeekCompleted);
            }
            if (m_SendFrameReadyEvents && shown >= 0 && shown != lastFrameReady)
            {
                lastFrameReady = shown;
                FrameReadyEventHandler ready = FrameReady;
                if (ready != null)
                {
                    try
                    {
                        ready(this, shown);
                    }
                    catch (Exception e)
                    {
                        Debug.LogException(e, this);
                    }
                }
            }
            if (state == LumoPlayerState.Ended && lastState != LumoPlayerState.Ended) Raise(LoopPointReached);
            wasPlaying = playing || held;
            lastState = state;
            lastTime = now;
            seekedSinceTick = false;
        }

        // A failure of this frame's work, first of its kind for this video.
        internal void Report(Exception e)
        {
            int code = e is LumoException ? ((LumoException)e).Code : 0;
            string message = "LumoVideo: " + e.GetType().Name + ": " + e.Message;
            Debug.LogError(message, this);
            RaiseError(code, message);
        }

        internal void Fail(Exception e)
        {
            if (view == null || view.NoteFailure(e)) Report(e);
        }

        void Raise(EventHandler handler)
        {
            if (handler == null) return;
            try
            {
                handler(this);
            }
            catch (Exception e)
            {
                Debug.LogException(e, this);
            }
        }

        void RaiseError(int code, string message)
        {
            ErrorEventHandler handler = ErrorReceived;
            if (handler == null) return;
            try
            {
                handler(this, code, message);
            }
            catch (Exception e)
            {
                Debug.LogException(e, this);
            }
        }

        // Disabled: picture and sound stop together, and go on together when
        // enabled again.
        void OnEnable()
        {
            LumoVideoDriver.Register(this);
            if (view != null && IsOpen) LumoFrameDriver.Add(view);
            if (resumeOnEnable && IsOpen)
            {
                resumeOnEnable = false;
                player.Play();
            }
        }

        void OnDisable()
        {
            LumoVideoDriver.Unregister(this);
            if (view != null) LumoFrameDriver.Remove(view);
            if (!IsOpen) return;
            if (player.IsPlaying || held)
            {
                resumeOnEnable = true;
                held = false;
                player.Pause();
            }
        }

        void OnDestroy()
        {
            Close();
            if (sound != null) sound.Dispose();
            LumoVideoDriver.Unregister(this);
        }

        void OnValidate()
        {
            m_DecodeAhead = Math.Min(Math.Max(m_DecodeAhead, 0), 64);
            m_DecodeThreads = Math.Min(Math.Max(m_DecodeThreads, 0), 16);
            if (!(m_PlaybackSpeed >= LumoPlayer.MinRate && m_PlaybackSpeed <= LumoPlayer.MaxRate)) m_PlaybackSpeed = 1f;
        }

        // The engine's audio thread. No allocation after the first buffer, no
        // lock but the library's own short one for the ring.
        void OnAudioFilterRead(float[] data, int channels)
        {
            LumoVideoSound s = sound;
            if (s != null) s.Mix(data, channels);
        }

        static string Resolve(string pathOrUri)
        {
            if (LumoUri.HasScheme(pathOrUri) || Path.IsPathRooted(pathOrUri)) return pathOrUri;
            return Path.Combine(Application.streamingAssetsPath, pathOrUri);
        }
    }
}
