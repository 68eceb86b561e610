// The safe wrapper: URIs, errors, transport and disposal, on real clips.
using System;
using System.IO;
using System.Linq;
using System.Runtime.InteropServices;
using Lumo;

namespace LumoTests
{
    static class WrapperTests
    {
        [Test]
        public static void UriBuilderEncodesEveryUnsafeByte()
        {
            var cases = new[]
            {
                new[] { "/srv/clips/a.webm", "file:///srv/clips/a.webm" },
                new[] { "/srv/my clips/a b.webm", "file:///srv/my%20clips/a%20b.webm" },
                new[] { "/srv/é.webm", "file:///srv/%C3%A9.webm" },
                new[] { "/srv/映像.webm", "file:///srv/%E6%98%A0%E5%83%8F.webm" },
                new[] { "/srv/\U0001F3AC.webm", "file:///srv/%F0%9F%8E%AC.webm" },
                new[] { "/srv/a%41.webm", "file:///srv/a%2541.webm" },
                new[] { "/srv/#?&+;=[]@!$'(),.webm", "file:///srv/%23%3F%26%2B%3B%3D%5B%5D%40%21%24%27%28%29%2C.webm" },
                new[] { "/srv/x-y_z~1.webm", "file:///srv/x-y_z~1.webm" },
            };
            foreach (var c in cases) Check.Equal(c[1], LumoUri.FromPath(c[0]), "URI of " + c[0]);
            var windows = new[]
            {
                new[] { @"C:\Videos\a b.webm", "file:///C:/Videos/a%20b.webm" },
                new[] { @"d:\Clips\é\x.webm", "file:///d:/Clips/%C3%A9/x.webm" },
                new[] { @"\\server\share\a b.webm", "file:////server/share/a%20b.webm" },
            };
            foreach (var c in windows)
                Check.Equal(c[1], LumoUri.FromAbsolutePath(c[0], true), "Windows URI of " + c[0]);
            Check.Equal("file:///srv/a%5Cb.webm", LumoUri.FromAbsolutePath(@"/srv/a\b.webm", false),
                "a POSIX backslash is part of the name");
            string relative = LumoUri.FromPath("a b.webm");
            Check.Equal(LumoUri.FromPath(Path.Combine(Directory.GetCurrentDirectory(), "a b.webm")), relative,
                "a relative path is taken from the current folder");
            Check.True(LumoUri.HasScheme("file:///x") && LumoUri.HasScheme("http://h/x"), "URIs have a scheme");
            Check.True(!LumoUri.HasScheme("/srv/a.webm") && !LumoUri.HasScheme("C:\\a.webm"), "paths have none");
            Check.Throws<ArgumentException>(() => LumoUri.FromPath(""), "an empty path");
        }

        [Test]
        public static void NamesWithSpacesAndNonAsciiOpenThroughTheUriBuilder()
        {
            Clip clip = Fixtures.Clip("vp8_ffmpeg");
            string dir = Fixtures.Scratch("odd names");
            string[] names =
            {
                "clip é.webm", "ça va – déjà vu.webm", "映像 クリップ.webm", "a%41 b.webm", "x #1 & [2].webm",
                "\U0001F3AC film.webm",
            };
            foreach (string name in names)
            {
                string path = Path.Combine(dir, name);
                File.Copy(clip.Path, path);
                using (LumoPlayer byPath = LumoPlayer.Open(path))
                using (LumoPlayer byUri = LumoPlayer.Open(LumoUri.FromPath(path)))
                {
                    Check.True(byPath.Source.Uri.StartsWith("file:///"), name + ": a path became a file URI");
                    Check.Equal(clip.Width, byPath.Width, name + " width");
                    Check.Equal(clip.Height, byUri.Height, name + " height");
                }
            }
            // The decoy proves '%' is escaped: unescaped, "a%41 b" would open "aA b".
            File.Copy(clip.Path, Path.Combine(dir, "aA b.webm"));
            File.Delete(Path.Combine(dir, "a%41 b.webm"));
            var e = Check.Throws<LumoException>(() => LumoPlayer.Open(Path.Combine(dir, "a%41 b.webm")),
                "a missing file whose decoded name exists");
            Check.Equal(LumoNative.ERR_SOURCE_OPEN_FAILED, e.Code, "missing file code");
        }

