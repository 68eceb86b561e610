// The stand-in engine's graphics objects. Textures live in the native
// stand-in GPU (standin_gpu.cpp), where the plug-in's render events write
// them; a readable Texture2D also keeps its texels in memory, as the
// engine's do, and Apply copies them to the GPU. Graphics commands queue for
// the render thread (Engine.Render).
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using UnityStandin;

namespace UnityEngine.Rendering
{
    public enum GraphicsDeviceType
    {
        Direct3D11 = 2, Null = 4, OpenGLES3 = 11, Metal = 16, OpenGLCore = 17, Direct3D12 = 18, Vulkan = 21
    }

    public enum BlendMode
    {
        Zero = 0, One = 1, DstColor = 2, SrcColor = 3, OneMinusDstColor = 4, SrcAlpha = 5, OneMinusSrcColor = 6,
        DstAlpha = 7, OneMinusDstAlpha = 8, SrcAlphaSaturate = 9, OneMinusSrcAlpha = 10
    }

    public struct RenderTargetIdentifier
    {
        internal RenderTexture texture;
        public RenderTargetIdentifier(Texture tex) { texture = tex as RenderTexture; }
        public static implicit operator RenderTargetIdentifier(RenderTexture tex) { return new RenderTargetIdentifier(tex); }
        public static implicit operator RenderTargetIdentifier(Texture tex) { return new RenderTargetIdentifier(tex); }
    }

    public class CommandBuffer : IDisposable
    {
        internal readonly List<RenderCommand> commands = new List<RenderCommand>();
        public string name { get; set; }
        public int sizeInBytes { get { return commands.Count * 32; } }
        public void Clear() { commands.Clear(); }
        public void IssuePluginEvent(IntPtr callback, int eventID)
        {
            commands.Add(new RenderCommand { Kind = RenderCommandKind.PluginEvent, Function = callback, EventId = eventID });
        }
        public void Blit(Texture source, RenderTargetIdentifier dest, Material mat)
        {
            commands.Add(new RenderCommand { Kind = RenderCommandKind.Blit, Source = source, Target = dest.texture, Material = mat });
        }
        public void Release() { commands.Clear(); }
        public void Dispose() { Release(); }
    }
}

namespace Unity.Collections
{
    public struct NativeArray<T> where T : struct
    {
        internal IntPtr buffer;
        internal int length;
        public int Length { get { return length; } }
        public bool IsCreated { get { return buffer != IntPtr.Zero; } }
    }
}

namespace Unity.Collections.LowLevel.Unsafe
{
    public static class NativeArrayUnsafeUtility
    {
        public static unsafe void* GetUnsafeBufferPointerWithoutChecks<T>(NativeArray<T> nativeArray) where T : struct
        {
            return (void*)nativeArray.buffer;
        }
    }
}

namespace UnityEngine
{
    using UnityEngine.Rendering;
    using Unity.Collections;

    public enum TextureFormat { Alpha8 = 1, RGB24 = 3, RGBA32 = 4, ARGB32 = 5, R8 = 63 }
    public enum RenderTextureFormat { ARGB32 = 0, Depth = 1, ARGBHalf = 2, Default = 7 }
    public enum RenderTextureReadWrite { Default = 0, Linear = 1, sRGB = 2 }
    public enum FilterMode { Point = 0, Bilinear = 1, Trilinear = 2 }
    public enum TextureWrapMode { Repeat = 0, Clamp = 1, Mirror = 2, MirrorOnce = 3 }

    public sealed class Shader : Object
    {
        static readonly Dictionary<string, int> ids = new Dictionary<string, int>();
        internal ShaderAsset asset;

        internal Shader(ShaderAsset asset)
        {
            this.asset = asset;
            name = asset.Name;
        }

        public bool isSupported { get { return true; } }

        public static Shader Find(string name) { return Engine.Current.Project.FindShader(name); }

        public static int PropertyToID(string name)
        {
            lock (ids)
            {
                int id;
                if (!ids.TryGetValue(name, out id))
                {
                    id = ids.Count + 1;
                    ids[name] = id;
                }
                return id;
            }
        }

