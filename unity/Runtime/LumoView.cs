using System;

namespace Lumo
{
    // The engine's half of showing a player: three one-byte-per-texel
    // textures (four with alpha), the plug-in event call, and the engine's own
    // texture upload.
    // LumoVideo implements it with Texture2D and GL.IssuePluginEvent.
    public interface ILumoPlaneTarget
    {
        // The renderer backend that uploads natively on the engine's graphics
        // API (LumoNative.BACKEND_D3D11, BACKEND_OPENGL, BACKEND_VULKAN or
        // BACKEND_D3D12), or 0 when none does. While it is 0 or not mounted
        // the view copies the planes into the textures' memory instead.
        int NativeBackend { get; }

        // Makes the texture of plane 0 (Y), 1 (U), 2 (V) or 3 (A) at width x
        // height, replacing an earlier one of that plane, and returns its
        // native pointer once the render thread has created it. A writable
        // texture keeps its texels in memory for PlaneMemory; any other keeps
        // no copy of them.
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

        // A new picture was handed to the engine (its event issued, or every
        // plane applied); whatever the target queues now runs on the render
        // thread after the upload.
        void PictureChanged(int frame);
    }

    // Told once per frame, after its view rendered, on the main thread.
    public interface ILumoFrameListener
    {
        void AfterRender(LumoView view);
    }

    public enum LumoPath
    {
        None,        // nothing shown yet: no player size, or the player is gone
        Native,      // the plug-in uploads on the render thread (render events)
        EngineUpload // the view copies each new picture, the engine uploads it
    }

    // Shows one player on a plane target: opens its renderer where the
    // engine's graphics API has one, binds the planes at the picture's size
    // (again whenever that size changes), and once per frame hands the
    // engine a picture that changed: a render event, or the copy for the
    // engine's upload. An unchanged picture costs two calls and no upload.
    // Has no engine dependency.
    public sealed class LumoView : IDisposable
    {
        // Frames an issued upload may take to show in UploadedFrame before
        // the view takes it for lost (a device shut down meanwhile) and
        // issues it again: the engine's render thread runs at most one frame
        // behind the main thread.
        public const int UploadRetryFrames = 3;
        const int MaxKinds = 8;

        readonly ILumoPlaneTarget target;
        readonly Type[] failureTypes = new Type[MaxKinds];
        readonly int[] failureCodes = new int[MaxKinds];
        int failureKinds;
        LumoRenderer renderer;
        LumoPath boundPath;
        bool rebound;
        int framesSinceIssue;

        public LumoPlayer Player { get; private set; }
        public LumoRenderer Renderer { get { return renderer; } }
        public ILumoFrameListener Listener { get; set; }
        // How the planes reach the textures now.
        public LumoPath Path { get; private set; }
        // Size of plane 0 as last bound; 0 before the first binding.
        public int BoundWidth { get; private set; }
        public int BoundHeight { get; private set; }
        // How often the planes were (re)bound.
        public int Bindings { get; private set; }
        // Planes bound: 3, or 4 while the player's alpha is on.
        public int BoundPlanes { get; private set; }
        // The frame number of the picture last handed to the engine (-1
        // none), and how many pictures were: render events issued, or
        // pictures copied and applied.
        public int ShownFrame { get; private set; }
        public int Uploads { get; private set; }
        // On the engine-upload path: the picture last copied and applied
        // (-1 none), and how many were.
        public int CopiedFrame { get; private set; }
        public int Copies { get; private set; }
        // Exceptions caught around this view's frame work, and how many
        // kinds of them (a type and a result code) were reported.
        public int Failures { get; private set; }
        // A seek's picture was still being decoded when this frame's picture
        // was handed over (only with the player's asynchronous seeks).
        public bool Seeking { get; private set; }