        [Test]
        public static void FailuresCarryTheCodeAndItsName()
        {
            string dir = Fixtures.Scratch("failures");
            string text = Path.Combine(dir, "notes.webm");
            File.WriteAllText(text, "This is a text file, not a WebM stream.\n");
            var cases = new[]
            {
                Tuple.Create("http://example.com/a.webm", LumoNative.ERR_SOURCE_BAD_URI, "ERR_SOURCE_BAD_URI",
                    "lumo_source_open_from_uri"),
                Tuple.Create("file://", LumoNative.ERR_SOURCE_BAD_URI, "ERR_SOURCE_BAD_URI",
                    "lumo_source_open_from_uri"),
                Tuple.Create(Path.Combine(dir, "absent.webm"), LumoNative.ERR_SOURCE_OPEN_FAILED,
                    "ERR_SOURCE_OPEN_FAILED", "lumo_source_open_from_uri"),
                Tuple.Create(text, LumoNative.ERR_PLAYER_SETUP, "ERR_PLAYER_SETUP", "lumo_player_open_advanced"),
            };
            foreach (var c in cases)
            {
                var e = Check.Throws<LumoException>(() => LumoPlayer.Open(c.Item1), c.Item1);
                Check.Equal(c.Item2, e.Code, c.Item1 + " code");
                Check.Equal(c.Item3, e.CodeName, c.Item1 + " name");
                Check.Equal(c.Item4, e.Function, c.Item1 + " function");
                Check.True(e.Message.Contains(c.Item3) && e.Message.Contains(c.Item2.ToString()),
                    "message names the code: " + e.Message);
                // A failed open leaves no source behind: slot 0 is free again.
                Check.True(!LumoNative.lumo_source_is_open(0), c.Item1 + ": a source was left open");
            }
            using (LumoPlayer player = LumoPlayer.Open(Fixtures.Clip("vp8_ffmpeg").Path))
            {
                Check.Equal(0, player.Source.Handle, "the source after the failures took slot 0");
                var e = Check.Throws<LumoException>(() => player.Seek(double.NaN), "seek to NaN");
                Check.Equal("ERR_PLAYER_TIME", e.CodeName, "seek to NaN");
                e = Check.Throws<LumoException>(() => player.NormalizedTime = double.PositiveInfinity, "seek to inf");
                Check.Equal(LumoNative.ERR_PLAYER_NORMALIZE, e.Code, "fraction seek to infinity");
            }
        }

        [Test]
        public static void TableSizesComeFromConfiguration()
        {
            Clip clip = Fixtures.Clip("vp8_ffmpeg");
            LumoLibrary.Configure(1, 2, 1);
            using (LumoPlayer first = LumoPlayer.Open(clip.Path))
            {
                var e = Check.Throws<LumoException>(() => LumoPlayer.Open(clip.Path), "second source in a table of 1");
                Check.Equal(LumoNative.ERR_SOURCE_TABLE_FULL, e.Code, "full source table");
                using (LumoPlayer second = LumoPlayer.Open(first.Source))
                {
                    Check.Equal(1, second.Handle, "second player on the shared source");
                    var refused = Check.Throws<LumoException>(() => first.Source.Dispose(),
                        "closing a source a player reads");
                    Check.Equal("ERR_SOURCE_REFUSED", refused.CodeName, "source close while read");
                }
                Check.True(first.IsOpen, "the first player survived");
            }
            Check.Throws<ArgumentOutOfRangeException>(() => LumoLibrary.Configure(0, 1, 1), "table of 0");
            Check.Throws<ArgumentOutOfRangeException>(() => LumoLibrary.Configure(1, 4097, 1), "table of 4097");
        }

        [Test]
        public static void DisposeClosesPlayerThenSourceAndFreesTheSlots()
        {
            Clip clip = Fixtures.Clip("vp9_mkvmerge");
            for (int round = 0; round < 2; round++)
            {
                LumoPlayer player = LumoPlayer.Open(clip.Path, autoplay: true);
                Check.Equal(0, player.Handle, "round " + round + " player slot");
                Check.Equal(0, player.Source.Handle, "round " + round + " source slot");
                Check.True(LumoNative.lumo_source_is_open(0) && LumoNative.lumo_player_is_open(0), "both open");
                player.Dispose();
                Check.True(!LumoNative.lumo_player_is_open(0), "round " + round + ": player left open");
                Check.True(!LumoNative.lumo_source_is_open(0), "round " + round + ": source left open");
                Check.True(!player.IsOpen && !player.Source.IsOpen, "wrapper reports closed");
                player.Dispose();
                Check.Throws<ObjectDisposedException>(() => player.Play(), "play after dispose");
            }
        }

