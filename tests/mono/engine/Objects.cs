// The stand-in engine's scripting side: the engine's object model as its
// scripting reference describes it. Objects compare equal to null once
// destroyed; destruction waits for the end of the frame; components get
// Awake and OnEnable at once when added to an active GameObject, Start
// before their first Update. Nothing here is the engine's code: it is
// written from its documented behaviour, for the tests only.
using System;
using System.Collections.Generic;
using UnityStandin;

namespace UnityEngine
{
    [Flags]
    public enum HideFlags
    {
        None = 0, HideInHierarchy = 1, HideInInspector = 2, DontSaveInEditor = 4, NotEditable = 8,
        DontSaveInBuild = 16, DontUnloadUnusedAsset = 32, DontSave = 52, HideAndDontSave = 61
    }

    public class UnityException : Exception
    {
        public UnityException(string message) : base(message) { }
    }

    public class Object
    {
        static int nextId;
        internal bool destroyed;
        internal bool destroyScheduled;
        readonly int id = System.Threading.Interlocked.Increment(ref nextId);

        public string name { get; set; }
        public HideFlags hideFlags { get; set; }
        public int GetInstanceID() { return id; }

        public static void Destroy(Object obj) { Destroy(obj, 0f); }

        public static void Destroy(Object obj, float t)
        {
            if (obj == null) return;
            Engine.Current.ScheduleDestroy(obj);
        }

        public static void DestroyImmediate(Object obj)
        {
            if (obj == null) return;
            Engine.Current.DestroyNow(obj);
        }

        public static void DontDestroyOnLoad(Object target) { }

        // What the engine does when the object goes (after OnDestroy).
        internal virtual void Free() { }

        public static implicit operator bool(Object exists) { return !ReferenceEquals(exists, null) && !exists.destroyed; }

        public static bool operator ==(Object a, Object b)
        {
            bool aNull = ReferenceEquals(a, null) || a.destroyed, bNull = ReferenceEquals(b, null) || b.destroyed;
            if (aNull || bNull) return aNull && bNull;
            return ReferenceEquals(a, b);
        }

        public static bool operator !=(Object a, Object b) { return !(a == b); }
        public override bool Equals(object other) { return other is Object && this == (Object)other; }
        public override int GetHashCode() { return id; }
        public override string ToString() { return name ?? GetType().Name; }
    }

    public sealed class GameObject : Object
    {
        internal readonly List<Component> components = new List<Component>();
        bool active = true;

        public GameObject() : this("GameObject") { }

        public GameObject(string name)
        {
            this.name = name;
            Engine.Current.Add(this);
        }

        public bool activeSelf { get { return active; } }
        public bool activeInHierarchy { get { return active && !destroyed; } }

        public void SetActive(bool value)
        {
            if (value == active) return;
            active = value;
            Engine.Current.ActiveChanged(this);
        }

        public T AddComponent<T>() where T : Component
        {
            return (T)AddComponent(typeof(T));
        }

        public Component AddComponent(Type type)
        {
            if (type.GetCustomAttributes(typeof(DisallowMultipleComponent), true).Length > 0 && GetComponent(type) != null)
            {
                Debug.LogError("Can't add component '" + type.Name + "' because " + name + " already has one");
                return null;
            }
            var c = (Component)Activator.CreateInstance(type, true);
            c.owner = this;
            c.name = name;
            lock (components) components.Add(c);
            Engine.Current.Added(c);
            return c;
        }

        public T GetComponent<T>() where T : class
        {
            return GetComponent(typeof(T)) as T;
        }

        public Component GetComponent(Type type)
        {
            foreach (Component c in components)
                if (!c.destroyed && !c.destroyScheduled && type.IsInstanceOfType(c)) return c;
            return null;
        }

        public T[] GetComponents<T>() where T : class
        {
            var list = new List<T>();
            foreach (Component c in components)
                if (!c.destroyed && c is T) list.Add(c as T);
            return list.ToArray();
        }
    }

    public class Component : Object
    {
        internal GameObject owner;
        public GameObject gameObject { get { return owner; } }
        public T GetComponent<T>() where T : class { return owner.GetComponent<T>(); }
        public Component GetComponent(Type type) { return owner.GetComponent(type); }
    }

    public class Behaviour : Component
    {
        bool isEnabled = true;
        internal bool awoken, enabledCalled, started;

        public bool enabled
        {
            get { return isEnabled; }
            set
            {
                if (value == isEnabled) return;
                isEnabled = value;
                Engine.Current.EnabledChanged(this);
            }
        }

        public bool isActiveAndEnabled { get { return isEnabled && enabledCalled && owner.activeInHierarchy; } }
    }

