// Where the test files live, and what ffmpeg says about each clip.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Linq;
using Lumo;

namespace LumoTests
{
    sealed class Clip
    {
        public string Name;
        public string Path;
        public int Width, Height;
        public double Duration;
        public double[] Pts;    // presentation time of each picture
        public byte[] Yuv;      // every picture, I420, tightly packed

        public int ChromaWidth { get { return (Width + 1) / 2; } }
        public int ChromaHeight { get { return (Height + 1) / 2; } }
        public int FrameSize { get { return Width * Height + 2 * ChromaWidth * ChromaHeight; } }
        public int FrameCount { get { return Pts.Length; } }

        // Plane 0, 1 or 2 of picture n as ffmpeg decoded it.
        public byte[] Plane(int n, int plane)
        {
            int ySize = Width * Height, cSize = ChromaWidth * ChromaHeight;
            int start = n * FrameSize + (plane == 0 ? 0 : ySize + (plane - 1) * cSize);
            var bytes = new byte[plane == 0 ? ySize : cSize];
            Array.Copy(Yuv, start, bytes, 0, bytes.Length);
            return bytes;
        }

        // The picture on show at clock t: the last one whose time is within
        // a millisecond of t, or -1 before the first.
        public int FrameAt(double t)
        {
            int n = -1;
            for (int i = 0; i < Pts.Length; i++)
                if (Pts[i] <= t + 0.001) n = i;
            return n;
        }
    }

    static class Fixtures
    {
        public static readonly string FixtureDir = Env("LUMO_FIXTURE_DIR");
        public static readonly string ScratchDir = Env("LUMO_SCRATCH_DIR");
        public static readonly string Header = Env("LUMO_HEADER");
        public static readonly string ShaderDir = Env("LUMO_SHADER_DIR");

        static readonly Dictionary<string, Clip> clips = new Dictionary<string, Clip>();

        public static readonly string[] ClipNames = { "vp8_ffmpeg", "vp9_mkvmerge" };

        public static Clip Clip(string name)
        {
            Clip clip;
            if (clips.TryGetValue(name, out clip)) return clip;
            string stem = System.IO.Path.Combine(FixtureDir, name);
            string[] info = File.ReadAllText(stem + ".info").Split(new[] { ' ', '\n' },
                StringSplitOptions.RemoveEmptyEntries);
            clip = new Clip
            {
                Name = name,
                Path = stem + ".webm",
                Width = int.Parse(info[0]),
                Height = int.Parse(info[1]),
                Duration = double.Parse(info[2], CultureInfo.InvariantCulture),
                Pts = File.ReadAllLines(stem + ".pts").Where(l => l.Trim().Length > 0)
                    .Select(l => double.Parse(l.Trim().TrimEnd(','), CultureInfo.InvariantCulture)).ToArray(),
                Yuv = File.ReadAllBytes(stem + ".yuv"),
            };
            if (clip.Yuv.Length != clip.FrameSize * clip.FrameCount)
                throw new CheckFailed(name + ": " + clip.FrameCount + " pictures listed but the raw file holds " +
                                      clip.Yuv.Length + " bytes");
            clips[name] = clip;
            return clip;
        }

        // A fresh folder for one test.
        public static string Scratch(string name)
        {
            string dir = System.IO.Path.Combine(ScratchDir, name);
            if (Directory.Exists(dir)) Directory.Delete(dir, true);
            Directory.CreateDirectory(dir);
            return dir;
        }

        // Every test starts and ends with the library closed and unloaded by
        // the engine, whatever the previous one left behind.
        public static void BeforeEach()
        {
            Reset();
        }

        public static void AfterEach()
        {
            Reset();
        }

        static void Reset()
        {
            LumoNative.UnityPluginUnload();
            LumoFrameDriver.Shutdown();
            LumoLibrary.Close();
            LumoNative.lumo_update_lock(false);
            LumoLibrary.Configure(LumoLibrary.DefaultTableSize, LumoLibrary.DefaultTableSize,
                LumoLibrary.DefaultTableSize);
            StandinGraphics.Uninstall();
        }

        static string Env(string name)
        {
            string value = Environment.GetEnvironmentVariable(name);
            if (string.IsNullOrEmpty(value)) throw new InvalidOperationException(name + " is not set");
            return value;
        }
    }
}
