using System;
using System.Collections.Generic;
using System.IO;
using UnityEngine;

namespace Lumo
{
    // Plays a WebM VP8/VP9 file on the material of a Renderer (a Quad, say).
    // The picture arrives as three single-channel textures, Y, U and V, that
    // the Lumo/YUV shader turns into RGB. The native library copies into them
    // on the render thread when the engine runs this component's plug-in event.
    [DisallowMultipleComponent]
    [AddComponentMenu("Video/Lumo Video")]
    public sealed class LumoVideo : MonoBehaviour
    {
        static readonly string[] PlaneProperties = { "_YTex", "_UTex", "_VTex" };

        [Tooltip("A file path or a file:// URI. A relative path is read from StreamingAssets.")]
        public string url;
        [Tooltip("Start playing as soon as the file is open.")]
        public bool playOnAwake = true;
        public bool loop;
        [Tooltip("The renderer whose material shows the video; by default the one on this GameObject.")]
        public Renderer targetRenderer;
        [Tooltip("The YUV to RGB shader; by default Lumo/YUV.")]
        public Shader yuvShader;

        readonly Texture2D[] planes = new Texture2D[3];
        LumoPlayer player;
        LumoRenderer lumoRenderer;
        Material material;
        bool warnedNoRenderer;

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
            player = LumoPlayer.Open(Resolve(pathOrUri), playOnAwake, loop);
            LumoVideoDriver.Register(this);
        }

        public void Play() { if (player != null) player.Play(); }
        public void Pause() { if (player != null) player.Pause(); }
        public void Stop() { if (player != null) player.Stop(); }

        // Closes renderer, player and source, and frees the plane textures.
        public void Close()
        {
            LumoVideoDriver.Unregister(this);
            if (lumoRenderer != null) lumoRenderer.Dispose();
            if (player != null) player.Dispose();
            lumoRenderer = null;
            player = null;
            for (int i = 0; i < planes.Length; i++)
            {
                if (planes[i] != null) Destroy(planes[i]);
                planes[i] = null;
            }
        }

        void OnDestroy()
        {
            Close();
            if (material != null) Destroy(material);
            material = null;
        }

        // Run by the driver once per frame, after the library's update tick.
        internal void RenderFrame(IntPtr eventFunction)
        {
            if (player == null || !player.IsOpen) return;
            if (player.Loop != loop) player.Loop = loop;
            if (!EnsureRenderer()) return;
            int width = player.BufferWidth(0), height = player.BufferHeight(0);
            if (width <= 0 || height <= 0) return;
            if (planes[0] == null || planes[0].width != width || planes[0].height != height) Rebind();
            GL.IssuePluginEvent(eventFunction, lumoRenderer.EventId);
        }

        bool EnsureRenderer()
        {
            if (lumoRenderer != null) return true;
            if (!LumoRenderer.IsSupported)
            {
                if (!warnedNoRenderer)
                    Debug.LogWarning("LumoVideo: the engine does not run Direct3D 11; the video plays unseen.", this);
                warnedNoRenderer = true;
                return false;
            }
            lumoRenderer = LumoRenderer.Open(player);
            return true;
        }

        // New textures at the picture's plane sizes, bound once: fetching the
        // native pointer waits for the render thread to create the texture.
        void Rebind()
        {
            Material target = TargetMaterial();
            for (int p = 0; p < 3; p++)
            {
                int w = player.BufferWidth(p), h = player.BufferHeight(p);
                var texture = new Texture2D(w, h, TextureFormat.R8, false, true);
                texture.name = "lumo2 plane " + p;
                texture.filterMode = FilterMode.Bilinear;
                texture.wrapMode = TextureWrapMode.Clamp;
                texture.Apply(false, true);
                lumoRenderer.Bind(p, texture.GetNativeTexturePtr(), w, h);
                if (target != null) target.SetTexture(PlaneProperties[p], texture);
                if (planes[p] != null) Destroy(planes[p]);
                planes[p] = texture;
            }
        }

        Material TargetMaterial()
        {
            if (material != null) return material;
            Renderer target = targetRenderer != null ? targetRenderer : GetComponent<Renderer>();
            Shader shader = yuvShader != null ? yuvShader : Shader.Find("Lumo/YUV");
            if (target == null || shader == null)
            {
                Debug.LogWarning("LumoVideo: no Renderer or no Lumo/YUV shader; the planes are not shown.", this);
                return null;
            }
            material = new Material(shader);
            target.material = material;
            return material;
        }

        static string Resolve(string pathOrUri)
        {
            if (LumoUri.HasScheme(pathOrUri) || Path.IsPathRooted(pathOrUri)) return pathOrUri;
            return Path.Combine(Application.streamingAssetsPath, pathOrUri);
        }
    }

    // The single driver of the library in a running game: one lumo_update per
    // engine frame however many videos play, then one render event per video.
    // Closes the library when the application quits.
    sealed class LumoVideoDriver : MonoBehaviour
    {
        static readonly List<LumoVideo> videos = new List<LumoVideo>();
        static LumoVideoDriver instance;
        static IntPtr eventFunction;
        int lastFrame = -1;

        internal static void Register(LumoVideo video)
        {
            if (!videos.Contains(video)) videos.Add(video);
            if (instance != null) return;
            var host = new GameObject("lumo2 driver");
            host.hideFlags = HideFlags.HideAndDontSave;
            DontDestroyOnLoad(host);
            instance = host.AddComponent<LumoVideoDriver>();
        }

        internal static void Unregister(LumoVideo video)
        {
            videos.Remove(video);
        }

        void Update()
        {
            if (Time.frameCount == lastFrame) return;
            lastFrame = Time.frameCount;
            LumoLibrary.Update(Time.deltaTime);
            if (eventFunction == IntPtr.Zero) eventFunction = LumoRenderer.EventFunction;
            foreach (LumoVideo video in videos.ToArray())
                if (video != null) video.RenderFrame(eventFunction);
        }

        void OnApplicationQuit()
        {
            foreach (LumoVideo video in videos.ToArray())
                if (video != null) video.Close();
            videos.Clear();
            LumoLibrary.Close();
        }

        void OnDestroy()
        {
            if (instance == this) instance = null;
        }
    }
}
