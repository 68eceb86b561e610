// The declarations against the header they mirror, and the marshalling of
// every call against the real library.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using System.Reflection;
using System.Runtime.InteropServices;
using System.Text.RegularExpressions;
using Lumo;

namespace LumoTests
{
    static class InterfaceTests
    {
        struct CFunction
        {
            public string Name;
            public string Return;
            public string[] Parameters;
        }

        static readonly Dictionary<string, Type> cTypes = new Dictionary<string, Type>
        {
            { "void", typeof(void) },
            { "int", typeof(int) },
            { "double", typeof(double) },
            { "bool", typeof(bool) },
            { "lumo_bool_arg", typeof(bool) },
            { "int64_t", typeof(long) },
            { "const char*", typeof(byte[]) },
            { "void*", typeof(IntPtr) },
            { "float*", typeof(float[]) },
            { "struct IUnityInterfaces*", typeof(IntPtr) },
            { "LumoRenderEventFunc", typeof(IntPtr) },
        };

        static string HeaderText()
        {
            // Comments would confuse the patterns below.
            string text = File.ReadAllText(Fixtures.Header);
            text = Regex.Replace(text, @"/\*.*?\*/", " ", RegexOptions.Singleline);
            return Regex.Replace(text, @"//[^\n]*", " ");
        }

        static List<CFunction> HeaderFunctions()
        {
            var list = new List<CFunction>();
            foreach (Match m in Regex.Matches(HeaderText(), @"LUMO_API\s+([^;(]+?)\s*\(([^)]*)\)\s*;"))
            {
                string head = Normalize(m.Groups[1].Value);
                int split = head.LastIndexOfAny(new[] { ' ', '*' });
                string args = Normalize(m.Groups[2].Value);
                list.Add(new CFunction
                {
                    Name = head.Substring(split + 1),
                    Return = head.Substring(0, split + 1).Trim(),
                    Parameters = args == "void" || args == ""
                        ? new string[0]
                        : args.Split(',').Select(a => TypeOf(Normalize(a))).ToArray(),
                });
            }
            return list;
        }

        // "const char * uri" -> "const char*"
        static string TypeOf(string parameter)
        {
            int split = parameter.LastIndexOfAny(new[] { ' ', '*' });
            return parameter.Substring(0, split + 1).Trim();
        }

        static string Normalize(string s)
        {
            s = Regex.Replace(s, @"\s+", " ").Trim();
            return Regex.Replace(s, @"\s*\*\s*", "* ").Trim();
        }

        static Dictionary<string, long> HeaderConstants(bool resultCodesOnly)
        {
            string text = HeaderText();
            var values = new Dictionary<string, long>();
            foreach (Match block in Regex.Matches(text, @"enum\s*\w*\s*\{([^}]*)\}"))
            {
                string body = block.Groups[1].Value;
                if (resultCodesOnly && !Regex.IsMatch(body, @"\bOK\s*=")) continue;
                foreach (Match c in Regex.Matches(body, @"\b([A-Z][A-Z0-9_]*)\s*=\s*(-?\d+)"))
                    values[c.Groups[1].Value] = long.Parse(c.Groups[2].Value);
            }
            if (resultCodesOnly) return values;
            foreach (Match d in Regex.Matches(text, @"#define\s+([A-Z][A-Z0-9_]*)\s+(0x[0-9A-Fa-f]+|-?\d+)\b"))
            {
                string v = d.Groups[2].Value;
                values[d.Groups[1].Value] = v.StartsWith("0x") ? Convert.ToInt64(v.Substring(2), 16) : long.Parse(v);
            }
            return values;
        }

        static MethodInfo[] NativeMethods()
        {
            return typeof(LumoNative).GetMethods(BindingFlags.Public | BindingFlags.Static)
                .Where(m => m.GetCustomAttributes(typeof(DllImportAttribute), false).Length > 0).ToArray();
        }

