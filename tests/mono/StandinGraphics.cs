// A stand-in for the engine's graphics side, built in unmanaged memory from
// C# delegates: the engine's interface registry, its graphics interface (a
// renderer type and the device-event registration), its Direct3D 11 interface
// and, behind GetDevice, the library's stand-in device (lumo_standin_d3d11.h)
// whose context copies every upload into a managed FakeTexture.
//
// Layouts follow the library's own declarations of these tables. The test
// runs on 64-bit Linux only: there a 16-byte GUID passed by value travels in
// two integer registers, exactly like two ulong arguments.
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using Lumo;

namespace LumoTests
{
    sealed class FakeTexture
    {
        public IntPtr Ptr;
        public int Width, Height;
        public byte[] Texels;
        public int Uploads;
        public uint LastRowPitch;
    }

    static class StandinGraphics
    {
        public const ulong GraphicsHigh = 0x7CBA0A9CA4DDB544UL, GraphicsLow = 0x8C5AD4926EB17B11UL;
        public const ulong D3D11High = 0xAAB37EF87A87D748UL, D3D11Low = 0xBF76967F07EFB177UL;
        public const int RendererD3D11 = 2, RendererNull = 4;

        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate IntPtr GetInterfaceFn(ulong high, ulong low);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate void RegisterInterfaceFn(ulong high, ulong low, IntPtr ptr);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate int GetRendererFn();
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate void CallbackFn(IntPtr callback);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate int ReserveFn(int count);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate IntPtr GetDeviceFn();
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate void GetContextFn(IntPtr device, IntPtr contextOut);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate void UpdateFn(IntPtr context, IntPtr texture, uint subresource, IntPtr box, IntPtr data,
            uint rowPitch, uint depthPitch);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate uint ReleaseFn(IntPtr context);
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        public delegate void DeviceEventFn(int type);

        // Kept in statics so the collector never frees a thunk the library holds.
        static readonly GetInterfaceFn getInterface = GetInterface;
        static readonly RegisterInterfaceFn registerInterface = (h, l, p) => { };
        static readonly GetRendererFn getRenderer = () => RendererType;
        static readonly CallbackFn register = cb => { lock (sync) DeviceCallback = cb; };
        static readonly CallbackFn unregister = cb =>
        {
            lock (sync) if (cb == DeviceCallback) DeviceCallback = IntPtr.Zero;
        };
        static readonly ReserveFn reserve = n => 0;
        static readonly GetDeviceFn getDevice = () => DeviceAvailable ? device : IntPtr.Zero;
        static readonly GetContextFn getContext = GetContext;
        static readonly UpdateFn update = UpdateSubresource;
        static readonly ReleaseFn release = Release;

        static readonly object sync = new object();
        static readonly List<IntPtr> blocks = new List<IntPtr>();
        static readonly Dictionary<IntPtr, FakeTexture> textures = new Dictionary<IntPtr, FakeTexture>();
        static IntPtr interfaces, graphics, d3d11, device, context;

        public static int RendererType = RendererD3D11;
        public static bool DeviceAvailable = true;
        public static IntPtr DeviceCallback;
        public static int ContextRefs;
        public static readonly List<string> Errors = new List<string>();

        public static IntPtr Interfaces { get { return interfaces; } }

        // Builds the tables and hands them to the library, as the engine does
        // when it loads a plug-in.
        public static void Install(int rendererType = RendererD3D11)
        {
            Uninstall();
            RendererType = rendererType;
            DeviceAvailable = true;
            interfaces = Table(getInterface, registerInterface, null, null);
            graphics = Table(getRenderer, register, unregister, reserve);
            d3d11 = Table(getDevice, null, null, null, null, null, null, null);
            device = Table(getContext, null);
            context = Table(update, release, null);
            LumoNative.UnityPluginLoad(interfaces);
        }

        // Frees the tables. Call only after the library let go of them
        // (UnityPluginUnload).
        public static void Uninstall()
        {
            lock (sync)
            {
                foreach (IntPtr block in blocks) Marshal.FreeHGlobal(block);
                blocks.Clear();
                textures.Clear();
                Errors.Clear();
                DeviceCallback = IntPtr.Zero;
                ContextRefs = 0;
                interfaces = graphics = d3d11 = device = context = IntPtr.Zero;
            }
        }

