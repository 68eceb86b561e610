using System;

namespace Lumo
{
    // One open media stream: a whole file, or a byte range inside one.
    public sealed class LumoSource : IDisposable
    {
        readonly int generation;
        int handle;

        public int Handle { get { return handle; } }
        // The URI exactly as the library was given it.
        public string Uri { get; private set; }

        LumoSource(int handle, string uri)
        {
            this.handle = handle;
            generation = LumoLibrary.Generation;
            Uri = uri;
        }

        // pathOrUri: a URI with a scheme is passed on unchanged (the library
        // accepts "file://" only); anything else is a local file path, turned
        // into a file URI. length 0 means up to the end of the file.
        public static LumoSource Open(string pathOrUri, int offset = 0, int length = 0)
        {
            if (pathOrUri == null) throw new ArgumentNullException("pathOrUri");
            string uri = LumoUri.HasScheme(pathOrUri) ? pathOrUri : LumoUri.FromPath(pathOrUri);
            return OpenUri(uri, offset, length);
        }

        // Passes uri to the library byte for byte (as UTF-8), with no checks.
        public static LumoSource OpenUri(string uri, int offset = 0, int length = 0)
        {
            LumoLibrary.EnsureOpen();
            int result = LumoNative.lumo_source_open_from_uri(LumoNative.Utf8z(uri), 0, offset, length);
            LumoResult.Check("lumo_source_open_from_uri", result, uri);
            return new LumoSource(result, uri);
        }

        // False once disposed, or once the library was closed since opening.
        public bool IsOpen
        {
            get { return IsLive && LumoNative.lumo_source_is_open(handle); }
        }

        internal bool IsLive
        {
            get { return handle >= 0 && LumoLibrary.IsCurrent(generation); }
        }

        // Closes the source. The library refuses while a player reads it
        // (ERR_SOURCE_REFUSED): dispose that player first.
        public void Dispose()
        {
            if (handle < 0) return;
            if (LumoLibrary.IsCurrent(generation))
                LumoResult.Check("lumo_source_close", LumoNative.lumo_source_close(handle), Uri);
            handle = -1;
        }
    }
}