        public LumoView(LumoPlayer player, ILumoPlaneTarget target)
        {
            if (player == null) throw new ArgumentNullException("player");
            if (target == null) throw new ArgumentNullException("target");
            Player = player;
            this.target = target;
            CopiedFrame = -1;
            ShownFrame = -1;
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
            // Asking takes a seek's picture once it is ready (its size with
            // it), so that it is handed over now rather than at the next
            // frame, and never after this frame's hand-over, unseen till then.
            Seeking = Player.IsSeeking;
            LumoPath path = ChoosePath();
            int width = Player.BufferWidth(0), height = Player.BufferHeight(0);
            if (width <= 0 || height <= 0)
            {
                Path = LumoPath.None;
                return false;
            }
            int planes = Player.BufferWidth(3) > 0 ? 4 : 3;
            if (path != boundPath || width != BoundWidth || height != BoundHeight || planes != BoundPlanes)
                Bind(path, width, height, planes);
            Path = path;
            if (path == LumoPath.Native)
                IssueChangedPicture(eventFunction);
            else
                CopyChangedPicture();
            return true;
        }

        public void Dispose()
        {
            CloseRenderer();
            target.DestroyPlanes();
            BoundWidth = BoundHeight = BoundPlanes = 0;
            boundPath = Path = LumoPath.None;
        }

        // True the first time a failure of this kind (its type and, for a
        // LumoException, its result code) is noted: report only those.
        public bool NoteFailure(Exception e)
        {
            Failures++;
            Type type = e.GetType();
            int code = e is LumoException ? ((LumoException)e).Code : 0;
            for (int i = 0; i < failureKinds; i++)
                if (failureTypes[i] == type && failureCodes[i] == code) return false;
            if (failureKinds == MaxKinds) return false;
            failureTypes[failureKinds] = type;
            failureCodes[failureKinds] = code;
            failureKinds++;
            return true;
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
                    BoundWidth = BoundHeight = BoundPlanes = 0;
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

        void Bind(LumoPath path, int width, int height, int planes)
        {
            bool writable = path == LumoPath.EngineUpload;
            for (int p = 0; p < planes; p++)
            {
                int w = Player.BufferWidth(p), h = Player.BufferHeight(p);
                IntPtr texture = target.CreatePlane(p, w, h, writable);
                if (renderer != null) renderer.Bind(p, texture, w, h);
            }
            // Alpha switched off: the fourth texture is no longer fed.
            if (planes < 4 && renderer != null) renderer.Bind(3, IntPtr.Zero, 0, 0);
            boundPath = path;
            BoundWidth = width;
            BoundHeight = height;
            BoundPlanes = planes;
            CopiedFrame = -1;
            rebound = true;
            Bindings++;
        }

        // New textures, or a picture other than the one last issued; or one
        // issued that never arrived (its upload failed).
        void IssueChangedPicture(IntPtr eventFunction)
        {
            int frame = Player.PictureFrame;
            if (frame < 0) return;
            bool due = rebound || frame != ShownFrame;
            if (!due && ++framesSinceIssue >= UploadRetryFrames)
                due = renderer.UploadedFrame != ShownFrame;
            if (!due) return;
            target.IssuePluginEvent(eventFunction, renderer.EventId);
            rebound = false;
            framesSinceIssue = 0;
            Shown(frame);
        }

        // The frame number says whether the picture is new; only then are
        // the planes copied. Every plane must come from that one picture.
        void CopyChangedPicture()
        {
            int frame = Player.PictureFrame;
            if (frame < 0 || (frame == CopiedFrame && !rebound)) return;
            for (int p = 0; p < BoundPlanes; p++)
            {
                int size;
                IntPtr memory = target.PlaneMemory(p, out size);
                if (Player.CopyPlane(p, memory, Player.BufferWidth(p), size) != frame) return;
            }
            for (int p = 0; p < BoundPlanes; p++) target.ApplyPlane(p);
            rebound = false;
            CopiedFrame = frame;
            Copies++;
            Shown(frame);
        }

        void Shown(int frame)
        {
            ShownFrame = frame;
            Uploads++;
            target.PictureChanged(frame);
        }
    }
}
