using System;

namespace Lumo
{
    // The engine's half of showing a player: three one-byte-per-texel
    // textures (four with alpha) and the plug-in event call. LumoVideo
    // implements it with Texture2D and GL.IssuePluginEvent.
    public interface ILumoPlaneTarget
    {
        // Makes the texture of plane 0 (Y), 1 (U), 2 (V) or 3 (A) at width x
        // height, replacing an earlier one of that plane, and returns its
        // native pointer once the render thread has created it.
        IntPtr CreatePlane(int plane, int width, int height);

        // Frees every plane texture made so far.
        void DestroyPlanes();

        // Asks the engine to run function(eventId) on its render thread.
        void IssuePluginEvent(IntPtr function, int eventId);
    }

    // Shows one player on a plane target: opens its renderer, binds the
    // planes at the picture's size (again whenever that size changes), and
    // issues the render event once per frame. Has no engine dependency.
    public sealed class LumoView : IDisposable
    {
        readonly ILumoPlaneTarget target;
        LumoRenderer renderer;
        bool unsupported;

        public LumoPlayer Player { get; private set; }
        public LumoRenderer Renderer { get { return renderer; } }
        // Size of plane 0 as last bound; 0 before the first binding.
        public int BoundWidth { get; private set; }
        public int BoundHeight { get; private set; }
        // How often the planes were (re)bound.
        public int Bindings { get; private set; }
        // Planes bound: 3, or 4 while the player's alpha is on.
        public int BoundPlanes { get; private set; }

        public LumoView(LumoPlayer player, ILumoPlaneTarget target)
        {
            if (player == null) throw new ArgumentNullException("player");
            if (target == null) throw new ArgumentNullException("target");
            Player = player;
            this.target = target;
        }

        // Once per frame, after the library's update tick. False when nothing
        // can be shown: the player is gone, has no size yet, or the engine does
        // not run Direct3D 11 (then the player keeps playing unseen).
        public bool Render(IntPtr eventFunction)
        {
            if (!Player.IsOpen || !EnsureRenderer()) return false;
            int width = Player.BufferWidth(0), height = Player.BufferHeight(0);
            if (width <= 0 || height <= 0) return false;
            int planes = Player.BufferWidth(3) > 0 ? 4 : 3;
            if (width != BoundWidth || height != BoundHeight || planes != BoundPlanes)
                Bind(width, height, planes);
            target.IssuePluginEvent(eventFunction, renderer.EventId);
            return true;
        }

        // True once Render found that renderers are not available.
        public bool Unsupported { get { return unsupported; } }

        public void Dispose()
        {
            if (renderer != null) renderer.Dispose();
            renderer = null;
            target.DestroyPlanes();
            BoundWidth = BoundHeight = BoundPlanes = 0;
        }

        bool EnsureRenderer()
        {
            if (renderer != null && renderer.IsOpen) return true;
            if (!LumoRenderer.IsSupported)
            {
                unsupported = true;
                return false;
            }
            unsupported = false;
            renderer = LumoRenderer.Open(Player);
            BoundWidth = BoundHeight = BoundPlanes = 0;
            return true;
        }

        void Bind(int width, int height, int planes)
        {
            for (int p = 0; p < planes; p++)
            {
                int w = Player.BufferWidth(p), h = Player.BufferHeight(p);
                renderer.Bind(p, target.CreatePlane(p, w, h), w, h);
            }
            // Alpha switched off: the fourth texture is no longer fed.
            if (planes < BoundPlanes) renderer.Bind(3, IntPtr.Zero, 0, 0);
            BoundWidth = width;
            BoundHeight = height;
            BoundPlanes = planes;
            Bindings++;
        }
    }
}
