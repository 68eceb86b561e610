// The stand-in engine that the scene tests run the package in: a frame loop
// with the engine's order of script messages, a render thread that runs the
// plug-in events and blits, an audio thread that pulls OnAudioFilterRead,
// the project's shaders (with what a player build keeps of them), the log,
// and the managed allocations of the scripts' messages.
//
// Order of messages, as the engine documents it: Awake and OnEnable when a
// component is added to an active object (or the object becomes active);
// Start before a script's first Update; every Update (by execution order,
// then creation), then every LateUpdate; objects destroyed during a frame
// get OnDisable at once and OnDestroy at its end; on quit
// OnApplicationQuit, Application.quitting, then OnDisable and OnDestroy of
// everything. The plug-in is loaded (UnityPluginLoad) before the first
// script runs and unloaded after the last.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text;
using System.Threading;
using UnityEngine;
using UnityEngine.Rendering;

namespace UnityStandin
{
    public sealed class EngineOptions
    {
        public GraphicsDeviceType DeviceType = GraphicsDeviceType.Direct3D11;
        public ColorSpace ColorSpace = ColorSpace.Gamma;
        public bool PlayerBuild;
        public string StreamingAssets = "";
        public string PackageRoot = "";
        public int SampleRate = 48000;
        public AudioSpeakerMode SpeakerMode = AudioSpeakerMode.Stereo;
        public int DspBufferSize = 1024;
        // Load the plug-in into the engine (UnityPluginLoad) at start.
        public bool LoadPlugin = true;
        // Real time: a frame starts once the last one's dt has passed on the
        // machine's steady clock and gets the time that really passed as its
        // deltaTime, and the audio thread mixes a buffer every dspBufferSize
        // / sampleRate seconds, as the engine's output pulls them. Otherwise
        // time is the frames' dt alone, and the audio thread mixes as many
        // buffers as each frame's dt asks for, as fast as it can.
        public bool RealTime;
    }

    public sealed class LogEntry
    {
        public LogType Type;
        public string Message;
        public UnityEngine.Object Context;
        public override string ToString() { return Type + ": " + Message; }
    }

    static class Native
    {
        const string Gpu = "lumo_standin_gpu";
        [DllImport(Gpu)] public static extern IntPtr standin_gpu_start(int rendererType);
        [DllImport(Gpu)] public static extern void standin_gpu_stop();
        [DllImport(Gpu)] public static extern int standin_gpu_device_event(int type);
        [DllImport(Gpu)] public static extern int standin_gpu_context_references();
        [DllImport(Gpu)] static extern IntPtr standin_gpu_texture(int width, int height);
        [DllImport(Gpu)] static extern void standin_gpu_write(IntPtr texture, IntPtr data, int size);
        [DllImport(Gpu)] static extern int standin_gpu_read(IntPtr texture, byte[] output, int size);
        [DllImport(Gpu)] static extern long standin_gpu_updates(IntPtr texture);
        [DllImport("lumo2")] public static extern void UnityPluginLoad(IntPtr interfaces);
        [DllImport("lumo2")] public static extern void UnityPluginUnload();

        public static IntPtr Texture(int width, int height) { return standin_gpu_texture(width, height); }
        public static void Write(IntPtr texture, IntPtr data, int size) { standin_gpu_write(texture, data, size); }
        public static int Read(IntPtr texture, byte[] output) { return standin_gpu_read(texture, output, output.Length); }
        public static long Updates(IntPtr texture) { return standin_gpu_updates(texture); }
    }

    public sealed class Engine : IDisposable
    {
        public static Engine Current { get; private set; }

        readonly EngineOptions options;
        readonly List<GameObject> objects = new List<GameObject>();
        readonly List<Behaviour> behaviours = new List<Behaviour>();
        readonly List<UnityEngine.Object> pendingDestroy = new List<UnityEngine.Object>();
        readonly List<UnityEngine.Object> assets = new List<UnityEngine.Object>();
        readonly Dictionary<Behaviour, Messages> messages = new Dictionary<Behaviour, Messages>();
        Behaviour[] order = new Behaviour[0];
        int orderCount;
        bool orderStale;
        bool quit;