        static bool IsOneByte(ParameterInfo p)
        {
            var a = p.GetCustomAttributes(typeof(MarshalAsAttribute), false);
            return a.Length == 1 && ((MarshalAsAttribute)a[0]).Value == UnmanagedType.I1;
        }

        static void CheckType(string cType, ParameterInfo p, string what)
        {
            Type expected;
            if (!cTypes.TryGetValue(cType, out expected))
                throw new CheckFailed(what + ": no C# mapping known for the C type '" + cType + "'");
            Check.Equal(expected, p.ParameterType, what);
            if (expected == typeof(bool)) Check.True(IsOneByte(p), what + ": bool not marshalled as one byte");
        }

        [Test]
        public static void DeclarationsMatchTheHeaderOneToOne()
        {
            List<CFunction> header = HeaderFunctions();
            Check.True(header.Count > 40, "the header parse found only " + header.Count + " functions");
            var declared = NativeMethods().ToDictionary(m => m.Name);
            foreach (CFunction f in header)
            {
                MethodInfo m;
                Check.True(declared.TryGetValue(f.Name, out m), f.Name + " is not declared");
                var import = (DllImportAttribute)m.GetCustomAttributes(typeof(DllImportAttribute), false)[0];
                Check.Equal("lumo2", import.Value, f.Name + " library");
                Check.Equal(CallingConvention.Cdecl, import.CallingConvention, f.Name + " calling convention");
                Check.True(import.EntryPoint == null || import.EntryPoint == f.Name, f.Name + " entry point");
                CheckType(f.Return, m.ReturnParameter, f.Name + " result");
                ParameterInfo[] ps = m.GetParameters();
                Check.Equal(f.Parameters.Length, ps.Length, f.Name + " parameter count");
                for (int i = 0; i < ps.Length; i++) CheckType(f.Parameters[i], ps[i], f.Name + " parameter " + i);
            }
            var names = new HashSet<string>(header.Select(f => f.Name));
            foreach (var d in declared)
                Check.True(names.Contains(d.Key), d.Key + " is declared but not in the header");
        }

        [Test]
        public static void ConstantsAndResultNamesMatchTheHeader()
        {
            Dictionary<string, long> header = HeaderConstants(false);
            var fields = typeof(LumoNative).GetFields(BindingFlags.Public | BindingFlags.Static)
                .Where(f => f.IsLiteral && f.FieldType == typeof(int)).ToDictionary(f => f.Name);
            foreach (var c in header)
            {
                FieldInfo field;
                Check.True(fields.TryGetValue(c.Key, out field), c.Key + " is not a constant of LumoNative");
                Check.Equal(c.Value, (long)(int)field.GetRawConstantValue(), c.Key);
            }
            foreach (var f in fields)
                Check.True(header.ContainsKey(f.Key), f.Key + " is a constant of LumoNative but not in the header");
            Dictionary<string, long> codes = HeaderConstants(true);
            Check.True(codes.Count > 20, "the header parse found only " + codes.Count + " result codes");
            foreach (var c in codes) Check.Equal(c.Key, LumoResult.NameOf((int)c.Value), "name of " + c.Value);
            Check.Equal("UNKNOWN_RESULT", LumoResult.NameOf(-10002), "name of an undefined code");
            Check.Equal((int)LumoPlayerState.Ended, LumoNative.PLAYER_ENDED, "player state enum");
        }

