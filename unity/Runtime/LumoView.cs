using System;

namespace Lumo
{
    // The engine's half of showing a player: three one-byte-per-texel
    // textures, the plug-in event call, and the engine's own texture upload.
    // LumoVideo implements it with Texture2D and GL.IssuePluginEvent.
    public interface ILumoPlaneTarget
    {
        // The renderer backend that uploads natively on the engine's graphics
        // API (LumoNative.BACKEND_D3D11 or BACKEND_OPENGL), or 0 when none
        // does: the view then copies the planes into the textures' memory.
        int NativeBackend { get; }

        // Makes the texture of plane 0 (Y), 1 (U) or 2 (V) at width x height,
        // replacing an earlier one of that plane, and returns its native
        // pointer once the render thread has created it. A writable texture
        // keeps its texels in memory for PlaneMemory.
        IntPtr CreatePlane(int plane, int width, int height, bool writable);

        // Frees every plane texture made so far.
        void DestroyPlanes();

        // Asks the engine to run function(eventId) on its render thread.
        void IssuePluginEvent(IntPtr function, int eventId);

        // The texel memory of a writable plane, width x height bytes row after
        // row, valid until ApplyPlane; its size in bytes goes to size.
        IntPtr PlaneMemory(int plane, out int size);

        // Has the engine upload what PlaneMemory holds now.
        void ApplyPlane(int plane);
    }

    public enum LumoPath
    {
        None,        // nothing shown yet: no player size, or the player is gone
        Native,      // the plug-in uploads on the render thread (render events)
        EngineUpload // the view copies each new picture, the engine uploads it
    }

    // Shows one player on a plane target: opens its renderer where the
    // engine's graphics API has one, binds the planes at the picture's size
    // (again whenever that size changes), and once per frame issues the
    // render event or copies a new picture. Has no engine dependency.
    public sealed class LumoView : IDisposable
    {
        readonly ILumoPlaneTarget target;
        LumoRenderer renderer;
        LumoPath boundPath;

        public LumoPlayer Player { get; private set; }
        public LumoRenderer Renderer { get { return renderer; } }
        // How the planes reach the textures now.
        public LumoPath Path { get; private set; }
        // Size of plane 0 as last bound; 0 before the first binding.
        public int BoundWidth { get; private set; }
        public int BoundHeight { get; private set; }
        // How often the planes were (re)bound.
        public int Bindings { get; private set; }
        // On the engine-upload path: the frame number of the picture last
        // copied and applied (-1 none), and how many pictures were applied.
        public int CopiedFrame { get; private set; }
        public int Copies { get; private set; }

        public LumoView(LumoPlayer player, ILumoPlaneTarget target)
        {
            if (player == null) throw new ArgumentNullException("player");
            if (target == null) throw new ArgumentNullException("target");
            Player = player;
            this.target = target;
            CopiedFrame = -1;
        }

        // Once per frame, after the library's update tick. False when nothing
        // can be shown: the player is gone or has no size yet.
        public bool Render(IntPtr eventFunction)
        {
            if (!Player.IsOpen)
            {
                Path = LumoPath.None;
                return false;
            }
            LumoPath path = ChoosePath();
            int width = Player.BufferWidth(0), height = Player.BufferHeight(0);
            if (width <= 0 || height <= 0)
            {
                Path = LumoPath.None;
                return false;
            }
            if (path != boundPath || width != BoundWidth || height != BoundHeight) Bind(path, width, height);
            Path = path;
            if (path == LumoPath.Native)
                target.IssuePluginEvent(eventFunction, renderer.EventId);
            else
                CopyNewPicture();
            return true;
        }

        public void Dispose()
        {
            CloseRenderer();
            target.DestroyPlanes();
            BoundWidth = BoundHeight = 0;
            boundPath = Path = LumoPath.None;
        }

        // Native while the target's backend is mounted (the engine loaded the
        // plug-in and runs that API), the engine's own upload otherwise.
        LumoPath ChoosePath()
        {
            int backend = target.NativeBackend;
            if (backend != 0 && LumoRenderer.IsMounted(backend))
            {
                if (renderer == null || !renderer.IsOpen || renderer.Backend != backend)
                {
                    CloseRenderer();
                    renderer = LumoRenderer.Open(Player, backend);
                    BoundWidth = BoundHeight = 0;
                }
                return LumoPath.Native;
            }
            CloseRenderer();
            return LumoPath.EngineUpload;
        }

        void CloseRenderer()
        {
            if (renderer != null) renderer.Dispose();
            renderer = null;
        }

        void Bind(LumoPath path, int width, int height)
        {
            bool writable = path == LumoPath.EngineUpload;
            for (int p = 0; p < 3; p++)
            {
                int w = Player.BufferWidth(p), h = Player.BufferHeight(p);
                IntPtr texture = target.CreatePlane(p, w, h, writable);
                if (renderer != null) renderer.Bind(p, texture, w, h);
            }
            boundPath = path;
            BoundWidth = width;
            BoundHeight = height;
            CopiedFrame = -1;
            Bindings++;
        }

        // Plane 0 is copied first: its frame number tells whether the picture
        // is new. An unchanged picture costs that one copy and no upload.
        void CopyNewPicture()
        {
            int frame = -1;
            for (int p = 0; p < 3; p++)
            {
                int size;
                IntPtr memory = target.PlaneMemory(p, out size);
                int copied = Player.CopyPlane(p, memory, Player.BufferWidth(p), size);
                if (copied < 0) return;
                if (p == 0)
                {
                    if (copied == CopiedFrame) return;
                    frame = copied;
                }
                else if (copied != frame)
                {
                    return;
                }
                target.ApplyPlane(p);
            }
            CopiedFrame = frame;
            Copies++;
        }
    }
}