        internal static string NameOf(int id)
        {
            lock (ids)
                foreach (var kv in ids)
                    if (kv.Value == id) return kv.Key;
            return null;
        }
    }

    public class Material : Object
    {
        internal readonly object sync = new object();
        internal readonly Dictionary<int, Vector4> vectors = new Dictionary<int, Vector4>();
        internal readonly Dictionary<int, float> floats = new Dictionary<int, float>();
        internal readonly Dictionary<int, Texture> textures = new Dictionary<int, Texture>();
        internal readonly HashSet<string> keywords = new HashSet<string>();
        internal bool instanceOf;
        Shader current;

        public Material(Shader shader)
        {
            if (shader == null) throw new ArgumentNullException("shader");
            this.shader = shader;
            Engine.Current.Created(this);
        }

        public Material(Material source) : this(source.shader)
        {
            lock (source.sync)
            {
                foreach (var kv in source.vectors) vectors[kv.Key] = kv.Value;
                foreach (var kv in source.floats) floats[kv.Key] = kv.Value;
                foreach (var kv in source.textures) textures[kv.Key] = kv.Value;
                foreach (string k in source.keywords) keywords.Add(k);
            }
        }

        public Shader shader
        {
            get { return current; }
            set
            {
                current = value;
                lock (sync) foreach (ShaderProperty p in value.asset.Properties) p.Default(this);
            }
        }

        public bool HasProperty(string name) { return HasProperty(Shader.PropertyToID(name)); }
        public bool HasProperty(int id) { return current.asset.Find(id) != null; }

        public void SetTexture(string name, Texture value) { SetTexture(Shader.PropertyToID(name), value); }
        public void SetTexture(int id, Texture value) { Note(id); lock (sync) textures[id] = value; }
        public Texture GetTexture(string name) { return GetTexture(Shader.PropertyToID(name)); }
        public Texture GetTexture(int id) { lock (sync) { Texture t; return textures.TryGetValue(id, out t) ? t : null; } }
        public void SetVector(string name, Vector4 value) { SetVector(Shader.PropertyToID(name), value); }
        public void SetVector(int id, Vector4 value) { Note(id); lock (sync) vectors[id] = value; }
        public Vector4 GetVector(string name) { return GetVector(Shader.PropertyToID(name)); }
        public Vector4 GetVector(int id) { lock (sync) { Vector4 v; vectors.TryGetValue(id, out v); return v; } }
        public void SetFloat(string name, float value) { SetFloat(Shader.PropertyToID(name), value); }
        public void SetFloat(int id, float value) { Note(id); lock (sync) floats[id] = value; }
        public float GetFloat(string name) { return GetFloat(Shader.PropertyToID(name)); }
        public float GetFloat(int id) { lock (sync) { float f; floats.TryGetValue(id, out f); return f; } }
        public void EnableKeyword(string keyword) { lock (sync) keywords.Add(keyword); }
        public void DisableKeyword(string keyword) { lock (sync) keywords.Remove(keyword); }
        public bool IsKeywordEnabled(string keyword) { lock (sync) return keywords.Contains(keyword); }

        // The engine takes any name; the stand-in notes the ones the shader
        // does not declare, which would do nothing on the GPU.
        void Note(int id)
        {
            if (current.asset.Find(id) == null) Engine.Current.UndeclaredProperty(current.name, Shader.NameOf(id));
        }
    }

    public class Texture : Object
    {
        internal IntPtr native;
        internal int w, h;
        public virtual int width { get { return w; } set { throw new UnityException("not settable here"); } }
        public virtual int height { get { return h; } set { throw new UnityException("not settable here"); } }
        public FilterMode filterMode { get; set; }
        public TextureWrapMode wrapMode { get; set; }
        public int anisoLevel { get; set; }
        public virtual bool isReadable { get { return false; } }
        public IntPtr GetNativeTexturePtr() { return native; }
    }