        [Test]
        public static void AWrapperThatOutlivesACloseLeavesTheNewRecordAlone()
        {
            Clip clip = Fixtures.Clip("vp8_ffmpeg");
            LumoPlayer old = LumoPlayer.Open(clip.Path);
            LumoLibrary.Close();
            using (LumoPlayer current = LumoPlayer.Open(clip.Path))
            {
                Check.Equal(old.Handle, current.Handle, "the new player took the old slot");
                Check.True(!old.IsOpen, "the old wrapper knows it is gone");
                Check.Throws<ObjectDisposedException>(() => { var t = old.Time; }, "reading the old player");
                old.Dispose();
                Check.True(current.IsOpen && current.Source.IsOpen, "disposing the old wrapper closed the new one");
            }
        }

        [Test]
        public static void PlaysToTheEndWithUpdateSteps()
        {
            foreach (string name in Fixtures.ClipNames)
            {
                Clip clip = Fixtures.Clip(name);
                StandinGraphics.Install();
                using (LumoPlayer player = LumoPlayer.Open(clip.Path, autoplay: true))
                using (LumoRenderer renderer = LumoRenderer.Open(player))
                {
                    FakeTexture[] planes = RenderTests.BindPlanes(player, renderer);
                    Check.Near(clip.Duration, player.Length, 0.0015, name + " length");
                    Check.Equal(clip.Width, player.Width, name + " width");
                    Check.Equal(clip.Height, player.Height, name + " height");
                    Check.Equal(LumoNative.PIXEL_FORMAT_I420, player.PixelFormat, name + " pixel format");
                    Check.Equal(LumoPlayerState.Playing, player.State, name + " state after autoplay");
                    Check.Equal(0, renderer.Frame, name + " autoplay shows the first picture");
                    const double dt = 1.0 / 60;
                    double clock = 0;
                    int steps = 0;
                    while (player.State == LumoPlayerState.Playing)
                    {
                        Check.True(++steps < 1000, name + ": never ended");
                        Check.Equal(LumoNative.OK, LumoLibrary.Update(dt), name + " update");
                        clock = Math.Min(clock + dt, player.Length);
                        Check.Near(clock, player.Time, 1e-9, name + " clock at step " + steps);
                        int frame = clip.FrameAt(player.Time);
                        Check.Equal(frame, renderer.Frame, name + " picture at " + player.Time);
                        RenderTests.RunOnRenderThread(renderer.EventId);
                        Check.Equal(frame, renderer.UploadedFrame, name + " uploaded at " + player.Time);
                        for (int p = 0; p < 3; p++)
                            Check.Bytes(clip.Plane(frame, p), planes[p].Texels, name + " plane " + p + " of " + frame);
                    }
                    RenderTests.CheckNoErrors();
                    Check.Equal(LumoPlayerState.Ended, player.State, name + " final state");
                    Check.Equal(player.Length, player.Time, name + " the clock stops at the length");
                    Check.Equal(clip.FrameCount - 1, renderer.Frame, name + " shows the last picture");
                    Check.Near(1.0, player.NormalizedTime, 1e-12, name + " normalized time at the end");
                    LumoLibrary.Update(dt);
                    Check.Equal(player.Length, player.Time, name + " an ended player stays put");
                }
                LumoNative.UnityPluginUnload();
            }
        }

        [Test]
        public static void SeekLoopPauseAndStop()
        {
            Clip clip = Fixtures.Clip("vp8_ffmpeg");
            StandinGraphics.Install();
            using (LumoPlayer player = LumoPlayer.Open(clip.Path))
            using (LumoRenderer renderer = LumoRenderer.Open(player))
            {
                Check.Equal(LumoPlayerState.Stopped, player.State, "opened without autoplay");
                Check.True(!player.Pause(), "pause on a stopped player is a notice");
                foreach (double t in new[] { 0.5, 0.2, 0.84, 0.0, 0.61 })
                {
                    player.Time = t;
                    Check.Equal(t, player.Time, "clock after a seek to " + t);
                    Check.Equal(clip.FrameAt(t), renderer.Frame, "picture after a seek to " + t);
                    Check.Equal(LumoPlayerState.Stopped, player.State, "a seek keeps the state");
                }
                Check.True(player.Play(), "play");
                Check.True(!player.Play(), "a second play is a notice");
                LumoLibrary.Update(0.1);
                Check.Near(0.71, player.Time, 1e-9, "played on from the seek");
                Check.True(player.Pause(), "pause");
                LumoLibrary.Update(0.5);
                Check.Near(0.71, player.Time, 1e-9, "a paused clock stands");

                player.Loop = true;
                Check.True(player.Loop, "loop reads back");
                player.Play();
                LumoLibrary.Update(player.Length);   // one full length later: same place
                Check.Equal(LumoPlayerState.Playing, player.State, "a looping player keeps playing");
                Check.Near(0.71, player.Time, 1e-9, "the clock wrapped around");
                Check.Equal(clip.FrameAt(player.Time), renderer.Frame, "picture after the wrap");

                player.Stop();
                Check.Equal(LumoPlayerState.Stopped, player.State, "stopped");
                Check.Equal(0.0, player.Time, "stop rewinds the clock");
                Check.Equal(-1, renderer.Frame, "stop empties the picture");
                Check.True(player.Loop, "loop survives a stop");
            }
        }

