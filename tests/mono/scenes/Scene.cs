// What the scene tests share: an engine with the package's project, quads
// with a LumoVideo, ffmpeg's pictures of the corpus files.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Security.Cryptography;
using Lumo;
using UnityEngine;
using UnityEngine.Rendering;
using UnityStandin;

namespace LumoTests
{
    static class Scene
    {
        public static string Corpus(string name)
        {
            string dir = Environment.GetEnvironmentVariable("LUMO_CORPUS_DIR");
            string path = Path.Combine(dir ?? "", name);
            Check.True(File.Exists(path), "corpus file missing: " + path);
            return path;
        }

        public static Engine Start(GraphicsDeviceType device = GraphicsDeviceType.Direct3D11, bool playerBuild = true,
            ColorSpace space = ColorSpace.Gamma, string packageRoot = null, bool realTime = false)
        {
            return new Engine(new EngineOptions
            {
                DeviceType = device,
                PlayerBuild = playerBuild,
                ColorSpace = space,
                RealTime = realTime,
                PackageRoot = packageRoot ?? Environment.GetEnvironmentVariable("LUMO_PACKAGE_DIR"),
                StreamingAssets = Path.GetDirectoryName(Corpus("ff_vp8_160x120.webm")),
            });
        }

        // A quad showing `file` (relative: from StreamingAssets), set up by
        // `setup` before its first frame, as a script adds it.
        public static LumoVideo Quad(string file, Action<LumoVideo> setup = null)
        {
            var go = new GameObject("quad " + file);
            go.AddComponent<MeshRenderer>();
            var video = go.AddComponent<LumoVideo>();
            video.url = file;
            if (setup != null) setup(video);
            return video;
        }

        // Frames of dt until `done` holds, as a script waits for an event;
        // `each` runs after every frame. The limit only keeps a fault from
        // hanging the suite: a frame yields the core to the library's
        // workers, which may be decoding what is waited for.
        public static int FramesUntil(Engine engine, Func<bool> done, string what, double dt = 0.0,
            Action each = null)
        {
            var clock = System.Diagnostics.Stopwatch.StartNew();
            int frames = 0;
            while (!done())
            {
                if (clock.Elapsed.TotalSeconds > 60)
                    throw new CheckFailed(what + ": still waiting after " + frames + " frames");
                engine.Frame(dt);
                frames++;
                if (each != null) each();
                System.Threading.Thread.Sleep(1);
            }
            return frames;
        }

        // ffmpeg's framemd5 of a corpus file: each picture's MD5.
        public static string[] Md5s(string webm)
        {
            return File.ReadAllLines(Path.ChangeExtension(Corpus(webm), ".md5")).Where(l => !l.StartsWith("#"))
                .Select(l => l.Split(',').Select(f => f.Trim()).ToArray()[5]).ToArray();
        }

        public static string Md5(params byte[][] planes)
        {
            using (MD5 md5 = MD5.Create())
            {
                byte[] all = planes.SelectMany(p => p).ToArray();
                return BitConverter.ToString(md5.ComputeHash(all)).Replace("-", "").ToLowerInvariant();
            }
        }

        // What the video's plane textures hold on the GPU.
        public static string ShownMd5(LumoVideo video, int planes = 3)
        {
            return Md5(Enumerable.Range(0, planes).Select(p => Engine.Texels(video.PlaneTexture(p))).ToArray());
        }

        public static void NoErrors(Engine engine)
        {
            var bad = engine.Logs.Where(l => l.Type == LogType.Error || l.Type == LogType.Exception).ToList();
            Check.True(bad.Count == 0, "errors logged: " + string.Join(" | ", bad));
            Check.True(engine.Render.Errors.Count == 0, "render thread: " + string.Join(" | ", engine.Render.Errors));
            Check.True(engine.Undeclared.Count == 0, "material properties no shader declares: " +
                                                     string.Join(", ", engine.Undeclared));
        }
    }
}