        public readonly List<LogEntry> Logs = new List<LogEntry>();
        public readonly List<string> Undeclared = new List<string>();
        public ShaderProject Project { get; private set; }
        public RenderThread Render { get; private set; }
        public AudioEngine Audio { get; private set; }
        public double DeltaTime { get; private set; }
        public double GameTime { get; private set; }
        public int FrameCount { get; private set; }
        // When the current frame started (RealClock seconds).
        public double FrameStart { get; private set; }
        public GraphicsDeviceType DeviceType { get { return options.DeviceType; } }
        public ColorSpace ColorSpace { get { return options.ColorSpace; } }
        public bool PlayerBuild { get { return options.PlayerBuild; } }
        public string StreamingAssets { get { return options.StreamingAssets; } }
        // Managed bytes the scripts' messages allocated on the main thread,
        // in the last frame and since the engine started.
        public long FrameAllocations { get; private set; }
        public long Allocations { get; private set; }

        public Engine(EngineOptions options)
        {
            if (Current != null) throw new InvalidOperationException("one engine at a time");
            this.options = options;
            Current = this;
            Time.timeScale = 1f;
            Project = new ShaderProject(options.PackageRoot, options.PlayerBuild);
            Render = new RenderThread(this);
            Audio = new AudioEngine(this, options);
            IntPtr interfaces = Native.standin_gpu_start((int)options.DeviceType);
            if (options.LoadPlugin) Native.UnityPluginLoad(interfaces);
        }

        // The engine's device events: 0 initialise, 1 shut down.
        public bool DeviceEvent(int type) { return Native.standin_gpu_device_event(type) != 0; }

        // One engine frame of dt seconds (unscaled).
        public void Frame(double dt)
        {
            if (quit) throw new InvalidOperationException("the engine has quit");
            if (options.RealTime && FrameCount > 0) RealClock.WaitUntil(FrameStart + dt);
            double now = RealClock.Now;
            if (options.RealTime && FrameCount > 0) dt = now - FrameStart;
            FrameStart = now;
            FrameCount++;
            DeltaTime = dt;
            GameTime += dt * Time.timeScale;
            FrameAllocations = 0;
            Snapshot();
            for (int i = 0; i < orderCount; i++)
            {
                Behaviour b = order[i];
                if (!b.destroyed && b.isActiveAndEnabled && !b.started && !b.destroyScheduled)
                {
                    b.started = true;
                    Call(b, messages[b].Start);
                }
            }
            for (int i = 0; i < orderCount; i++)
            {
                Behaviour b = order[i];
                if (!b.destroyed && b.isActiveAndEnabled && b.started) Call(b, messages[b].Update);
            }
            for (int i = 0; i < orderCount; i++)
            {
                Behaviour b = order[i];
                if (!b.destroyed && b.isActiveAndEnabled && b.started) Call(b, messages[b].LateUpdate);
            }
            DestroyPending();
            Render.EndFrame();
            Audio.Advance(dt);
            Allocations += FrameAllocations;
        }

        // Frames until every queued render and audio work is done.
        public void Flush()
        {
            Render.Flush();
            Audio.Flush();
        }

        public void Quit()
        {
            if (quit) return;
            Snapshot();
            for (int i = 0; i < orderCount; i++)
                if (!order[i].destroyed) Call(order[i], messages[order[i]].OnApplicationQuit);
            Application.RaiseQuitting();
            foreach (GameObject go in objects.ToArray()) ScheduleDestroy(go);
            DestroyPending();
            foreach (UnityEngine.Object a in Live<UnityEngine.Object>()) DestroyNow(a);
            Render.Flush();
            quit = true;
        }

        public void Dispose()
        {
            try
            {
                Quit();
            }
            finally
            {
                Render.Stop();
                Audio.Stop();
                if (options.LoadPlugin) Native.UnityPluginUnload();
                Native.standin_gpu_stop();
                Current = null;
            }
        }

