// The engine-free half of the component: LumoView (renderer, plane binding,
// rebinding on a size change, one event per frame) and LumoFrameDriver (one
// library tick per engine frame), with a plane target that plays the engine.
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using System.Security.Cryptography;
using System.Threading;
using Lumo;

namespace LumoTests
{
    // Makes stand-in textures and queues plug-in events the way the engine
    // does; RunEvents plays the render thread. A writable plane keeps its
    // texels in unmanaged memory that ApplyPlane "uploads" into Texels.
    sealed class FakePlaneTarget : ILumoPlaneTarget
    {
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate void RenderEvent(int eventId);

        public int Backend = LumoNative.BACKEND_D3D11;
        public readonly FakeTexture[] Planes = new FakeTexture[4];
        public readonly IntPtr[] Memory = new IntPtr[4];
        public readonly List<string> Created = new List<string>();
        public readonly List<int> Events = new List<int>();
        public readonly int[] Applies = new int[4];
        public int Destroyed;
        readonly Queue<Tuple<IntPtr, int>> pending = new Queue<Tuple<IntPtr, int>>();

        public int NativeBackend { get { return Backend; } }

        public IntPtr CreatePlane(int plane, int width, int height, bool writable)
        {
            Planes[plane] = StandinGraphics.Texture(width, height);
            Free(plane);
            if (writable) Memory[plane] = Marshal.AllocHGlobal(width * height);
            Created.Add(plane + ":" + width + "x" + height + (writable ? " writable" : ""));
            return Planes[plane].Ptr;
        }

        public void DestroyPlanes()
        {
            Destroyed++;
            Array.Clear(Planes, 0, 4);
            for (int p = 0; p < 4; p++) Free(p);
        }

        public void IssuePluginEvent(IntPtr function, int eventId)
        {
            Events.Add(eventId);
            pending.Enqueue(Tuple.Create(function, eventId));
        }

        public IntPtr PlaneMemory(int plane, out int size)
        {
            if (Memory[plane] == IntPtr.Zero) throw new CheckFailed("plane " + plane + " is not writable");
            size = Planes[plane].Width * Planes[plane].Height;
            return Memory[plane];
        }

        public void ApplyPlane(int plane)
        {
            Marshal.Copy(Memory[plane], Planes[plane].Texels, 0, Planes[plane].Texels.Length);
            Applies[plane]++;
        }

        public readonly List<int> Changed = new List<int>();

        public void PictureChanged(int frame)
        {
            Changed.Add(frame);
        }

        public void RunEvents()
        {
            var work = pending.ToArray();
            pending.Clear();
            var thread = new Thread(() =>
            {
                foreach (var e in work)
                    ((RenderEvent)Marshal.GetDelegateForFunctionPointer(e.Item1, typeof(RenderEvent)))(e.Item2);
            });
            thread.Start();
            thread.Join();
        }

        public byte[] Picture()
        {
            return Planes[0].Texels.Concat(Planes[1].Texels).Concat(Planes[2].Texels).ToArray();
        }

        public byte[] PictureWithAlpha()
        {
            return Picture().Concat(Planes[3].Texels).ToArray();
        }

        void Free(int plane)
        {
            if (Memory[plane] != IntPtr.Zero) Marshal.FreeHGlobal(Memory[plane]);
            Memory[plane] = IntPtr.Zero;
        }
    }

