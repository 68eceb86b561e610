// The engine's render thread: what the main thread queues during frame N
// (plug-in events, blits) runs on this thread while the main thread goes on
// with frame N + 1; the main thread waits at the end of a frame only for the
// frame before, as the engine does. Plug-in events call the real plug-in's
// function; blits run the stand-in GPU's model of the shader (ShaderModels).
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Threading;
using UnityEngine;

namespace UnityStandin
{
    public enum RenderCommandKind { PluginEvent, Blit, EndFrame }

    public struct RenderCommand
    {
        public RenderCommandKind Kind;
        public IntPtr Function;
        public int EventId;
        public Texture Source;
        public RenderTexture Target;
        public Material Material;
    }

    public sealed class RenderThread
    {
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate void RenderEvent(int eventId);

        const int Capacity = 1 << 16;
        readonly Engine engine;
        readonly RenderCommand[] ring = new RenderCommand[Capacity];
        readonly Dictionary<IntPtr, RenderEvent> functions = new Dictionary<IntPtr, RenderEvent>();
        readonly object sync = new object();
        readonly Thread thread;
        long head, tail;  // written by the main thread, read by the render thread
        long framesQueued, framesDone;
        bool stopping;

        // What ran, for the tests.
        public long PluginEvents { get; private set; }
        public long Blits { get; private set; }
        public readonly List<string> Errors = new List<string>();

        public RenderThread(Engine engine)
        {
            this.engine = engine;
            thread = new Thread(Run) { IsBackground = true, Name = "stand-in render thread" };
            thread.Start();
        }

        public void Queue(RenderCommand command)
        {
            lock (sync)
            {
                while (head - tail >= Capacity) Monitor.Wait(sync);
                ring[head % Capacity] = command;
                head++;
                Monitor.PulseAll(sync);
            }
        }

        // The main thread's frame is queued; wait for the one before it.
        public void EndFrame()
        {
            Queue(new RenderCommand { Kind = RenderCommandKind.EndFrame });
            lock (sync)
            {
                framesQueued++;
                while (framesDone < framesQueued - 1) Monitor.Wait(sync);
            }
        }

        public void Flush()
        {
            lock (sync)
                while (tail < head) Monitor.Wait(sync);
        }

        public void Stop()
        {
            Flush();
            lock (sync)
            {
                stopping = true;
                Monitor.PulseAll(sync);
            }
            thread.Join();
        }

        void Run()
        {
            while (true)
            {
                RenderCommand c;
                lock (sync)
                {
                    while (tail == head && !stopping) Monitor.Wait(sync);
                    if (tail == head) return;
                    c = ring[tail % Capacity];
                }
                try
                {
                    Execute(c);
                }
                catch (Exception e)
                {
                    lock (Errors) Errors.Add(e.ToString());
                }
                lock (sync)
                {
                    ring[tail % Capacity] = default(RenderCommand);
                    tail++;
                    if (c.Kind == RenderCommandKind.EndFrame) framesDone++;
                    Monitor.PulseAll(sync);
                }
            }
        }

        void Execute(RenderCommand c)
        {
            switch (c.Kind)
            {
                case RenderCommandKind.PluginEvent:
                    RenderEvent fn;
                    if (!functions.TryGetValue(c.Function, out fn))
                    {
                        fn = (RenderEvent)Marshal.GetDelegateForFunctionPointer(c.Function, typeof(RenderEvent));
                        functions[c.Function] = fn;
                    }
                    fn(c.EventId);
                    PluginEvents++;
                    break;
                case RenderCommandKind.Blit:
                    if (c.Target == null || c.Material == null || c.Target.destroyed || c.Material.destroyed)
                    {
                        lock (Errors) Errors.Add("a blit into a destroyed target or with a destroyed material");
                        return;
                    }
                    ShaderModels.Blit(c.Material, c.Target, engine.ColorSpace);
                    Blits++;
                    break;
            }
        }
    }
}