        // The engine telling the library about its device: 0 initialise,
        // 1 shut down.
        public static void DeviceEvent(int type)
        {
            IntPtr cb;
            lock (sync) cb = DeviceCallback;
            if (cb == IntPtr.Zero) throw new CheckFailed("the library registered no device-event callback");
            var fn = (DeviceEventFn)Marshal.GetDelegateForFunctionPointer(cb, typeof(DeviceEventFn));
            fn(type);
        }

        public static FakeTexture Texture(int width, int height)
        {
            lock (sync)
            {
                IntPtr ptr = Marshal.AllocHGlobal(16);
                blocks.Add(ptr);
                var tex = new FakeTexture { Ptr = ptr, Width = width, Height = height, Texels = new byte[width * height] };
                textures[ptr] = tex;
                return tex;
            }
        }

        static IntPtr Table(params Delegate[] entries)
        {
            IntPtr block = Marshal.AllocHGlobal(IntPtr.Size * entries.Length);
            blocks.Add(block);
            for (int i = 0; i < entries.Length; i++)
            {
                IntPtr fn = entries[i] == null ? IntPtr.Zero : Marshal.GetFunctionPointerForDelegate(entries[i]);
                Marshal.WriteIntPtr(block, i * IntPtr.Size, fn);
            }
            return block;
        }

        static IntPtr GetInterface(ulong high, ulong low)
        {
            if (high == GraphicsHigh && low == GraphicsLow) return graphics;
            if (high == D3D11High && low == D3D11Low) return d3d11;
            return IntPtr.Zero;
        }

        static void GetContext(IntPtr self, IntPtr contextOut)
        {
            lock (sync)
            {
                if (self != device) Errors.Add("get_immediate_context on a foreign device");
                ContextRefs++;
                Marshal.WriteIntPtr(contextOut, context);
            }
        }

        static uint Release(IntPtr self)
        {
            lock (sync)
            {
                if (self != context) Errors.Add("release of a foreign context");
                ContextRefs--;
                if (ContextRefs < 0) Errors.Add("context released more often than it was handed out");
                return (uint)Math.Max(ContextRefs, 0);
            }
        }

        static void UpdateSubresource(IntPtr self, IntPtr texture, uint subresource, IntPtr box, IntPtr data,
            uint rowPitch, uint depthPitch)
        {
            lock (sync)
            {
                FakeTexture tex;
                if (self != context || ContextRefs <= 0) Errors.Add("upload through a context the library does not hold");
                if (!textures.TryGetValue(texture, out tex))
                {
                    Errors.Add("upload into an unknown texture " + texture);
                    return;
                }
                if (subresource != 0) Errors.Add("upload into subresource " + subresource);
                if (box == IntPtr.Zero || data == IntPtr.Zero)
                {
                    Errors.Add("upload without a box or data");
                    return;
                }
                var b = new int[6];
                Marshal.Copy(box, b, 0, 6);
                int left = b[0], top = b[1], front = b[2], right = b[3], bottom = b[4], back = b[5];
                if (left < 0 || top < 0 || front != 0 || back != 1 || right > tex.Width || bottom > tex.Height ||
                    right <= left || bottom <= top)
                {
                    Errors.Add(string.Format("box {0},{1},{2}..{3},{4},{5} outside a {6}x{7} texture",
                        left, top, front, right, bottom, back, tex.Width, tex.Height));
                    return;
                }
                int rowBytes = right - left;
                if (rowPitch < rowBytes) Errors.Add("row pitch " + rowPitch + " below the row of " + rowBytes);
                var row = new byte[rowBytes];
                for (int y = top; y < bottom; y++)
                {
                    Marshal.Copy(IntPtr.Add(data, (y - top) * (int)rowPitch), row, 0, rowBytes);
                    Array.Copy(row, 0, tex.Texels, y * tex.Width + left, rowBytes);
                }
                tex.Uploads++;
                tex.LastRowPitch = rowPitch;
            }
        }
    }
}
