using System;
using System.Collections.Generic;

namespace Lumo
{
    // The one per-frame driver of the library: a single lumo_update per
    // engine frame, however many views there are, then each view's upload
    // and its listener. Main thread only. LumoVideo runs it from a hidden
    // MonoBehaviour.
    //
    // A view that throws (a full renderer table, a listener's handler) is
    // skipped for that frame only; the others go on. Each kind of failure is
    // reported once per view, through Failed.
    public static class LumoFrameDriver
    {
        static readonly List<LumoView> views = new List<LumoView>();
        // What Tick walks: a copy of views made when the list changed, so
        // that a view added or removed by a listener waits for the next frame
        // and no frame allocates.
        static LumoView[] walk = new LumoView[0];
        static int walkCount;
        static bool changed;
        static bool ticked;
        static int lastFrame;
        static IntPtr eventFunction;

        // Called for the first failure of each kind of a view (null: the
        // library's own update tick failed).
        public static Action<LumoView, Exception> Failed;

        public static int Count { get { return views.Count; } }

        public static void Add(LumoView view)
        {
            if (view == null) throw new ArgumentNullException("view");
            if (views.Contains(view)) return;
            views.Add(view);
            changed = true;
        }

        public static void Remove(LumoView view)
        {
            if (views.Remove(view)) changed = true;
        }

        public static bool Contains(LumoView view)
        {
            return views.Contains(view);
        }

        // Advances the library by dt for engine frame number `frame` and
        // renders every view. Another call with the same frame number does
        // nothing and returns false.
        public static bool Tick(int frame, double dt)
        {
            if (ticked && frame == lastFrame) return false;
            ticked = true;
            lastFrame = frame;
            try
            {
                LumoLibrary.Update(dt);
            }
            catch (Exception e)
            {
                Report(null, e);
            }
            if (eventFunction == IntPtr.Zero) eventFunction = LumoRenderer.EventFunction;
            if (changed) TakeSnapshot();
            for (int i = 0; i < walkCount; i++) RenderOne(walk[i]);
            return true;
        }

        // Disposes every view and closes the library: the application quits.
        public static void Shutdown()
        {
            LumoView[] all = views.ToArray();
            views.Clear();
            changed = true;
            foreach (LumoView view in all)
            {
                try
                {
                    view.Dispose();
                }
                catch (Exception e)
                {
                    Report(view, e);
                }
            }
            Forget();
        }

        // Closes the library and forgets the views without touching their
        // targets: the scripting domain unloads, and the engine objects
        // behind the targets are no longer the scripts' to free.
        public static void Abandon()
        {
            views.Clear();
            changed = true;
            Forget();
        }

        static void Forget()
        {
            TakeSnapshot();
            ticked = false;
            LumoLibrary.Close();
        }

        static void RenderOne(LumoView view)
        {
            try
            {
                view.Render(eventFunction);
                ILumoFrameListener listener = view.Listener;
                if (listener != null) listener.AfterRender(view);
            }
            catch (Exception e)
            {
                if (view.NoteFailure(e)) Report(view, e);
            }
        }

        static void Report(LumoView view, Exception e)
        {
            Action<LumoView, Exception> failed = Failed;
            if (failed != null) failed(view, e);
        }

        static void TakeSnapshot()
        {
            if (walk.Length < views.Count) walk = new LumoView[Math.Max(views.Count, walk.Length * 2)];
            Array.Clear(walk, 0, walk.Length);
            views.CopyTo(walk);
            walkCount = views.Count;
            changed = false;
        }
    }
}
