// COMPILE CHECK ONLY, NEVER SHIPPED. The engine's assembly is not available on
// this machine, so the engine-facing component is type-checked against these
// bodiless declarations of the few engine types and members it uses. Names and
// signatures follow the engine's public scripting reference; nothing here runs.
using System;

namespace Unity.Collections
{
    public struct NativeArray<T> where T : struct
    {
        public int Length { get { throw new NotSupportedException(); } }
    }
}

namespace Unity.Collections.LowLevel.Unsafe
{
    public static class NativeArrayUnsafeUtility
    {
        public static unsafe void* GetUnsafeBufferPointerWithoutChecks<T>(NativeArray<T> nativeArray)
            where T : struct
        {
            throw new NotSupportedException();
        }
    }
}

namespace UnityEngine.Rendering
{
    public enum GraphicsDeviceType
    {
        Direct3D11 = 2, Null = 4, OpenGLES3 = 11, Metal = 16, OpenGLCore = 17, Direct3D12 = 18, Vulkan = 21
    }
}

namespace UnityEngine
{
    public class Object
    {
        public string name { get; set; }
        public HideFlags hideFlags { get; set; }
        public static void Destroy(Object obj) { throw new NotSupportedException(); }
        public static void DontDestroyOnLoad(Object target) { throw new NotSupportedException(); }
        public static implicit operator bool(Object exists) { throw new NotSupportedException(); }
    }

    [Flags]
    public enum HideFlags { None = 0, HideAndDontSave = 61 }

    public class Component : Object
    {
        public GameObject gameObject { get { throw new NotSupportedException(); } }
        public T GetComponent<T>() { throw new NotSupportedException(); }
    }

    public class Behaviour : Component
    {
        public bool enabled { get; set; }
    }

    public class MonoBehaviour : Behaviour { }

    public sealed class GameObject : Object
    {
        public GameObject(string name) { throw new NotSupportedException(); }
        public T AddComponent<T>() where T : Component { throw new NotSupportedException(); }
    }

    public class Renderer : Component
    {
        public Material material { get; set; }
    }

    public sealed class Shader : Object
    {
        public static Shader Find(string name) { throw new NotSupportedException(); }
    }

    public class Material : Object
    {
        public Material(Shader shader) { throw new NotSupportedException(); }
        public Shader shader { get { throw new NotSupportedException(); } set { } }
        public void SetTexture(string name, Texture value) { throw new NotSupportedException(); }
        public void SetVector(string name, Vector4 value) { throw new NotSupportedException(); }
    }

    public struct Vector4
    {
        public float x, y, z, w;
        public Vector4(float x, float y, float z, float w) { this.x = x; this.y = y; this.z = z; this.w = w; }
    }

    public enum TextureFormat { R8 = 63 }
    public enum FilterMode { Point = 0, Bilinear = 1, Trilinear = 2 }
    public enum TextureWrapMode { Repeat = 0, Clamp = 1 }

    public class Texture : Object
    {
        public virtual int width { get { throw new NotSupportedException(); } set { } }
        public virtual int height { get { throw new NotSupportedException(); } set { } }
        public FilterMode filterMode { get; set; }
        public TextureWrapMode wrapMode { get; set; }
        public IntPtr GetNativeTexturePtr() { throw new NotSupportedException(); }
    }

    public sealed class Texture2D : Texture
    {
        public Texture2D(int width, int height, TextureFormat textureFormat, bool mipChain, bool linear)
        {
            throw new NotSupportedException();
        }
        public void Apply(bool updateMipmaps, bool makeNoLongerReadable) { throw new NotSupportedException(); }
        public Unity.Collections.NativeArray<T> GetRawTextureData<T>() where T : struct
        {
            throw new NotSupportedException();
        }
    }

    public static class SystemInfo
    {
        public static Rendering.GraphicsDeviceType graphicsDeviceType { get { throw new NotSupportedException(); } }
        public static int processorCount { get { throw new NotSupportedException(); } }
    }

    [AttributeUsage(AttributeTargets.Field)]
    public sealed class RangeAttribute : Attribute
    {
        public RangeAttribute(float min, float max) { }
    }

    public static class GL
    {
        public static void IssuePluginEvent(IntPtr callback, int eventID) { throw new NotSupportedException(); }
    }

    public static class Time
    {
        public static float deltaTime { get { throw new NotSupportedException(); } }
        public static int frameCount { get { throw new NotSupportedException(); } }
    }

    public sealed class AudioSource : Behaviour
    {
        public bool isPlaying { get { throw new NotSupportedException(); } }
        public void Play() { throw new NotSupportedException(); }
    }

    public enum AudioSpeakerMode
    {
        Mono = 1, Stereo = 2, Quad = 3, Surround = 4, Mode5point1 = 5, Mode7point1 = 6, Prologic = 7
    }

    public struct AudioConfiguration
    {
        public AudioSpeakerMode speakerMode;
        public int dspBufferSize;
        public int sampleRate;
    }

    public sealed class AudioSettings
    {
        public static int outputSampleRate { get { throw new NotSupportedException(); } }
        public static AudioConfiguration GetConfiguration() { throw new NotSupportedException(); }
    }

    public static class Application
    {
        public static string streamingAssetsPath { get { throw new NotSupportedException(); } }
    }

    public static class Debug
    {
        public static void LogWarning(object message, Object context) { throw new NotSupportedException(); }
        public static void LogError(object message, Object context) { throw new NotSupportedException(); }
    }

    [AttributeUsage(AttributeTargets.Class)]
    public sealed class DisallowMultipleComponent : Attribute { }

    [AttributeUsage(AttributeTargets.Class)]
    public sealed class AddComponentMenu : Attribute
    {
        public AddComponentMenu(string menuName) { }
    }

    [AttributeUsage(AttributeTargets.Field)]
    public sealed class TooltipAttribute : Attribute
    {
        public TooltipAttribute(string tooltip) { }
    }
}
