// The flat C interface of the lumo2 native library, one declaration per
// exported function of lumo.h, with the same names and argument order.
//
// Marshalling rules that matter for correctness:
// - Every bool crosses as one byte (UnmanagedType.I1). The default for bool
//   is a four-byte Win32 BOOL, which would read garbage from the upper bytes
//   of the return register and turn a false answer into true.
// - The URI is passed as NUL-terminated UTF-8 bytes. Mono and .NET know
//   UnmanagedType.LPUTF8Str, but not every runtime that the engine ships does;
//   a byte array marshals the same way everywhere. Use Utf8z to build it.
// - Every function is cdecl; on 64-bit Windows and Linux there is only one
//   calling convention anyway, but stating it keeps 32-bit builds honest.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace Lumo
{
    public static class LumoNative
    {
        public const string Library = "lumo2";

        // Result codes. 0 is success (open functions return the new handle
        // instead), negative values are failures, positive values are notices.
        public const int OK = 0;
        public const int ERR_ALREADY_OPEN = -10001;
        public const int ERR_NOT_OPEN = -10003;
        public const int ERR_ALLOC_FAILED = -10004;
        public const int ERR_SOURCE_TABLE_FULL = -10101;
        public const int ERR_SOURCE_HANDLE = -10102;
        public const int ERR_SOURCE_CLOSED = -10103;
        public const int ERR_SOURCE_NULL_URI = -10104;
        public const int ERR_SOURCE_OPEN_FAILED = -10106;
        public const int ERR_SOURCE_REFUSED = -10107;
        public const int ERR_SOURCE_SIZE = -10111;
        public const int ERR_SOURCE_BAD_URI = -10113;
        public const int ERR_PLAYER_TABLE_FULL = -10201;
        public const int ERR_PLAYER_HANDLE = -10202;
        public const int ERR_PLAYER_CLOSED = -10203;
        public const int ERR_PLAYER_TIME = -10205;
        public const int ERR_PLAYER_BACKEND = -10208;
        public const int ERR_PLAYER_NORMALIZE = -10221;
        public const int ERR_PLAYER_VALUE = -10230;
        public const int ERR_PLAYER_NO_AUDIO = -10231;
        public const int ERR_PLAYER_NO_ALPHA = -10232;
        public const int ERR_PLAYER_AUDIO_OFF = -10233;
        public const int ERR_PLAYER_BUFFER = -10234;
        public const int ERR_PLAYER_SETUP = -10299;
        public const int NOTE_ALREADY_PLAYING = 10211;
        public const int NOTE_NOT_PLAYING = 10212;
        public const int ERR_RENDERER_TABLE_FULL = -10301;
        public const int ERR_RENDERER_HANDLE = -10302;
        public const int ERR_RENDERER_PLAYER = -10303;
        public const int ERR_RENDERER_CLOSED = -10304;
        public const int ERR_BACKEND_NOT_MOUNTED = -10307;
        public const int NOTE_UPDATE_LOCKED = 10401;
        public const int NOTE_UPDATE_BUSY = 10402;

        // Player states, as lumo_player_state returns them.
        public const int PLAYER_STOPPED = 101;
        public const int PLAYER_PLAYING = 102;
        public const int PLAYER_PAUSED = 103;
        public const int PLAYER_ENDED = 104;

        // Backend codes: sources and players run on the CPU, renderers on D3D11
        // (the default) or, opened with BACKEND_OPENGL, on OpenGL Core 3.2+ and
        // OpenGL ES 3.x, with BACKEND_VULKAN on Vulkan, with BACKEND_D3D12 on
        // Direct3D 12.
        public const int BACKEND_SOFTWARE = 1;
        public const int BACKEND_D3D11 = 3;
        public const int BACKEND_OPENGL = 5;
        public const int BACKEND_VULKAN = 6;
        public const int BACKEND_D3D12 = 7;

        // The only picture layout: three 8-bit planes Y, U, V, chroma halved.
        public const int PIXEL_FORMAT_I420 = 2;

        // Render event id of renderer slot s (0..255): RENDER_EVENT_BASE + s.
        public const int RENDER_EVENT_BASE = 0x719C0A00;

        // Table sizes given to lumo_open and lumo_reset lie in 1..4096.
        public const int LUMO_MAX_TABLE_SIZE = 4096;

        // The version of lumo.h this binding declares; lumo_version() must
        // answer BindingVersion (LumoLibrary checks it before the first open).
        public const int LUMO_VERSION_MAJOR = 0;
        public const int LUMO_VERSION_MINOR = 3;
        public const int LUMO_VERSION_PATCH = 0;
        public static readonly int BindingVersion =
            LUMO_VERSION_MAJOR * 10000 + LUMO_VERSION_MINOR * 100 + LUMO_VERSION_PATCH;

        // NUL-terminated UTF-8 bytes of s, for lumo_source_open_from_uri.
        public static byte[] Utf8z(string s)
        {
            if (s == null) return null;
            int n = Encoding.UTF8.GetByteCount(s);
            byte[] bytes = new byte[n + 1];
            Encoding.UTF8.GetBytes(s, 0, s.Length, bytes, 0);
            return bytes;
        }

        // Context
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_version();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_open(int source_count, int player_count, int renderer_count);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_reset(int source_count, int player_count, int renderer_count);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void lumo_close();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool lumo_is_open();

        // Update tick
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_update(double dt);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void lumo_update_lock([MarshalAs(UnmanagedType.I1)] bool locked);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool lumo_is_updating();

        // Sources. uri: NUL-terminated UTF-8 (see Utf8z); null is refused by
        // the library with ERR_SOURCE_NULL_URI.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_source_open_from_uri(byte[] uri, int unused, int offset, int length);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_source_close(int source);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool lumo_source_is_open(int source);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool lumo_source_backend_is_mounted(int backend);

        // Players
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_open_advanced(int source, int backend,
            [MarshalAs(UnmanagedType.I1)] bool autoplay, [MarshalAs(UnmanagedType.I1)] bool loop,
            double start_time);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool lumo_player_backend_is_mounted(int backend);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_play(int player);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_pause(int player);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_stop(int player);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_set_loop(int player, [MarshalAs(UnmanagedType.I1)] bool loop);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_time(int player, double seconds);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_normalize_time(int player, double normalized_time);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_close(int player);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_pause_all();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_resume_all();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_stop_all();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_close_all();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool lumo_player_is_open(int player);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool lumo_player_is_prepare(int player);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_state(int player);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern double lumo_player_get_time(int player);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern double lumo_player_get_time_length(int player);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern double lumo_player_get_normalize_time(int player);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern double lumo_player_get_frame_per_second(int player);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_get_width(int player);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_get_height(int player);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_get_buffer_width(int player, int plane);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_get_buffer_height(int player, int plane);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_get_pixel_format(int player);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_debug_get_io_buffer_in_count(int player);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_debug_get_io_buffer_out_count(int player);

        // Copies plane 0, 1, 2 (or 3, the alpha plane, with alpha on) of the newest picture to dst, rows
        // dst_row_pitch bytes apart: the frame number, -1 for no picture, or
        // ERR_PLAYER_BUFFER / ERR_PLAYER_HANDLE (nothing written).
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_copy_plane(int player, int plane, IntPtr dst, int dst_row_pitch,
            int dst_size);

        // The frame number lumo_player_copy_plane would answer now (-1: no
        // picture to copy), without copying.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_get_picture_frame(int player);

        // Player settings, off when a player opens: the alpha stream (plane 3)
        // and the conversion of other sample formats to I420.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool lumo_player_has_alpha(int player);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_set_alpha(int player, [MarshalAs(UnmanagedType.I1)] bool enabled);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_set_convert(int player, [MarshalAs(UnmanagedType.I1)] bool enabled);

        // The newest picture's colours: an ITU-T H.273 matrix code (2 when the
        // stream does not say) and the sample range.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_get_color_matrix(int player);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool lumo_player_get_full_range(int player);

        // Extensions, each off when a player opens.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_set_fast_seek(int player, [MarshalAs(UnmanagedType.I1)] bool enabled);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool lumo_player_get_fast_seek(int player);
        // Sound (off until switched on). lumo_player_audio_read may be called
        // from the engine's audio thread: it never waits for decoding and
        // never allocates; `output` holds frames x channels floats and is
        // filled with exactly `frames` frames (the blittable array is pinned,
        // not copied).
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_set_audio(int player, [MarshalAs(UnmanagedType.I1)] bool enabled,
            int sample_rate, int channels);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_get_audio_channels(int player);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_get_audio_sample_rate(int player);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_audio_read(int player, [In, Out] float[] output, int frames);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_get_audio_underruns(int player);
        // With decode-ahead the sound is handed out at the clock, put ahead by
        // the engine's output latency (0..0.5 s; the DSP buffer length times
        // the number of buffers, over the output rate).
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_set_audio_latency(int player, double seconds);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern double lumo_player_get_audio_latency(int player);

        // Playback rate, 0.0625..16; the sound follows from 0.25 to 4.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_set_rate(int player, double rate);
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern double lumo_player_get_rate(int player);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_set_decode_threads(int player, int threads);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_set_decode_ahead(int player, int frames);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_get_decode_waits(int player);

        // Frame buffers in the player's pool (its pictures live there once decode-ahead has been on): 0 before;
        // ERR_PLAYER_HANDLE for a bad handle.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_debug_get_frame_buffer_count(int player);

        // Asynchronous seeks (with decode-ahead): the seeks, stop and a play
        // from the end return at once; lumo_player_is_seeking says whether
        // the target's picture has been taken yet.
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_player_set_async_seek(int player, [MarshalAs(UnmanagedType.I1)] bool enabled);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool lumo_player_get_async_seek(int player);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool lumo_player_is_seeking(int player);

        // Renderers
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_renderer_open_advanced(int player, long user_data, int backend, int user_option);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_renderer_close(int renderer);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool lumo_renderer_is_open(int renderer);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_renderer_get_frame(int renderer);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern int lumo_renderer_get_uploaded_frame(int renderer);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        [return: MarshalAs(UnmanagedType.I1)]
        public static extern bool lumo_renderer_backend_is_mounted(int backend);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void LumoRendererUnity_SetUnityTexture(int renderer, int plane, IntPtr texture,
            int width, int height);

        // Engine entry points. The engine itself calls UnityPluginLoad and
        // UnityPluginUnload; a script never needs to. GetRenderEventFunc gives
        // the callback for GL.IssuePluginEvent: void (*)(int event_id).
        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void UnityPluginLoad(IntPtr interfaces);

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern void UnityPluginUnload();

        [DllImport(Library, CallingConvention = CallingConvention.Cdecl)]
        public static extern IntPtr GetRenderEventFunc();
    }
}