    static class ViewTests
    {
        [Test]
        public static void OneLibraryTickPerFrameHoweverManyViews()
        {
            Clip clip = Fixtures.Clip("vp8_ffmpeg");
            StandinGraphics.Install();
            using (LumoPlayer a = LumoPlayer.Open(clip.Path, autoplay: true))
            using (LumoPlayer b = LumoPlayer.Open(clip.Path, autoplay: true))
            {
                var ta = new FakePlaneTarget();
                var tb = new FakePlaneTarget();
                var va = new LumoView(a, ta);
                var vb = new LumoView(b, tb);
                LumoFrameDriver.Add(va);
                LumoFrameDriver.Add(vb);
                LumoFrameDriver.Add(va);
                Check.Equal(2, LumoFrameDriver.Count, "a view is driven once");
                Check.True(LumoFrameDriver.Tick(7, 0.1), "first tick of frame 7");
                Check.True(!LumoFrameDriver.Tick(7, 0.1), "second tick of frame 7");
                Check.Near(0.1, a.Time, 1e-12, "player a after frame 7");
                Check.Near(0.1, b.Time, 1e-12, "player b after frame 7");
                Check.True(LumoFrameDriver.Tick(8, 0.25), "frame 8");
                Check.Near(0.35, a.Time, 1e-12, "player a after frame 8");
                Check.Equal(2, ta.Events.Count, "one event per frame for view a");
                Check.True(ta.Events.All(id => id == va.Renderer.EventId), "view a's events name its renderer");
                Check.True(tb.Events.All(id => id == vb.Renderer.EventId) && va.Renderer.Handle != vb.Renderer.Handle,
                    "view b's events name its own renderer");
                ta.RunEvents();
                tb.RunEvents();
                Check.Bytes(clip.Plane(clip.FrameAt(0.35), 1), ta.Planes[1].Texels, "view a shows its picture");
                Check.Equal(1, va.Bindings, "bound once");
                Check.Equal("0:64x48,1:32x24,2:32x24", string.Join(",", ta.Created), "plane sizes");
                LumoFrameDriver.Remove(vb);
                LumoFrameDriver.Tick(9, 0.1);
                Check.Equal(2, tb.Events.Count, "a removed view is not driven");
                LumoFrameDriver.Shutdown();
                Check.True(!LumoLibrary.IsOpen, "shutdown closes the library");
                Check.Equal(1, ta.Destroyed, "shutdown frees the planes of its views");
                Check.Equal(0, LumoFrameDriver.Count, "shutdown forgets the views");
            }
        }

        // A corpus file whose picture size changes from 160x120 to 96x72
        // midway, against the framemd5 of ffmpeg's decoder, on both paths.
        [Test]
        public static void AViewRebindsWhenThePictureSizeChanges()
        {
            PlayThroughASizeChange(LumoNative.BACKEND_D3D11, LumoPath.Native, "");
        }

        [Test]
        public static void TheEngineUploadRebindsWhenThePictureSizeChanges()
        {
            PlayThroughASizeChange(0, LumoPath.EngineUpload, " writable");
        }

        static void PlayThroughASizeChange(int backend, LumoPath path, string kind)
        {
            string corpus = Environment.GetEnvironmentVariable("LUMO_CORPUS_DIR");
            string file = Path.Combine(corpus ?? "", "w_size_change.webm");
            Check.True(File.Exists(file), "corpus file missing: " + file);
            var oracle = File.ReadAllLines(Path.ChangeExtension(file, ".md5")).Where(l => !l.StartsWith("#"))
                .Select(l => l.Split(',').Select(f => f.Trim()).ToArray())
                .Select(f => Tuple.Create(double.Parse(f[2], CultureInfo.InvariantCulture) / 1000, f[5])).ToArray();
            StandinGraphics.Install();
            var target = new FakePlaneTarget { Backend = backend };
            using (LumoPlayer player = LumoPlayer.Open(file, autoplay: true))
            using (MD5 md5 = MD5.Create())
            {
                var view = new LumoView(player, target);
                LumoFrameDriver.Add(view);
                int frame = 0, shown = 0;
                while (player.State == LumoPlayerState.Playing)
                {
                    Check.True(LumoFrameDriver.Tick(++frame, 1.0 / 50), "tick");
                    Check.Equal(path, view.Path, "path");
                    target.RunEvents();
                    int n = -1;
                    for (int i = 0; i < oracle.Length; i++)
                        if (oracle[i].Item1 <= player.Time + 0.001) n = i;
                    int shownFrame = path == LumoPath.Native ? view.Renderer.UploadedFrame : view.CopiedFrame;
                    Check.Equal(n, shownFrame, "picture shown at " + player.Time);
                    Check.Equal(player.BufferWidth(0), view.BoundWidth, "bound width at " + player.Time);
                    Check.Equal(player.BufferHeight(2), target.Planes[2].Height, "V texture height at " + player.Time);
                    string hash = BitConverter.ToString(md5.ComputeHash(target.Picture())).Replace("-", "").ToLower();
                    Check.Equal(oracle[n].Item2, hash, "MD5 of picture " + n);
                    shown++;
                }
                RenderTests.CheckNoErrors();
                Check.Equal(string.Join(",", new[] { "0:160x120", "1:80x60", "2:80x60", "0:96x72", "1:48x36",
                    "2:48x36" }.Select(c => c + kind)), string.Join(",", target.Created), "planes made at both sizes");
                Check.Equal(2, view.Bindings, "bound once per size");
                Check.True(shown >= oracle.Length, "every tick showed a picture");
                if (path == LumoPath.EngineUpload)
                {
                    Check.Equal(oracle.Length, view.Copies, "each picture applied once");
                    Check.Equal(0, target.Events.Count, "no render events on the engine-upload path");
                }
            }
        }