        // What a texture holds on the GPU now, and how many uploads of the
        // plug-in (UpdateSubresource) reached it.
        public static byte[] Texels(Texture t)
        {
            var bytes = new byte[t.width * t.height * (t is Texture2D ? ((Texture2D)t).bytesPerTexel : 4)];
            var rt = t as RenderTexture;
            if (rt != null) return (byte[])rt.Pixels().Clone();
            Native.Read(t.native, bytes);
            return bytes;
        }

        public static long PluginUploads(Texture t) { return Native.Updates(t.native); }

        // The scripting domain is about to unload with the engine still
        // running (a recompile in the editor): its threads stop, the plug-in
        // stays loaded, nothing is quit or destroyed.
        public void Suspend()
        {
            Render.Stop();
            Audio.Stop();
            Current = null;
        }

        // The live objects the scripts made and have not destroyed.
        public int LiveTextures { get { return Live<Texture>().Count(); } }
        public int LiveMaterials { get { return Live<Material>().Count(); } }
        public IEnumerable<T> Live<T>() where T : UnityEngine.Object
        {
            lock (assets) return assets.OfType<T>().Where(a => !a.destroyed).ToList();
        }

        public List<LogEntry> LogsOf(LogType type) { return Logs.Where(l => l.Type == type).ToList(); }

        // --- called by the object model ---------------------------------

        internal void Add(GameObject go) { objects.Add(go); }
        internal void Created(UnityEngine.Object asset) { lock (assets) assets.Add(asset); }

        internal void Added(Component c)
        {
            if (c is AudioSource) Created(c);
            var b = c as Behaviour;
            if (b == null) return;
            behaviours.Add(b);
            messages[b] = new Messages(b);
            orderStale = true;
            if (c.gameObject.activeInHierarchy) Wake(b);
        }

        internal void ActiveChanged(GameObject go)
        {
            foreach (Component c in go.components.ToArray())
            {
                var b = c as Behaviour;
                if (b == null || b.destroyed) continue;
                if (go.activeInHierarchy) Wake(b);
                else if (b.enabledCalled) Disable(b);
            }
        }

        internal void EnabledChanged(Behaviour b)
        {
            if (!b.gameObject.activeInHierarchy || !b.awoken || b.destroyed) return;
            if (b.enabled && !b.enabledCalled) Enable(b);
            else if (!b.enabled && b.enabledCalled) Disable(b);
        }

        internal void ScheduleDestroy(UnityEngine.Object obj)
        {
            if (obj.destroyScheduled || obj.destroyed) return;
            obj.destroyScheduled = true;
            var go = obj as GameObject;
            if (go != null)
                foreach (Component c in go.components) ScheduleDestroy(c);
            var b = obj as Behaviour;
            if (b != null && b.enabledCalled) Disable(b);
            pendingDestroy.Add(obj);
        }

        internal void DestroyNow(UnityEngine.Object obj)
        {
            if (obj.destroyed) return;
            var go = obj as GameObject;
            if (go != null)
                foreach (Component c in go.components.ToArray()) DestroyNow(c);
            var b = obj as Behaviour;
            if (b != null)
            {
                if (b.enabledCalled) Disable(b);
                if (b.awoken) Call(b, messages[b].OnDestroy);
                behaviours.Remove(b);
                messages.Remove(b);
                orderStale = true;
            }
            var c2 = obj as Component;
            if (c2 != null) lock (c2.gameObject.components) c2.gameObject.components.Remove(c2);
            if (go != null) objects.Remove(go);
            obj.destroyed = true;
            obj.Free();
        }

        internal void Log(LogType type, object message, UnityEngine.Object context)
        {
            var text = message as Exception;
            lock (Logs)
                Logs.Add(new LogEntry { Type = type, Message = text != null ? text.GetType().Name + ": " + text.Message : "" + message, Context = context });
        }

        internal void UndeclaredProperty(string shader, string property)
        {
            lock (Undeclared)
            {
                string note = shader + "." + property;
                if (!Undeclared.Contains(note)) Undeclared.Add(note);
            }
        }

