using System;
using System.Collections.Generic;

namespace Lumo
{
    // The one per-frame driver of the library: a single lumo_update per
    // engine frame, however many views there are, then one render event per
    // view. Main thread only. LumoVideo runs it from a hidden MonoBehaviour.
    public static class LumoFrameDriver
    {
        static readonly List<LumoView> views = new List<LumoView>();
        static bool ticked;
        static int lastFrame;
        static IntPtr eventFunction;

        public static int Count { get { return views.Count; } }

        public static void Add(LumoView view)
        {
            if (view == null) throw new ArgumentNullException("view");
            if (!views.Contains(view)) views.Add(view);
        }

        public static void Remove(LumoView view)
        {
            views.Remove(view);
        }

        // Advances the library by dt for engine frame number `frame` and
        // renders every view. Another call with the same frame number does
        // nothing and returns false.
        public static bool Tick(int frame, double dt)
        {
            if (ticked && frame == lastFrame) return false;
            ticked = true;
            lastFrame = frame;
            LumoLibrary.Update(dt);
            if (eventFunction == IntPtr.Zero) eventFunction = LumoRenderer.EventFunction;
            foreach (LumoView view in views.ToArray()) view.Render(eventFunction);
            return true;
        }

        // Disposes every view and closes the library: the application quits.
        public static void Shutdown()
        {
            foreach (LumoView view in views.ToArray()) view.Dispose();
            views.Clear();
            ticked = false;
            LumoLibrary.Close();
        }
    }
}