        // The engine renders Direct3D 11 but has not loaded the plug-in (or
        // renders OpenGL in a process without GL, Vulkan or Direct3D 12
        // without the device the plug-in needs): the view copies the
        // pictures itself, then moves to the render events once it can.
        [Test]
        public static void WithoutANativeBackendTheViewCopiesThePictures()
        {
            Clip clip = Fixtures.Clip("vp8_ffmpeg");
            foreach (int backend in new[]
                     {
                         LumoNative.BACKEND_D3D11, LumoNative.BACKEND_OPENGL, LumoNative.BACKEND_VULKAN,
                         LumoNative.BACKEND_D3D12,
                     })
            {
                var target = new FakePlaneTarget { Backend = backend };
                using (LumoPlayer player = LumoPlayer.Open(clip.Path, autoplay: true))
                {
                    var view = new LumoView(player, target);
                    LumoFrameDriver.Add(view);
                    LumoFrameDriver.Tick(1, 0.2);
                    Check.Equal(LumoPath.EngineUpload, view.Path, "path without a mounted backend " + backend);
                    Check.True(view.Renderer == null, "no renderer was opened");
                    Check.Equal(0, target.Events.Count, "no render events");
                    Check.Bytes(clip.Plane(clip.FrameAt(0.2), 0), target.Planes[0].Texels, "luma copied");
                    Check.Bytes(clip.Plane(clip.FrameAt(0.2), 2), target.Planes[2].Texels, "V copied");
                    Check.Equal(clip.FrameAt(0.2), view.CopiedFrame, "copied frame");
                    LumoFrameDriver.Remove(view);
                    view.Dispose();
                }
                LumoFrameDriver.Shutdown();
            }
            // The device appears later (the engine loaded the plug-in): the
            // view picks it up at the next frame.
            var d3d = new FakePlaneTarget();
            using (LumoPlayer player = LumoPlayer.Open(clip.Path, autoplay: true))
            {
                var view = new LumoView(player, d3d);
                LumoFrameDriver.Add(view);
                LumoFrameDriver.Tick(1, 0.2);
                Check.Equal(LumoPath.EngineUpload, view.Path, "before the plug-in is loaded");
                StandinGraphics.Install();
                LumoFrameDriver.Tick(2, 0.2);
                Check.Equal(LumoPath.Native, view.Path, "once the backend is mounted");
                Check.True(view.Renderer != null, "renderer opened once possible");
                d3d.RunEvents();
                Check.Bytes(clip.Plane(clip.FrameAt(0.4), 0), d3d.Planes[0].Texels, "picture through the event");
                Check.Equal("0:64x48 writable,1:32x24 writable,2:32x24 writable,0:64x48,1:32x24,2:32x24",
                    string.Join(",", d3d.Created), "textures made again for the render events");
                RenderTests.CheckNoErrors();
            }
        }

