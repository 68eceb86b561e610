// The component's life in the engine: disabled, it stops picture and sound
// together; destroyed mid-play, it frees what it made and gives the quad
// its material back; a domain unload closes every native slot; one
// failing video does not stop the others; events come in order with the
// right frames; no frame allocates once warmed up, with 16 videos.
using System;
using System.Collections.Generic;
using System.Linq;
using Lumo;
using UnityEngine;
using UnityEngine.Rendering;
using UnityStandin;

namespace LumoTests
{
    static class LifecycleScenes
    {
        [Test(Isolated = true)]
        public static void DisableEnableAndDestroyMidPlay()
        {
            using (Engine engine = Scene.Start())
            {
                var own = new Material(Shader.Find("Lumo/YUV") ?? engine.Project.At("LumoYUV.shader"));
                LumoVideo video = Scene.Quad("a_opus_stereo_48k.webm");
                var renderer = video.GetComponent<Renderer>();
                renderer.sharedMaterial = own;
                for (int i = 0; i < 10; i++) engine.Frame(0.02);
                engine.Flush();
                double before = video.time;
                long uploadsBefore = Engine.PluginUploads(video.PlaneTexture(0));
                AudioSource source = video.GetComponent<AudioSource>();
                Check.True(source != null && source.isPlaying, "the sound has an AudioSource");
                video.enabled = false;
                for (int i = 0; i < 10; i++) engine.Frame(0.02);
                engine.Flush();
                Check.Near(before, video.time, 1e-9, "disabled: the clock stands");
                Check.Equal(LumoPlayerState.Paused, video.Player.State, "disabled: paused");
                Check.Equal(uploadsBefore, Engine.PluginUploads(video.PlaneTexture(0)), "disabled: no uploads");
                video.enabled = true;
                for (int i = 0; i < 10; i++) engine.Frame(0.02);
                Check.Near(before + 0.2, video.time, 1e-6, "enabled again: on from where it stood");
                Check.True(video.isPlaying, "playing again");
                LumoPlayer player = video.Player;
                UnityEngine.Object.Destroy(video);
                engine.Frame(0.02);
                engine.Flush();
                Check.True(!player.IsOpen, "destroyed: the player is closed");
                Check.True(renderer.sharedMaterial == own, "the quad has its own material back");
                Check.True(own, "which was not destroyed");
                Check.Equal(1, engine.LiveMaterials, "the component's material is gone");
                Check.Equal(0, engine.LiveTextures, "and its textures");
                Check.True(video.gameObject.GetComponent<AudioSource>() == null, "and the AudioSource it added");
                Scene.NoErrors(engine);
            }
        }

        // A recompile in play mode unloads the scripts' domain while the
        // engine, and the plug-in, go on: the package closes its native
        // slots then, so that the next domain finds the library closed.
        [Test]
        public static void ADomainUnloadClosesTheLibrary()
        {
            AppDomain domain = AppDomain.CreateDomain("scripts", null, AppDomain.CurrentDomain.SetupInformation);
            var call = (IsolatedCall)domain.CreateInstanceAndUnwrap(typeof(IsolatedCall).Assembly.FullName,
                typeof(IsolatedCall).FullName);
            try
            {
                string outcome = call.Enter(typeof(LifecycleScenes).AssemblyQualifiedName, "PlayThreeAndLeaveRunning");
                Check.True(outcome == null, "the scene: " + outcome);
                Check.True(LumoNative.lumo_is_open(), "the library is open while the scripts live");
                AppDomain.Unload(domain);
                domain = null;
                Check.True(!LumoNative.lumo_is_open(), "closed when the scripts' domain unloads");
                Check.Equal(LumoNative.ERR_PLAYER_HANDLE, LumoNative.lumo_player_state(0), "no player left");
            }
            finally
            {
                if (domain != null) AppDomain.Unload(domain);
                LumoNative.UnityPluginUnload();
            }
        }

        // Run inside the domain that is unloaded, without the resets around a
        // test: the engine is suspended, not quit.
        public static void PlayThreeAndLeaveRunning()
        {
            Engine engine = Scene.Start();
            for (int i = 0; i < 3; i++) Scene.Quad("ff_vp8_160x120.webm");
            for (int i = 0; i < 5; i++) engine.Frame(0.04);
            engine.Flush();
            Check.True(LumoNative.lumo_player_state(2) == LumoNative.PLAYER_PLAYING, "three players play");
            engine.Suspend();
        }