    public sealed class Texture2D : Texture
    {
        IntPtr cpu;
        internal readonly int bytesPerTexel;
        internal long applies;

        public Texture2D(int width, int height) : this(width, height, TextureFormat.RGBA32, true, false) { }

        public Texture2D(int width, int height, TextureFormat textureFormat, bool mipChain, bool linear)
        {
            if (width <= 0 || height <= 0) throw new UnityException("Texture2D of " + width + "x" + height);
            w = width;
            h = height;
            bytesPerTexel = textureFormat == TextureFormat.R8 || textureFormat == TextureFormat.Alpha8 ? 1 : 4;
            cpu = Marshal.AllocHGlobal(width * height * bytesPerTexel);
            Engine.ZeroMemory(cpu, width * height * bytesPerTexel);
            native = Native.Texture(width * bytesPerTexel, height);
            filterMode = FilterMode.Bilinear;
            Engine.Current.Created(this);
        }

        public override bool isReadable { get { return cpu != IntPtr.Zero; } }
        // Engine uploads of this texture's memory (Apply).
        public long Applies { get { return applies; } }

        public NativeArray<T> GetRawTextureData<T>() where T : struct
        {
            if (cpu == IntPtr.Zero) throw new UnityException("Texture '" + name + "' is not readable");
            return new NativeArray<T> { buffer = cpu, length = w * h * bytesPerTexel / Marshal.SizeOf(typeof(T)) };
        }

        public void Apply(bool updateMipmaps, bool makeNoLongerReadable)
        {
            if (cpu == IntPtr.Zero) throw new UnityException("Texture '" + name + "' is not readable");
            Native.Write(native, cpu, w * h * bytesPerTexel);
            applies++;
            if (makeNoLongerReadable) FreeMemory();
        }

        void FreeMemory()
        {
            if (cpu != IntPtr.Zero) Marshal.FreeHGlobal(cpu);
            cpu = IntPtr.Zero;
        }

        internal override void Free() { FreeMemory(); }
    }

    public sealed class RenderTexture : Texture
    {
        internal byte[] pixels;  // RGBA, row 0 the bottom row, as the engine reads back
        readonly RenderTextureReadWrite readWrite;
        bool created;

        public RenderTexture(int width, int height, int depth, RenderTextureFormat format, RenderTextureReadWrite readWrite)
        {
            w = width;
            h = height;
            this.readWrite = readWrite;
            Engine.Current.Created(this);
        }

        public RenderTexture(int width, int height, int depth)
            : this(width, height, depth, RenderTextureFormat.Default, RenderTextureReadWrite.Default) { }

        // Written through an sRGB view: values are encoded on the way in.
        public bool sRGB
        {
            get
            {
                return readWrite == RenderTextureReadWrite.sRGB ||
                       (readWrite == RenderTextureReadWrite.Default && Engine.Current.ColorSpace == ColorSpace.Linear);
            }
        }

        public bool Create()
        {
            if (!created) pixels = new byte[w * h * 4];
            created = true;
            return true;
        }

        public bool IsCreated() { return created; }
        public void Release() { created = false; pixels = null; }
        internal override void Free() { Release(); }

        internal byte[] Pixels()
        {
            if (!created) Create();  // the engine creates it at its first use
            return pixels;
        }
    }

    public static class Graphics
    {
        public static void ExecuteCommandBuffer(CommandBuffer buffer)
        {
            foreach (RenderCommand c in buffer.commands) Engine.Current.Render.Queue(c);
        }

        public static void Blit(Texture source, RenderTexture dest, Material mat)
        {
            Engine.Current.Render.Queue(new RenderCommand { Kind = RenderCommandKind.Blit, Source = source, Target = dest, Material = mat });
        }
    }

    public static class GL
    {
        public static void IssuePluginEvent(IntPtr callback, int eventID)
        {
            Engine.Current.Render.Queue(new RenderCommand { Kind = RenderCommandKind.PluginEvent, Function = callback, EventId = eventID });
        }
    }
}