        [Test]
        public static void TheEngineUploadSkipsAnUnchangedPicture()
        {
            Clip clip = Fixtures.Clip("vp9_mkvmerge");
            var target = new FakePlaneTarget { Backend = 0 };
            using (LumoPlayer player = LumoPlayer.Open(clip.Path, autoplay: true))
            {
                var view = new LumoView(player, target);
                LumoFrameDriver.Add(view);
                LumoFrameDriver.Tick(1, 0.0);
                Check.Equal(1, view.Copies, "the first picture");
                player.Pause();
                for (int f = 2; f < 6; f++) LumoFrameDriver.Tick(f, 0.1);
                Check.Equal(1, view.Copies, "a paused player's picture is applied once");
                Check.True(target.Applies.Take(3).All(n => n == 1), "one upload per plane: " + string.Join(",", target.Applies));
                player.Play();
                LumoFrameDriver.Tick(6, 0.5);
                Check.Equal(2, view.Copies, "a new picture after playing on");
                Check.Equal(clip.FrameAt(0.5), view.CopiedFrame, "the picture at 0.5 s");
                Check.Bytes(clip.Plane(clip.FrameAt(0.5), 1), target.Planes[1].Texels, "U of the picture at 0.5 s");
            }
        }

        // ffmpeg's framemd5 of a corpus file: each picture's time and MD5.
        static Tuple<double, string>[] CorpusOracle(string name)
        {
            string corpus = Environment.GetEnvironmentVariable("LUMO_CORPUS_DIR");
            string path = Path.Combine(corpus ?? "", name);
            Check.True(File.Exists(path), "corpus file missing: " + path);
            return File.ReadAllLines(path).Where(l => !l.StartsWith("#"))
                .Select(l => l.Split(',').Select(f => f.Trim()).ToArray())
                .Select(f => Tuple.Create(double.Parse(f[2], CultureInfo.InvariantCulture) / 1000, f[5])).ToArray();
        }

        // Alpha on: a fourth texture holds the alpha plane, every picture as
        // ffmpeg's libvpx wrapper decodes it, whether the plug-in uploads it
        // (render events) or the view copies it for the engine's upload;
        // switched off, the view binds three planes again.
        [Test]
        public static void AnAlphaViewBindsFourPlanesAndSwitchesBack()
        {
            var oracle = CorpusOracle("ff_vp9_alpha_160x120.yuva.framemd5");
            string path = Path.Combine(Environment.GetEnvironmentVariable("LUMO_CORPUS_DIR"),
                "ff_vp9_alpha_160x120.webm");
            StandinGraphics.Install();
            foreach (int backend in new[] { LumoNative.BACKEND_D3D11, 0 })
            {
                string how = backend == 0 ? " (engine upload)" : " (render events)";
                var target = new FakePlaneTarget { Backend = backend };
                using (LumoPlayer player = LumoPlayer.Open(path, autoplay: true))
                using (MD5 md5 = MD5.Create())
                {
                    Check.True(player.HasAlpha, "the file declares alpha");
                    Check.True(!player.Alpha, "off when opened");
                    player.Alpha = true;
                    var view = new LumoView(player, target);
                    LumoFrameDriver.Add(view);
                    for (int frame = 1; frame <= 10; frame++)
                    {
                        Check.True(LumoFrameDriver.Tick(frame, 1.0 / 25), "tick");
                        target.RunEvents();
                        int n = backend == 0 ? view.CopiedFrame : view.Renderer.UploadedFrame;
                        Check.True(n >= 0, "a picture was shown" + how);
                        string hash = BitConverter.ToString(md5.ComputeHash(target.PictureWithAlpha()))
                            .Replace("-", "").ToLower();
                        Check.Equal(oracle[n].Item2, hash, "MD5 of Y, U, V, A of picture " + n + how);
                    }
                    Check.Equal(4, view.BoundPlanes, "four planes bound" + how);
                    string writable = backend == 0 ? " writable" : "";
                    Check.Equal(string.Join(",", new[] { "0:160x120", "1:80x60", "2:80x60", "3:160x120" }
                        .Select(s => s + writable)), string.Join(",", target.Created), "plane sizes" + how);
                    player.Alpha = false;
                    LumoFrameDriver.Tick(11, 1.0 / 25);
                    target.RunEvents();
                    Check.Equal(3, view.BoundPlanes, "three planes once alpha is off" + how);
                    Check.Equal(2, view.Bindings, "bound again for the change" + how);
                    LumoFrameDriver.Remove(view);
                    view.Dispose();
                    RenderTests.CheckNoErrors();
                }
            }
        }
    }
}