        // A full renderer table: the second video fails at every frame;
        // it is said once, and the first plays on. Setters check once.
        [Test(Isolated = true)]
        public static void OneFailingVideoIsReportedOnceAndStopsNoOther()
        {
            LumoLibrary.Configure(8, 8, 1);
            using (Engine engine = Scene.Start())
            {
                LumoVideo a = Scene.Quad("ff_vp8_160x120.webm");
                engine.Frame(0.04);
                LumoVideo b = Scene.Quad("ff_vp9_160x120.webm");
                var errors = new List<int>();
                b.ErrorReceived += (v, code, message) => errors.Add(code);
                for (int i = 0; i < 20; i++) engine.Frame(0.04);
                engine.Flush();
                Check.Equal(1, engine.LogsOf(LogType.Error).Count, "one error for the failing video");
                Check.Equal("" + LumoNative.ERR_RENDERER_TABLE_FULL, string.Join(",", errors), "ErrorReceived once");
                Check.True(a.frame >= 19, "the other video played on: frame " + a.frame);
                Check.Throws<ArgumentOutOfRangeException>(() => a.decodeAhead = 65, "decodeAhead 65");
                Check.Throws<ArgumentOutOfRangeException>(() => a.decodeThreads = -1, "decodeThreads -1");
                Check.Throws<ArgumentOutOfRangeException>(() => a.playbackSpeed = 0f, "playbackSpeed 0");
                Check.Equal(3, a.decodeAhead, "a refused value leaves the setting");
                for (int i = 0; i < 5; i++) engine.Frame(0.04);
                Check.Equal(1, engine.LogsOf(LogType.Error).Count, "nothing more is logged");
            }
        }

        // The events as they come, each with the engine frame it came in.
        sealed class Recorder
        {
            readonly List<string> events = new List<string>();
            readonly List<int> frames = new List<int>();

            public Recorder(LumoVideo v)
            {
                v.Prepared += s => Add("prepared");
                v.Started += s => Add("started");
                v.FrameReady += (s, f) => Add("frame " + f);
                v.LoopPointReached += s => Add("loop");
                v.SeekCompleted += s => Add("seeked " + s.frame);
            }

            public List<string> Events { get { return events; } }
            public string All { get { return string.Join(", ", events); } }
            public bool Seeked { get { return events.Any(e => e.StartsWith("seeked")); } }
            public void Clear() { events.Clear(); frames.Clear(); }

            // The events of the frame the first SeekCompleted came in.
            public string FrameOfTheSeek
            {
                get
                {
                    int at = events.FindIndex(e => e.StartsWith("seeked"));
                    return at < 0 ? "" : string.Join(", ", events.Where((e, i) => frames[i] == frames[at]));
                }
            }

            void Add(string e)
            {
                events.Add(e);
                frames.Add(Time.frameCount);
            }
        }

        [Test(Isolated = true)]
        public static void EventsComeInOrderWithTheirFrames()
        {
            string[] oracle = Scene.Md5s("ff_vp8_160x120.webm");
            int n = oracle.Length;
            using (Engine engine = Scene.Start())
            {
                LumoVideo video = Scene.Quad("ff_vp8_160x120.webm", v => v.sendFrameReadyEvents = true);
                var r = new Recorder(video);
                for (int i = 0; i < 4 * n + 20; i++) engine.Frame(0.01);
                var want = new List<string> { "prepared", "started" };
                want.AddRange(Enumerable.Range(0, n).Select(f => "frame " + f));
                want.Add("loop");
                Check.Equal(string.Join(", ", want), r.All, "a file played to its end");
                // Asynchronous (the component's default): the call returns at
                // once, and the event comes with the frame that shows the
                // picture.
                r.Clear();
                video.Seek(0.2);
                Check.Equal("", r.All, "an asynchronous seek: nothing as the call returns");
                Scene.FramesUntil(engine, () => r.Seeked, "SeekCompleted");
                Check.Equal("seeked 5, frame 5", r.All, "its picture, in the frame that shows it");
                Check.Equal(r.All, r.FrameOfTheSeek, "all in that frame");
                engine.Flush();
                Check.Equal(oracle[5], Scene.ShownMd5(video), "the picture on show");
                // Inside the call without.
                r.Clear();
                video.asyncSeek = false;
                video.Seek(0.3);
                Check.Equal("seeked 7", r.All, "a synchronous seek completes as it returns");
                engine.Frame(0.0);
                Check.Equal("seeked 7, frame 7", r.All, "its picture is handed over at the next frame");
                video.asyncSeek = true;
                r.Clear();
                video.loop = true;
                video.Play();
                for (int i = 0; i < 4 * n; i++) engine.Frame(0.01);
                Check.True(r.Events.Count(e => e == "loop") == 1 && r.Events.IndexOf("loop") < r.Events.LastIndexOf("frame 0"),
                    "a loop, then its first picture: " + r.All);
                Scene.NoErrors(engine);
            }
        }