        // What a closed library answers through each declaration; a wrong
        // result type or argument layout shows up as a wrong value here.
        static readonly Dictionary<string, object> closedAnswers = new Dictionary<string, object>
        {
            { "lumo_version", LumoNative.BindingVersion },
            { "lumo_open", LumoNative.ERR_NOT_OPEN },   // counts of 0 are out of range
            { "lumo_reset", LumoNative.ERR_NOT_OPEN },
            { "lumo_is_open", false },
            { "lumo_update", LumoNative.ERR_NOT_OPEN },
            { "lumo_is_updating", false },
            { "lumo_source_open_from_uri", LumoNative.ERR_NOT_OPEN },
            { "lumo_source_close", LumoNative.ERR_SOURCE_HANDLE },
            { "lumo_source_is_open", false },
            { "lumo_source_backend_is_mounted", false },
            { "lumo_player_backend_is_mounted", false },
            { "lumo_player_open_advanced", LumoNative.ERR_NOT_OPEN },
            { "lumo_player_play", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_pause", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_stop", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_set_loop", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_time", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_normalize_time", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_close", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_pause_all", LumoNative.OK },
            { "lumo_player_resume_all", LumoNative.OK },
            { "lumo_player_stop_all", LumoNative.OK },
            { "lumo_player_close_all", LumoNative.OK },
            { "lumo_player_is_open", false },
            { "lumo_player_is_prepare", false },
            { "lumo_player_state", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_get_time", -1.0 },
            { "lumo_player_get_time_length", 0.0 },
            { "lumo_player_get_normalize_time", -1.0 },
            { "lumo_player_get_frame_per_second", 0.0 },
            { "lumo_player_get_width", 0 },
            { "lumo_player_get_height", 0 },
            { "lumo_player_get_buffer_width", 0 },
            { "lumo_player_get_buffer_height", 0 },
            { "lumo_player_get_pixel_format", 0 },
            { "lumo_player_debug_get_io_buffer_in_count", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_debug_get_io_buffer_out_count", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_has_alpha", false },
            { "lumo_player_set_alpha", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_set_convert", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_get_color_matrix", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_get_full_range", false },
            { "lumo_player_copy_plane", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_get_picture_frame", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_set_fast_seek", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_get_fast_seek", false },
            { "lumo_player_set_decode_threads", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_set_decode_ahead", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_get_decode_waits", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_debug_get_frame_buffer_count", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_set_async_seek", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_get_async_seek", false },
            { "lumo_player_is_seeking", false },
            { "lumo_player_set_audio", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_get_audio_channels", 0 },
            { "lumo_player_get_audio_sample_rate", 0 },
            { "lumo_player_audio_read", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_get_audio_underruns", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_set_audio_latency", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_get_audio_latency", -1.0 },
            { "lumo_player_set_rate", LumoNative.ERR_PLAYER_HANDLE },
            { "lumo_player_get_rate", -1.0 },
            { "lumo_renderer_open_advanced", LumoNative.ERR_NOT_OPEN },
            { "lumo_renderer_close", LumoNative.ERR_RENDERER_HANDLE },
            { "lumo_renderer_is_open", false },
            { "lumo_renderer_get_frame", LumoNative.ERR_RENDERER_HANDLE },
            { "lumo_renderer_get_uploaded_frame", LumoNative.ERR_RENDERER_HANDLE },
            { "lumo_renderer_backend_is_mounted", false },
        };

        [Test]
        public static void EveryDeclarationResolvesAndAnswersWhileClosed()
        {
            foreach (MethodInfo m in NativeMethods())
            {
                Marshal.Prelink(m);
                object[] args = m.GetParameters()
                    .Select(p => p.ParameterType.IsValueType ? Activator.CreateInstance(p.ParameterType) : null)
                    .ToArray();
                object result;
                try
                {
                    result = m.Invoke(null, args);
                }
                catch (TargetInvocationException e)
                {
                    throw new CheckFailed(m.Name + ": " + e.InnerException.GetType().Name + ": " +
                                          e.InnerException.Message);
                }
                object expected;
                if (closedAnswers.TryGetValue(m.Name, out expected))
                    Check.Equal(expected, result, m.Name + " on a closed library");
                else
                    Check.True(m.ReturnType == typeof(void) || m.Name == "GetRenderEventFunc",
                        m.Name + " has no expected answer in this test");
            }
            IntPtr fn = LumoNative.GetRenderEventFunc();
            Check.True(fn != IntPtr.Zero, "GetRenderEventFunc gave null");
            Check.Equal(fn, LumoNative.GetRenderEventFunc(), "GetRenderEventFunc is stable");
        }

        [Test]
        public static void UrisCrossAsNulTerminatedUtf8()
        {
            Check.Bytes(new byte[] { (byte)'a', 0xC3, 0xA9, (byte)' ', 0xF0, 0x9F, 0x8E, 0xAC, 0 },
                LumoNative.Utf8z("a\u00E9 \U0001F3AC"), "bytes of a URI");
            Check.Bytes(new byte[] { 0 }, LumoNative.Utf8z(""), "bytes of an empty URI");
            Check.True(LumoNative.Utf8z(null) == null, "null stays null");
            LumoLibrary.EnsureOpen();
            Check.Equal(LumoNative.ERR_SOURCE_NULL_URI, LumoNative.lumo_source_open_from_uri(null, 0, 0, 0),
                "a null URI reaches the library as a null pointer");
            Check.Equal(LumoNative.ERR_SOURCE_BAD_URI, LumoNative.lumo_source_open_from_uri(LumoNative.Utf8z(""),
                0, 0, 0), "an empty URI reaches the library as an empty string");
        }

        // The same entry point read as a full int, to show what the library
        // leaves in the upper bytes of the result register. (Mono itself reads
        // a bool result from the low byte whatever the marshalling says, so
        // here a missing I1 is caught by the declaration test; the checks below
        // guard the runtimes that read all four bytes.)
        [DllImport("lumo2", EntryPoint = "lumo_player_is_open", CallingConvention = CallingConvention.Cdecl)]
        static extern int raw_player_is_open(int player);

        [Test]
        public static void FalseReadsFalseAfterALargeResult()
        {
            // Each row: a call that fills the result register with a large
            // negative int, then a bool call whose answer is known.
            var rows = new List<Tuple<string, Func<int>, Func<bool>, bool>>
            {
                Row("player_is_open(-1)", () => LumoNative.lumo_player_state(-1),
                    () => LumoNative.lumo_player_is_open(-1), false),
                Row("player_is_prepare(-1)", () => LumoNative.lumo_renderer_get_frame(-1),
                    () => LumoNative.lumo_player_is_prepare(-1), false),
                Row("renderer_is_open(-1)", () => LumoNative.lumo_player_state(-1),
                    () => LumoNative.lumo_renderer_is_open(-1), false),
                Row("source_is_open(0)", () => LumoNative.lumo_player_debug_get_io_buffer_in_count(7),
                    () => LumoNative.lumo_source_is_open(0), false),
                Row("source_backend_is_mounted(2)", () => LumoNative.lumo_player_state(-1),
                    () => LumoNative.lumo_source_backend_is_mounted(2), false),
                Row("player_backend_is_mounted(1)", () => LumoNative.lumo_player_state(-1),
                    () => LumoNative.lumo_player_backend_is_mounted(1), true),
                Row("renderer_backend_is_mounted(3)", () => LumoNative.lumo_renderer_get_uploaded_frame(-1),
                    () => LumoNative.lumo_renderer_backend_is_mounted(3), false),
                Row("is_open while closed", () => LumoNative.lumo_player_state(-1),
                    () => LumoNative.lumo_is_open(), false),
                Row("is_updating", () => LumoNative.lumo_player_state(-1),
                    () => LumoNative.lumo_is_updating(), false),
            };
            foreach (var row in rows)
            {
                Check.True(row.Item2() <= -10000, row.Item1 + ": the priming call gave no large result");
                Check.Equal(row.Item4, row.Item3(), row.Item1);
            }
            LumoLibrary.EnsureOpen();
            LumoNative.lumo_player_state(-1);
            Check.True(LumoNative.lumo_is_open(), "is_open after opening");

            LumoNative.lumo_player_state(-1);
            int raw = raw_player_is_open(-1);
            Console.WriteLine("     (a false bool result leaves 0x{0:X8} in the full register)", raw);
        }

        static Tuple<string, Func<int>, Func<bool>, bool> Row(string name, Func<int> prime, Func<bool> call,
            bool expected)
        {
            return Tuple.Create(name, prime, call, expected);
        }
    }
}