    public class MonoBehaviour : Behaviour
    {
        public bool useGUILayout { get; set; }
    }

    public class Renderer : Component
    {
        Material shared;
        public bool enabled { get; set; }
        public Renderer() { enabled = true; }

        public Material sharedMaterial { get { return shared; } set { shared = value; } }

        // The engine's own: reading it makes the renderer's material its own
        // copy first.
        public Material material
        {
            get
            {
                if (shared != null && !shared.instanceOf)
                {
                    shared = new Material(shared) { instanceOf = true };
                }
                return shared;
            }
            set { shared = value; }
        }
    }

    public sealed class MeshRenderer : Renderer { }

    public static class Debug
    {
        public static void Log(object message) { Engine.Current.Log(LogType.Log, message, null); }
        public static void Log(object message, Object context) { Engine.Current.Log(LogType.Log, message, context); }
        public static void LogWarning(object message) { Engine.Current.Log(LogType.Warning, message, null); }
        public static void LogWarning(object message, Object context) { Engine.Current.Log(LogType.Warning, message, context); }
        public static void LogError(object message) { Engine.Current.Log(LogType.Error, message, null); }
        public static void LogError(object message, Object context) { Engine.Current.Log(LogType.Error, message, context); }
        public static void LogException(Exception exception) { Engine.Current.Log(LogType.Exception, exception, null); }
        public static void LogException(Exception exception, Object context)
        {
            Engine.Current.Log(LogType.Exception, exception, context);
        }
    }

    public enum LogType { Error = 0, Assert = 1, Warning = 2, Log = 3, Exception = 4 }

    public static class Application
    {
        public static event Action quitting;
        public static string streamingAssetsPath { get { return Engine.Current.StreamingAssets; } }
        public static bool isPlaying { get { return Engine.Current != null; } }
        public static bool isEditor { get { return !Engine.Current.PlayerBuild; } }
        internal static void RaiseQuitting()
        {
            Action q = quitting;
            if (q != null) q();
        }
    }

    public static class Time
    {
        public static float deltaTime { get { return (float)Engine.Current.DeltaTime * timeScale; } }
        public static float unscaledDeltaTime { get { return (float)Engine.Current.DeltaTime; } }
        public static float timeScale { get; set; }
        public static int frameCount { get { return Engine.Current.FrameCount; } }
        public static float time { get { return (float)Engine.Current.GameTime; } }
        static Time() { timeScale = 1f; }
    }

    public static class SystemInfo
    {
        public static Rendering.GraphicsDeviceType graphicsDeviceType { get { return Engine.Current.DeviceType; } }
        public static int processorCount { get { return Environment.ProcessorCount; } }
    }

    public enum ColorSpace { Uninitialized = -1, Gamma = 0, Linear = 1 }

    public static class QualitySettings
    {
        public static ColorSpace activeColorSpace { get { return Engine.Current.ColorSpace; } }
    }

    public static class Resources
    {
        public static T Load<T>(string path) where T : Object { return Load(path, typeof(T)) as T; }
        public static Object Load(string path, Type type) { return Engine.Current.Project.LoadResource(path, type); }
    }

    public struct Vector4
    {
        public float x, y, z, w;
        public Vector4(float x, float y, float z, float w) { this.x = x; this.y = y; this.z = z; this.w = w; }
        public override string ToString() { return "(" + x + ", " + y + ", " + z + ", " + w + ")"; }
    }

    [AttributeUsage(AttributeTargets.Field)] public sealed class SerializeField : Attribute { }
    [AttributeUsage(AttributeTargets.Field)] public sealed class HideInInspector : Attribute { }
    [AttributeUsage(AttributeTargets.Class)] public sealed class DisallowMultipleComponent : Attribute { }

    [AttributeUsage(AttributeTargets.Class)]
    public sealed class AddComponentMenu : Attribute
    {
        public AddComponentMenu(string menuName) { }
    }

    [AttributeUsage(AttributeTargets.Class)]
    public sealed class DefaultExecutionOrder : Attribute
    {
        public DefaultExecutionOrder(int order) { this.order = order; }
        public int order { get; private set; }
    }

    [AttributeUsage(AttributeTargets.Field)]
    public sealed class TooltipAttribute : Attribute
    {
        public TooltipAttribute(string tooltip) { }
    }

    [AttributeUsage(AttributeTargets.Field)]
    public sealed class RangeAttribute : Attribute
    {
        public RangeAttribute(float min, float max) { }
    }
}

namespace UnityEngine.Serialization
{
    [AttributeUsage(AttributeTargets.Field, AllowMultiple = true)]
    public sealed class FormerlySerializedAsAttribute : Attribute
    {
        public FormerlySerializedAsAttribute(string oldName) { }
    }
}