        // While the workers decode a seek's picture, the video shows the old
        // one (never a blank one) and its time is the target; SeekCompleted
        // comes in the frame whose upload takes the new picture to the
        // textures, with its frame number; only the last of seeks made in
        // a row completes; a playing clock waits at the target. On the
        // plug-in's upload and on the engine's.
        [Test(Isolated = true)]
        public static void AnAsynchronousSeekCompletesWhenItsPictureIsShown()
        {
            string[] oracle = Scene.Md5s("ff_vp8_160x120.webm");
            foreach (var device in new[] { GraphicsDeviceType.Direct3D11, GraphicsDeviceType.Vulkan })
            using (Engine engine = Scene.Start(device))
            {
                string what = device + ": ";
                LumoVideo video = Scene.Quad("ff_vp8_160x120.webm", v =>
                {
                    v.sendFrameReadyEvents = true;
                    v.playOnAwake = false;
                });
                var r = new Recorder(video);
                engine.Frame(0.0);
                video.Seek(0.0);
                Scene.FramesUntil(engine, () => r.Seeked, what + "the first picture");
                // Prepared once its textures exist, which may be before the
                // first picture is there.
                Check.Equal("prepared", r.Events[0], what + "first");
                Check.True(r.FrameOfTheSeek.EndsWith("seeked 0, frame 0"), what + "the first picture: " + r.All);
                Func<long> uploads = () => device == GraphicsDeviceType.Direct3D11
                    ? Engine.PluginUploads(video.PlaneTexture(0)) : video.PlaneTexture(0).Applies;
                foreach (var seek in new[] { new[] { 0.4 }, new[] { 0.6, 0.8 } })
                {
                    string step = what + "seek to " + string.Join(" then ", seek) + ": ";
                    engine.Flush();
                    long before = video.frame, uploaded = uploads();
                    r.Clear();
                    foreach (double t in seek) video.Seek(t);
                    double target = seek[seek.Length - 1];
                    long want = (long)Math.Round(target * 25);
                    // An earlier seek the workers finished before the next
                    // call came is taken by that call, and may show.
                    var earlier = seek.Take(seek.Length - 1).Select(t => (long)Math.Round(t * 25)).ToList();
                    long shown = before;
                    // As the calls return, and after each frame until the
                    // event: the old picture (the textures get an earlier
                    // target's only with a frame).
                    Action<bool> inFlight = framed =>
                    {
                        if (r.Seeked) return;
                        engine.Flush();
                        long held = video.frame;
                        Check.True(held == before || earlier.Contains(held),
                            step + "the old picture while it is decoded, not " + held);
                        Check.Near(target, video.time, 1e-9, step + "time answers the target");
                        if (framed) shown = held;
                        Check.Equal(oracle[shown], Scene.ShownMd5(video), step + "the textures hold it");
                        Check.Equal(uploaded + (shown == before ? 0 : 1), uploads(), step + "nothing else uploaded");
                    };
                    inFlight(false);
                    int waited = Scene.FramesUntil(engine, () => r.Seeked, step + "SeekCompleted", 0.0,
                        () => inFlight(true));
                    Check.Equal("seeked " + want + ", frame " + want, r.FrameOfTheSeek, step + "the frame of the event");
                    Check.Equal("seeked " + want, string.Join(",", r.Events.Where(e => e.StartsWith("seeked"))),
                        step + "one event for the seeks");
                    engine.Flush();
                    Check.Equal(oracle[want], Scene.ShownMd5(video), step + "the picture on show");
                    Check.Equal(uploaded + (shown == before ? 1 : 2), uploads(), step + "one upload");
                    Console.WriteLine("     " + step + "completed after " + waited + " frames" +
                                      (shown != before ? ", the first seek's picture shown on the way" : ""));
                }
                // Two steps in a row, the first not yet shown: two frames on.
                r.Clear();
                video.StepForward();
                video.StepForward();
                Scene.FramesUntil(engine, () => r.Seeked, what + "two steps");
                Check.Equal("seeked 22, frame 22", r.FrameOfTheSeek, what + "two steps");
                // Playing: the clock waits at the target until the picture
                // is there, then runs on from it.
                video.Play();
                for (int i = 0; i < 5; i++) engine.Frame(0.01);
                r.Clear();
                video.Seek(0.2);
                Scene.FramesUntil(engine, () => r.Seeked, what + "a seek while playing", 0.01, () =>
                {
                    if (!r.Seeked) Check.Near(0.2, video.time, 1e-9, what + "the clock waits at the target");
                });
                // Taken by the frame's tick, the clock ran on with its dt;
                // taken by the render after it (the workers finished in
                // between), it runs on from the next tick.
                double atEvent = video.time;
                Check.True(Math.Abs(atEvent - 0.21) < 1e-6 || Math.Abs(atEvent - 0.2) < 1e-6,
                    what + "the clock in the frame that takes the picture: " + atEvent);
                Check.Equal("seeked 5, frame 5", r.FrameOfTheSeek, what + "a seek while playing");
                for (int i = 0; i < 10; i++) engine.Frame(0.01);
                Check.Near(atEvent + 0.1, video.time, 1e-6, what + "playing on");
                Scene.NoErrors(engine);
            }
        }

