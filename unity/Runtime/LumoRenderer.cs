using System;

namespace Lumo
{
    // Binds a player to three single-channel textures (Y, U, V; a fourth, A,
    // with alpha). The plug-in copies the newest picture into them when the
    // engine runs the render event EventId on its render thread, with the
    // backend of the engine's graphics API: Direct3D 11, OpenGL (Core, ES 3),
    // Vulkan or Direct3D 12. This class never touches the textures.
    public sealed class LumoRenderer : IDisposable
    {
        readonly int generation;
        int handle;

        public int Handle { get { return handle; } }
        public LumoPlayer Player { get; private set; }

        // The id to hand to the engine's plug-in event call, together with
        // LumoRenderer.EventFunction. Only slots 0..255 have one.
        public int EventId
        {
            get
            {
                if (handle > 255) throw new InvalidOperationException("renderer slot above 255 has no event id");
                return LumoNative.RENDER_EVENT_BASE + Live;
            }
        }

        public static IntPtr EventFunction { get { return LumoNative.GetRenderEventFunc(); } }

        // Whether BACKEND_D3D11, the default of Open(player), can be opened
        // now: false when the engine does not run Direct3D 11 (or has not
        // loaded the plug-in). See IsMounted for the other backends.
        public static bool IsSupported
        {
            get { return IsMounted(LumoNative.BACKEND_D3D11); }
        }

        // Whether a renderer of this backend can be opened now: BACKEND_D3D11
        // while the engine runs Direct3D 11, BACKEND_OPENGL while it runs
        // OpenGL Core or OpenGL ES 3 (in a process with GL), BACKEND_VULKAN
        // while it runs Vulkan and offers its Vulkan interface with a device,
        // BACKEND_D3D12 while it runs Direct3D 12 on Windows and offers one of
        // its Direct3D 12 interfaces. Opening an unmounted backend fails with
        // ERR_BACKEND_NOT_MOUNTED.
        public static bool IsMounted(int backend)
        {
            return LumoNative.lumo_renderer_backend_is_mounted(backend);
        }

        public int Backend { get; private set; }

        LumoRenderer(int handle, LumoPlayer player, int backend)
        {
            this.handle = handle;
            this.Player = player;
            Backend = backend;
            generation = LumoLibrary.Generation;
        }

        public static LumoRenderer Open(LumoPlayer player)
        {
            return Open(player, LumoNative.BACKEND_D3D11);
        }

        // backend: BACKEND_D3D11, BACKEND_OPENGL, BACKEND_VULKAN or
        // BACKEND_D3D12 (see IsMounted). The textures bound are what the
        // engine's GetNativeTexturePtr gives on that API: an ID3D11Resource*,
        // a GL texture name, the address of a VkImage, an ID3D12Resource*.
        public static LumoRenderer Open(LumoPlayer player, int backend)
        {
            if (player == null) throw new ArgumentNullException("player");
            if (!player.IsLive) throw new ObjectDisposedException("LumoPlayer");
            int result = LumoNative.lumo_renderer_open_advanced(player.Handle, 0, backend, 0);
            LumoResult.Check("lumo_renderer_open_advanced", result);
            return new LumoRenderer(result, player, backend);
        }

        // Binds the native texture of plane 0, 1, 2 or 3 (alpha) at its size in
        // texels, which must be the player's BufferWidth/BufferHeight of that
        // plane. The alpha plane is uploaded only while the player's Alpha is
        // on.
        public void Bind(int plane, IntPtr texture, int width, int height)
        {
            if (plane < 0 || plane > 3) throw new ArgumentOutOfRangeException("plane");
            LumoNative.LumoRendererUnity_SetUnityTexture(Live, plane, texture, width, height);
        }

        // Number of the player's newest picture (-1 none).
        public int Frame { get { return Checked("lumo_renderer_get_frame", LumoNative.lumo_renderer_get_frame(Live)); } }

        // Number of the picture last copied into all its textures (-1 none).
        public int UploadedFrame
        {
            get { return Checked("lumo_renderer_get_uploaded_frame", LumoNative.lumo_renderer_get_uploaded_frame(Live)); }
        }

        // Closing the player closes its renderers too; then this only forgets.
        public bool IsOpen
        {
            get { return IsLive && LumoNative.lumo_renderer_is_open(handle); }
        }

        public void Dispose()
        {
            if (handle < 0) return;
            if (IsLive) LumoResult.Check("lumo_renderer_close", LumoNative.lumo_renderer_close(handle));
            handle = -1;
        }

        bool IsLive
        {
            get { return handle >= 0 && Player.IsLive && LumoLibrary.IsCurrent(generation); }
        }

        int Live
        {
            get
            {
                if (!IsLive) throw new ObjectDisposedException("LumoRenderer");
                return handle;
            }
        }

        // Frame numbers start at -1 (no picture); failures lie far below.
        static int Checked(string function, int result)
        {
            if (result <= -10000) throw new LumoException(function, result);
            return result;
        }
    }
}