        // The settings through the wrapper: alpha refused with its code on a
        // file without it, conversion making a 4:4:4 file show pictures, and
        // the colour queries of a BT.709 file.
        [Test]
        public static void SettingsAndColourQueries()
        {
            string corpus = Environment.GetEnvironmentVariable("LUMO_CORPUS_DIR") ?? "";
            Clip clip = Fixtures.Clip("vp8_ffmpeg");
            using (LumoPlayer player = LumoPlayer.Open(clip.Path))
            {
                Check.True(!player.HasAlpha, "no alpha");
                var e = Check.Throws<LumoException>(() => player.Alpha = true, "alpha on a file without it");
                Check.Equal(LumoNative.ERR_PLAYER_NO_ALPHA, e.Code, "its code");
                Check.Equal("ERR_PLAYER_NO_ALPHA", e.CodeName, "its name");
                Check.True(!player.Alpha, "still off");
                Check.Equal(2, player.ColorMatrix, "VP8 says nothing of its matrix");
                Check.True(!player.FullRange, "studio range");
            }
            using (LumoPlayer player = LumoPlayer.Open(Path.Combine(corpus, "ff_vp9_yuv444p.webm")))
            {
                player.Seek(0.1);
                Check.Equal(0, player.BufferWidth(3), "no alpha plane");
                Check.True(player.Convert == false, "conversion off when opened");
                player.Convert = true;
                Check.Equal(LumoNative.PIXEL_FORMAT_I420, player.PixelFormat, "still I420");
                Check.Equal(32, player.BufferWidth(1), "a converted picture, chroma halved");
            }
            using (LumoPlayer player = LumoPlayer.Open(Path.Combine(corpus, "ff_vp9_bt709.webm")))
            {
                player.Seek(0.1);
                Check.Equal(1, player.ColorMatrix, "BT.709");
            }
        }

        [Test]
        public static void CopyPlaneFillsCallerMemoryAtItsPitch()
        {
            Clip clip = Fixtures.Clip("vp8_ffmpeg");
            using (LumoPlayer player = LumoPlayer.Open(clip.Path))
            {
                int w = clip.ChromaWidth, h = clip.ChromaHeight, pitch = w + 5;
                IntPtr memory = Marshal.AllocHGlobal(pitch * h);
                try
                {
                    Check.Equal(-1, player.CopyPlane(1, memory, pitch, pitch * h), "no picture before playing");
                    player.Seek(0.5);
                    int n = clip.FrameAt(0.5);
                    Check.Equal(n, player.CopyPlane(1, memory, pitch, pitch * (h - 1) + w), "frame number");
                    var rows = new byte[w * h];
                    for (int y = 0; y < h; y++) Marshal.Copy(IntPtr.Add(memory, y * pitch), rows, y * w, w);
                    Check.Bytes(clip.Plane(n, 1), rows, "U plane at a padded pitch");
                    var e = Check.Throws<LumoException>(
                        () => player.CopyPlane(1, memory, pitch, pitch * (h - 1) + w - 1), "one byte short");
                    Check.Equal("ERR_PLAYER_BUFFER", e.CodeName, "code name");
                    Check.Throws<LumoException>(() => player.CopyPlane(3, memory, pitch, pitch * h), "plane 3");
                }
                finally
                {
                    Marshal.FreeHGlobal(memory);
                }
            }
        }

        [Test]
        public static void TheBindingChecksTheLibraryVersion()
        {
            Check.Equal(LumoNative.BindingVersion, LumoNative.lumo_version(), "this library's version");
            LumoLibrary.CheckVersion();
            var e = Check.Throws<LumoVersionException>(() => LumoLibrary.CheckVersion(100, 200), "mismatch");
            Check.True(e.Message.Contains("0.1.0") && e.Message.Contains("0.2.0"),
                "the message names both versions: " + e.Message);
            Check.Equal(100, e.NativeVersion, "native version");
            var old = Check.Throws<LumoVersionException>(() => LumoLibrary.CheckVersion(-1, 200), "no lumo_version");
            Check.True(old.Message.Contains("older than"), "a library without lumo_version: " + old.Message);
            LumoLibrary.CheckVersion(200, 200);
        }

