// LumoVideo in the stand-in engine's player build: the textures hold
// ffmpeg's pictures frame by frame, on the plug-in's upload (Direct3D 11)
// and on the engine's own wherever the plug-in's backend for the engine's
// graphics API is not mounted (the stand-in offers no Vulkan or Direct3D 12
// device, and its process has no GL), and only pictures that changed are
// uploaded.
using System;
using System.Collections.Generic;
using System.Linq;
using Lumo;
using UnityEngine;
using UnityEngine.Rendering;
using UnityStandin;

namespace LumoTests
{
    static class PlaybackScenes
    {
        [Test(Isolated = true)]
        public static void TexturesHoldFfmpegsPicturesAndOnlyChangedOnesAreUploaded()
        {
            var devices = new[]
            {
                GraphicsDeviceType.Direct3D11, GraphicsDeviceType.Vulkan, GraphicsDeviceType.Direct3D12,
                GraphicsDeviceType.OpenGLCore, GraphicsDeviceType.Metal,
            };
            foreach (var device in devices)
            foreach (string file in new[] { "ff_vp9_65x49.webm", "ff_vp8_160x120.webm" })
            {
                string what = file + " on " + device;
                string[] oracle = Scene.Md5s(file);
                using (Engine engine = Scene.Start(device))
                {
                    // 100 frames a second on a 25 fps file: each picture
                    // stands for four frames, and goes up once.
                    LumoVideo video = Scene.Quad(file);
                    var shown = new HashSet<long>();
                    int frames = 0;
                    while (frames < 400 && (frames < 5 || video.isPlaying))
                    {
                        engine.Frame(0.01);
                        engine.Flush();
                        frames++;
                        if (video.frame < 0) continue;
                        Check.Equal(oracle[video.frame], Scene.ShownMd5(video), what + ": picture " + video.frame);
                        shown.Add(video.frame);
                    }
                    Check.Equal(oracle.Length, shown.Count, what + ": every picture shown");
                    Check.Equal("Lumo/YUV", video.material.shader.name, what + ": the package's shader");
                    Check.True(video.GetComponent<Renderer>().sharedMaterial == video.material, what + ": on the quad");
                    for (int p = 0; p < 3; p++)
                    {
                        Texture2D plane = video.PlaneTexture(p);
                        // The engine's upload also sends the empty texture once
                        // when it is made.
                        long uploads = device == GraphicsDeviceType.Direct3D11 ? Engine.PluginUploads(plane)
                                                                                : plane.Applies - 1;
                        Check.Equal((long)oracle.Length, uploads, what + ": uploads of plane " + p);
                        Check.Equal(device != GraphicsDeviceType.Direct3D11, plane.isReadable,
                            what + ": plane " + p + " keeps a copy in memory");
                    }
                    Check.Equal(device == GraphicsDeviceType.Direct3D11 ? oracle.Length : 0,
                        (int)engine.Render.PluginEvents, what + ": render events");
                    Scene.NoErrors(engine);
                }
            }
        }

        // A player build keeps only what something refers to: a component
        // added from a script refers to no shader, and with the shaders
        // where they used to be (Runtime/Shaders) Shader.Find finds none in
        // the build; the package reaches them through its Resources folder.
        // Without them: one clear error, whatever the frames, and decoding
        // goes on.
        [Test(Isolated = true)]
        public static void APlayerBuildReachesTheShadersThroughTheResourcesFolder()
        {
            using (Engine engine = Scene.Start())
            {
                LumoVideo video = Scene.Quad("ff_vp8_160x120.webm");
                for (int i = 0; i < 5; i++) engine.Frame(0.04);
                Check.True(video.material != null && video.material.shader.name == "Lumo/YUV", "the video is shown");
                Scene.NoErrors(engine);
            }
        }