        internal Messages MessagesOf(Behaviour b)
        {
            Messages m;
            return messages.TryGetValue(b, out m) ? m : null;
        }

        internal Behaviour[] BehavioursOf(GameObject go)
        {
            lock (go.components) return go.components.OfType<Behaviour>().ToArray();
        }

        public static void ZeroMemory(IntPtr p, int size)
        {
            for (int i = 0; i < size; i++) Marshal.WriteByte(p, i, 0);
        }

        void Wake(Behaviour b)
        {
            if (!b.awoken)
            {
                b.awoken = true;
                Call(b, messages[b].Awake);
            }
            if (b.enabled && !b.enabledCalled && !b.destroyed) Enable(b);
        }

        void Enable(Behaviour b)
        {
            b.enabledCalled = true;
            Call(b, messages[b].OnEnable);
        }

        void Disable(Behaviour b)
        {
            b.enabledCalled = false;
            Call(b, messages[b].OnDisable);
        }

        void DestroyPending()
        {
            while (pendingDestroy.Count > 0)
            {
                UnityEngine.Object[] batch = pendingDestroy.ToArray();
                pendingDestroy.Clear();
                foreach (UnityEngine.Object o in batch) DestroyNow(o);
            }
        }

        // Execution order, then the order components were added in.
        void Snapshot()
        {
            if (!orderStale) return;
            order = behaviours.OrderBy(b => Messages.ExecutionOrder(b.GetType())).ToArray();
            orderCount = order.Length;
            orderStale = false;
        }

        // A script message, and what it allocated on this thread.
        void Call(Behaviour b, Action message)
        {
            if (message == null) return;
            long before = GC.GetAllocatedBytesForCurrentThread();
            try
            {
                message();
            }
            catch (Exception e)
            {
                // The engine logs an exception of a message and goes on.
                Log(LogType.Exception, e, b);
            }
            FrameAllocations += GC.GetAllocatedBytesForCurrentThread() - before;
        }
    }

    // A behaviour's messages, bound once (no reflection per call).
    sealed class Messages
    {
        public readonly Action Awake, OnEnable, Start, Update, LateUpdate, OnDisable, OnDestroy, OnApplicationQuit;
        public readonly Action<float[], int> OnAudioFilterRead;

        public Messages(Behaviour b)
        {
            Awake = Bind(b, "Awake");
            OnEnable = Bind(b, "OnEnable");
            Start = Bind(b, "Start");
            Update = Bind(b, "Update");
            LateUpdate = Bind(b, "LateUpdate");
            OnDisable = Bind(b, "OnDisable");
            OnDestroy = Bind(b, "OnDestroy");
            OnApplicationQuit = Bind(b, "OnApplicationQuit");
            MethodInfo filter = Find(b.GetType(), "OnAudioFilterRead", new[] { typeof(float[]), typeof(int) });
            if (filter != null)
                OnAudioFilterRead = (Action<float[], int>)Delegate.CreateDelegate(typeof(Action<float[], int>), b, filter);
        }

        public static int ExecutionOrder(Type t)
        {
            var a = (DefaultExecutionOrder)t.GetCustomAttributes(typeof(DefaultExecutionOrder), true).FirstOrDefault();
            return a != null ? a.order : 0;
        }

        static Action Bind(Behaviour b, string name)
        {
            MethodInfo m = Find(b.GetType(), name, Type.EmptyTypes);
            return m == null ? null : (Action)Delegate.CreateDelegate(typeof(Action), b, m);
        }

        static MethodInfo Find(Type t, string name, Type[] args)
        {
            for (; t != null && t != typeof(MonoBehaviour); t = t.BaseType)
            {
                MethodInfo m = t.GetMethod(name, BindingFlags.Instance | BindingFlags.Public | BindingFlags.NonPublic |
                                                 BindingFlags.DeclaredOnly, null, args, null);
                if (m != null && m.ReturnType == typeof(void)) return m;
            }
            return null;
        }
    }
}