        [Test]
        public static void DecodeAheadShowsTheSamePictures()
        {
            Clip clip = Fixtures.Clip("vp8_ffmpeg");
            StandinGraphics.Install();
            using (LumoPlayer plain = LumoPlayer.Open(clip.Path))
            using (LumoPlayer ahead = LumoPlayer.Open(plain.Source))
            using (LumoRenderer plainRenderer = LumoRenderer.Open(plain))
            using (LumoRenderer aheadRenderer = LumoRenderer.Open(ahead))
            {
                Check.Equal(0, ahead.DecodeAhead, "off when a player opens");
                Check.Equal(1, ahead.DecodeThreads, "one thread when a player opens");
                ahead.DecodeThreads = 2;
                ahead.DecodeAhead = 3;
                var e = Check.Throws<LumoException>(() => ahead.DecodeAhead = 65, "65 pictures ahead");
                Check.Equal("ERR_PLAYER_VALUE", e.CodeName, "decode-ahead out of range");
                e = Check.Throws<LumoException>(() => ahead.DecodeThreads = 0, "0 threads");
                Check.Equal(LumoNative.ERR_PLAYER_VALUE, e.Code, "threads out of range");
                Check.Equal(3, ahead.DecodeAhead, "a refused value changes nothing");
                plain.Play();
                ahead.Play();
                for (int i = 0; i < 40; i++)
                {
                    LumoLibrary.Update(0.021);
                    Check.Equal(plainRenderer.Frame, aheadRenderer.Frame, "the same picture after tick " + i);
                    Check.Equal(clip.FrameAt(ahead.Time), aheadRenderer.Frame, "the picture due after tick " + i);
                }
                Check.True(ahead.DecodeWaits >= 0, "waits are counted");
            }
        }

        [Test]
        public static void AsyncSeekShowsTheSamePictures()
        {
            Clip clip = Fixtures.Clip("vp9_mkvmerge");
            StandinGraphics.Install();
            using (LumoPlayer plain = LumoPlayer.Open(clip.Path))
            using (LumoPlayer async = LumoPlayer.Open(plain.Source))
            using (LumoRenderer plainRenderer = LumoRenderer.Open(plain))
            using (LumoRenderer asyncRenderer = LumoRenderer.Open(async))
            {
                Check.True(!async.AsyncSeek, "off when a player opens");
                async.FastSeek = true;
                async.DecodeAhead = 3;
                async.AsyncSeek = true;
                Check.True(async.AsyncSeek && !plain.AsyncSeek, "set on one player only");
                foreach (double t in new[] { 0.9, 0.3, 0.95, 0.0, 0.52 })
                {
                    plain.Time = t;
                    async.Time = t;
                    Check.Equal(t, async.Time, "the clock answers the target at once");
                    while (async.IsSeeking) System.Threading.Thread.Sleep(1);
                    Check.Equal(clip.FrameAt(t), asyncRenderer.Frame, "picture after an async seek to " + t);
                    Check.Equal(plainRenderer.Frame, asyncRenderer.Frame, "the same picture at " + t);
                }
                Check.True(!plain.IsSeeking, "a player without it never seeks in the background");
            }
        }

        [Test]
        public static void FastSeekShowsTheSamePictures()
        {
            Clip clip = Fixtures.Clip("vp9_mkvmerge");
            StandinGraphics.Install();
            using (LumoPlayer plain = LumoPlayer.Open(clip.Path))
            using (LumoPlayer fast = LumoPlayer.Open(plain.Source))
            using (LumoRenderer plainRenderer = LumoRenderer.Open(plain))
            using (LumoRenderer fastRenderer = LumoRenderer.Open(fast))
            {
                Check.True(!fast.FastSeek, "off when a player opens");
                fast.FastSeek = true;
                Check.True(fast.FastSeek && !plain.FastSeek, "set on one player only");
                foreach (double t in new[] { 0.9, 0.3, 0.95, 0.0, 0.52 })
                {
                    plain.Time = t;
                    fast.Time = t;
                    Check.Equal(clip.FrameAt(t), fastRenderer.Frame, "picture after a fast seek to " + t);
                    Check.Equal(plainRenderer.Frame, fastRenderer.Frame, "the same picture at " + t);
                }
            }
        }
    }
}