        // Each video's clock moves by the frame's unscaled time times its
        // speed, and, for game time, times the time scale: a scale of 0
        // holds those (they still count as playing) and they go on from
        // where they stood; below the library's slowest rate (1/16) a video
        // plays at that rate.
        [Test(Isolated = true)]
        public static void ThePlaybackSpeedMovesTheClock()
        {
            using (Engine engine = Scene.Start())
            {
                var rows = new[]
                {
                    new { Speed = 2f, Source = LumoTimeSource.GameTime },
                    new { Speed = 1f, Source = LumoTimeSource.UnscaledGameTime },
                    new { Speed = 0.5f, Source = LumoTimeSource.GameTime },
                };
                LumoVideo[] videos = rows.Select(row => Scene.Quad("ff_vp8_160x120.webm", v =>
                {
                    v.playbackSpeed = row.Speed;
                    v.timeSource = row.Source;
                    v.audioOutput = LumoAudioOutput.None;
                })).ToArray();
                // The frame that opens the videos does not tick them yet.
                engine.Frame(0.01);
                foreach (float scale in new[] { 1f, 0.5f, 0f, 0.05f, 1f })
                {
                    Time.timeScale = scale;
                    double[] start = videos.Select(v => v.time).ToArray();
                    for (int i = 0; i < 10; i++) engine.Frame(0.01);
                    for (int k = 0; k < rows.Length; k++)
                    {
                        double rate = rows[k].Speed * (rows[k].Source == LumoTimeSource.GameTime ? scale : 1f);
                        if (rate > 0) rate = Math.Max(rate, 0.0625);
                        string what = "speed " + rows[k].Speed + ", " + rows[k].Source + ", time scale " + scale;
                        Check.Near(start[k] + 0.1 * rate, videos[k].time, 1e-6, what + ": the clock");
                        Check.True(videos[k].isPlaying, what + ": playing");
                        Check.Equal(rate > 0, videos[k].Player.IsPlaying, what + ": the player plays");
                    }
                }
                Scene.NoErrors(engine);
            }
        }

        // 16 videos on both uploads, sound on, one in the RGB output: after
        // warming up, a frame's script messages allocate nothing on the main
        // thread, and the filters nothing on the audio thread.
        [Test(Isolated = true)]
        public static void SixteenVideosAllocateNothingPerFrame()
        {
            foreach (var device in new[] { GraphicsDeviceType.Direct3D11, GraphicsDeviceType.Vulkan })
            {
                using (Engine engine = Scene.Start(device))
                {
                    string[] files = { "ff_vp8_160x120.webm", "ff_vp9_160x120.webm", "a_opus_stereo_48k.webm",
                                       "ff_vp9_alpha_160x120.webm" };
                    var videos = Enumerable.Range(0, 16).Select(i => Scene.Quad(files[i % 4], v =>
                    {
                        v.loop = true;
                        v.sendFrameReadyEvents = true;
                        if (i == 5) v.renderMode = LumoRenderMode.RenderTexture;
                    })).ToArray();
                    long frames = 0;
                    foreach (LumoVideo v in videos) v.FrameReady += (s, f) => frames++;
                    for (int i = 0; i < 120; i++) engine.Frame(1.0 / 60);
                    engine.Flush();
                    engine.Audio.ResetAllocations();
                    long main = 0;
                    for (int i = 0; i < 240; i++)
                    {
                        engine.Frame(1.0 / 60);
                        main += engine.FrameAllocations;
                    }
                    engine.Flush();
                    Console.WriteLine("     " + device + ": " + main + " bytes on the main thread in 240 frames, " +
                                      engine.Audio.Allocations + " on the audio thread; " + frames + " pictures");
                    Check.Equal(0L, main, device + ": bytes allocated by 240 frames");
                    Check.Equal(0L, engine.Audio.Allocations, device + ": bytes allocated by the filters");
                    Check.True(frames > 16 * 40, device + ": the videos played (" + frames + " pictures)");
                    Scene.NoErrors(engine);
                }
            }
        }
    }
}