        [Test(Isolated = true)]
        public static void WithoutTheShadersInResourcesThereIsOneClearError()
        {
            string old = Fixtures.Scratch("shaders-outside-resources");
            string shaders = System.IO.Path.Combine(old, "Runtime", "Shaders");
            System.IO.Directory.CreateDirectory(shaders);
            foreach (string f in System.IO.Directory.GetFiles(Fixtures.ShaderDir))
                System.IO.File.Copy(f, System.IO.Path.Combine(shaders, System.IO.Path.GetFileName(f)));
            using (Engine engine = Scene.Start(packageRoot: old))
            {
                Check.True(Shader.Find("Lumo/YUV") == null, "the build finds no shader nothing refers to");
                LumoVideo a = Scene.Quad("ff_vp8_160x120.webm");
                LumoVideo b = Scene.Quad("ff_vp9_160x120.webm");
                for (int i = 0; i < 20; i++) engine.Frame(0.04);
                var errors = engine.LogsOf(LogType.Error).Concat(engine.LogsOf(LogType.Exception)).ToList();
                Check.Equal(1, errors.Count, "errors: " + string.Join(" | ", errors));
                Check.True(errors[0].Message.Contains("Resources/Lumo2/LumoYUV.shader"), "the error names the shader");
                Check.True(a.frame > 10 && b.frame > 10, "both still decode");
            }
            using (Engine engine = Scene.Start(playerBuild: false, packageRoot: old))
                Check.True(Shader.Find("Lumo/YUV") != null, "the editor finds every shader");
        }

        // The RGB output: the blit after each upload fills the RenderTexture
        // with the picture in RGB; in a linear project through an sRGB target,
        // so that the stored values are the same. Against ffmpeg's RGB of the
        // same picture.
        [Test(Isolated = true)]
        public static void ARenderTextureHoldsTheRgbPicture()
        {
            byte[] rgb = System.IO.File.ReadAllBytes(System.IO.Path.Combine(Fixtures.FixtureDir, "gradient.rgb"));
            foreach (ColorSpace space in new[] { ColorSpace.Gamma, ColorSpace.Linear })
            foreach (var device in new[] { GraphicsDeviceType.Direct3D11, GraphicsDeviceType.Metal })
            {
                string what = space + " on " + device;
                using (Engine engine = Scene.Start(device, space: space))
                {
                    var target = new RenderTexture(64, 48, 0, RenderTextureFormat.ARGB32, RenderTextureReadWrite.Default);
                    LumoVideo video = Scene.Quad(System.IO.Path.Combine(Fixtures.FixtureDir, "gradient.webm"), v =>
                    {
                        v.renderMode = LumoRenderMode.RenderTexture;
                        v.targetTexture = target;
                        v.playOnAwake = false;
                    });
                    bool seeked = false;
                    video.SeekCompleted += v => seeked = true;
                    engine.Frame(0.0);
                    video.Seek(0.0);
                    Scene.FramesUntil(engine, () => seeked, what + ": the first picture");
                    engine.Flush();
                    Check.Equal(0L, video.frame, what + ": the first picture");
                    Check.True(video.texture == target, what + ": texture is the target");
                    Check.True(video.GetComponent<Renderer>().sharedMaterial == null, what + ": the quad untouched");
                    byte[] got = Engine.Texels(target);
                    double psnr = Psnr(got, rgb, 64, 48);
                    Console.WriteLine("     " + what + ": PSNR against ffmpeg's RGB " + psnr.ToString("F1") + " dB");
                    // Chroma interpolated at the pixel centres against ffmpeg's
                    // own filter: 49 dB measured; the wrong matrix, range or
                    // orientation costs well over 5 dB on these colours.
                    Check.True(psnr >= 40, what + ": PSNR " + psnr);
                    Check.Equal(1L, engine.Render.Blits, what + ": one blit for one picture");
                    Scene.NoErrors(engine);
                }
            }
        }

        // RGBA rows from the bottom against rgb24 rows from the top.
        static double Psnr(byte[] rgba, byte[] rgb, int w, int h)
        {
            double sum = 0;
            for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
            for (int k = 0; k < 3; k++)
            {
                double d = rgba[((h - 1 - y) * w + x) * 4 + k] - rgb[(y * w + x) * 3 + k];
                sum += d * d;
            }
            double mse = sum / (w * h * 3);
            return mse == 0 ? 99 : 10 * Math.Log10(255.0 * 255.0 / mse);
        }
    }
}
