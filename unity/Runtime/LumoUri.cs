using System;
using System.IO;
using System.Text;

namespace Lumo
{
    // Builds the "file://" URIs that the native library accepts. The library
    // percent-decodes the path of a file URI as bytes and then reads those
    // bytes as UTF-8, so every byte outside a small safe set is written as %XX
    // of the path's UTF-8 encoding; '%' itself must be escaped, or a file
    // named "a%41.webm" would open "aA.webm".
    public static class LumoUri
    {
        public const string FileScheme = "file://";

        // True when s is a URI with a scheme (the library judges which it
        // accepts), false when it is a plain file path.
        public static bool HasScheme(string s)
        {
            return s != null && s.IndexOf("://", StringComparison.Ordinal) >= 0;
        }

        // An absolute "file://" URI for a local path; a relative path is taken
        // relative to the current directory.
        //   C:\Videos\a b.webm   -> file:///C:/Videos/a%20b.webm
        //   /srv/clips/é.webm    -> file:///srv/clips/%C3%A9.webm
        //   \\server\share\x.webm -> file:////server/share/x.webm
        // The library has no notion of hosts, so a UNC path keeps its two
        // leading slashes inside the path; they come back as "\\" on Windows.
        public static string FromPath(string path)
        {
            if (path == null) throw new ArgumentNullException("path");
            if (path.Length == 0) throw new ArgumentException("empty path", "path");
            return FromAbsolutePath(Path.GetFullPath(path), Path.DirectorySeparatorChar == '\\');
        }

        // The same for a path that is already absolute, in the conventions of
        // Windows (backslashes, drive letters, UNC) or of POSIX systems, where a
        // backslash is an ordinary character of a file name.
        public static string FromAbsolutePath(string path, bool windows)
        {
            if (windows) path = path.Replace('\\', '/');
            var uri = new StringBuilder(FileScheme, path.Length + 16);
            if (windows && HasDriveLetter(path)) uri.Append('/');
            AppendEncoded(uri, path);
            return uri.ToString();
        }

        // Percent-encodes the UTF-8 bytes of s, keeping unreserved characters,
        // '/' and ':' as they are.
        public static string Encode(string s)
        {
            var sb = new StringBuilder(s.Length + 16);
            AppendEncoded(sb, s);
            return sb.ToString();
        }

        static void AppendEncoded(StringBuilder sb, string s)
        {
            const string hex = "0123456789ABCDEF";
            foreach (byte b in Encoding.UTF8.GetBytes(s))
            {
                if (IsKept(b))
                {
                    sb.Append((char)b);
                }
                else
                {
                    sb.Append('%');
                    sb.Append(hex[b >> 4]);
                    sb.Append(hex[b & 15]);
                }
            }
        }

        static bool IsKept(byte b)
        {
            return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9') ||
                   b == '-' || b == '.' || b == '_' || b == '~' || b == '/' || b == ':';
        }

        static bool HasDriveLetter(string p)
        {
            return p.Length >= 2 && p[1] == ':' &&
                   ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'));
        }
    }
}
