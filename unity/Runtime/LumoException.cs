using System;

namespace Lumo
{
    // A failure reported by the native library: the result code it returned,
    // the code's name in lumo.h, and the call that returned it.
    public sealed class LumoException : Exception
    {
        public int Code { get; private set; }
        public string CodeName { get; private set; }
        public string Function { get; private set; }

        public LumoException(string function, int code, string detail = null)
            : base(Describe(function, code, detail))
        {
            Function = function;
            Code = code;
            CodeName = LumoResult.NameOf(code);
        }

        static string Describe(string function, int code, string detail)
        {
            string text = function + " failed: " + LumoResult.NameOf(code) + " (" + code + ")";
            return detail == null ? text : text + ": " + detail;
        }
    }

    // The native library is not the version this binding was written for.
    public sealed class LumoVersionException : Exception
    {
        // -1 when the library is too old to say.
        public int NativeVersion { get; private set; }
        public int BindingVersion { get; private set; }

        public LumoVersionException(int native, int binding)
            : base("lumo2: the native library is version " + Text(native) + " but this binding (Runtime/" +
                   "LumoNative.cs) is version " + Text(binding) + "; install the lumo2 library and scripts " +
                   "of one release (restart the Editor after replacing the library)")
        {
            NativeVersion = native;
            BindingVersion = binding;
        }

        public static string Text(int version)
        {
            if (version < 0) return "older than 0.2.0 (it has no lumo_version)";
            return (version / 10000) + "." + (version / 100 % 100) + "." + (version % 100);
        }
    }

    public static class LumoResult
    {
        // The header's name of a result code, or "UNKNOWN_RESULT" for a value
        // the library does not define.
        public static string NameOf(int code)
        {
            switch (code)
            {
                case LumoNative.OK: return "OK";
                case LumoNative.ERR_ALREADY_OPEN: return "ERR_ALREADY_OPEN";
                case LumoNative.ERR_NOT_OPEN: return "ERR_NOT_OPEN";
                case LumoNative.ERR_ALLOC_FAILED: return "ERR_ALLOC_FAILED";
                case LumoNative.ERR_SOURCE_TABLE_FULL: return "ERR_SOURCE_TABLE_FULL";
                case LumoNative.ERR_SOURCE_HANDLE: return "ERR_SOURCE_HANDLE";
                case LumoNative.ERR_SOURCE_CLOSED: return "ERR_SOURCE_CLOSED";
                case LumoNative.ERR_SOURCE_NULL_URI: return "ERR_SOURCE_NULL_URI";
                case LumoNative.ERR_SOURCE_OPEN_FAILED: return "ERR_SOURCE_OPEN_FAILED";
                case LumoNative.ERR_SOURCE_REFUSED: return "ERR_SOURCE_REFUSED";
                case LumoNative.ERR_SOURCE_SIZE: return "ERR_SOURCE_SIZE";
                case LumoNative.ERR_SOURCE_BAD_URI: return "ERR_SOURCE_BAD_URI";
                case LumoNative.ERR_PLAYER_TABLE_FULL: return "ERR_PLAYER_TABLE_FULL";
                case LumoNative.ERR_PLAYER_HANDLE: return "ERR_PLAYER_HANDLE";
                case LumoNative.ERR_PLAYER_CLOSED: return "ERR_PLAYER_CLOSED";
                case LumoNative.ERR_PLAYER_TIME: return "ERR_PLAYER_TIME";
                case LumoNative.ERR_PLAYER_BACKEND: return "ERR_PLAYER_BACKEND";
                case LumoNative.ERR_PLAYER_NORMALIZE: return "ERR_PLAYER_NORMALIZE";
                case LumoNative.ERR_PLAYER_VALUE: return "ERR_PLAYER_VALUE";
                case LumoNative.ERR_PLAYER_NO_AUDIO: return "ERR_PLAYER_NO_AUDIO";
                case LumoNative.ERR_PLAYER_AUDIO_OFF: return "ERR_PLAYER_AUDIO_OFF";
                case LumoNative.ERR_PLAYER_BUFFER: return "ERR_PLAYER_BUFFER";
                case LumoNative.ERR_PLAYER_SETUP: return "ERR_PLAYER_SETUP";
                case LumoNative.NOTE_ALREADY_PLAYING: return "NOTE_ALREADY_PLAYING";
                case LumoNative.NOTE_NOT_PLAYING: return "NOTE_NOT_PLAYING";
                case LumoNative.ERR_RENDERER_TABLE_FULL: return "ERR_RENDERER_TABLE_FULL";
                case LumoNative.ERR_RENDERER_HANDLE: return "ERR_RENDERER_HANDLE";
                case LumoNative.ERR_RENDERER_PLAYER: return "ERR_RENDERER_PLAYER";
                case LumoNative.ERR_RENDERER_CLOSED: return "ERR_RENDERER_CLOSED";
                case LumoNative.ERR_BACKEND_NOT_MOUNTED: return "ERR_BACKEND_NOT_MOUNTED";
                case LumoNative.NOTE_UPDATE_LOCKED: return "NOTE_UPDATE_LOCKED";
                case LumoNative.NOTE_UPDATE_BUSY: return "NOTE_UPDATE_BUSY";
                default: return "UNKNOWN_RESULT";
            }
        }

        // Passes success, handles and notices through; throws for a failure.
        public static int Check(string function, int result, string detail = null)
        {
            if (result < 0) throw new LumoException(function, result, detail);
            return result;
        }
    }
}
