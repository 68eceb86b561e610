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

        sealed class Recorder
        {
            public readonly List<string> Events = new List<string>();
            public Recorder(LumoVideo v)
            {
                v.Prepared += s => Events.Add("prepared");
                v.Started += s => Events.Add("started");
                v.FrameReady += (s, f) => Events.Add("frame " + f);
                v.LoopPointReached += s => Events.Add("loop");
                v.SeekCompleted += s => Events.Add("seeked " + s.frame);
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
                Check.Equal(string.Join(", ", want), string.Join(", ", r.Events), "a file played to its end");
                r.Events.Clear();
                video.Seek(0.2);
                Check.Equal(LumoFeatures.AsyncSeek ? "" : "seeked 5", string.Join(", ", r.Events),
                    "a synchronous seek completes as it returns");
                engine.Frame(0.0);
                Check.Equal(LumoFeatures.AsyncSeek ? "seeked 5, frame 5" : "seeked 5, frame 5", string.Join(", ", r.Events),
                    "its picture is ready at the next frame");
                r.Events.Clear();
                video.loop = true;
                video.Play();
                for (int i = 0; i < 4 * n; i++) engine.Frame(0.01);
                Check.True(r.Events.Count(e => e == "loop") == 1 && r.Events.IndexOf("loop") < r.Events.LastIndexOf("frame 0"),
                    "a loop, then its first picture: " + string.Join(", ", r.Events));
                Scene.NoErrors(engine);
            }
        }

        [Test(Isolated = true)]
        public static void AnAsynchronousSeekCompletesWhenItsPictureIsShown()
        {
            Scene.RequireAsyncSeek();
            using (Engine engine = Scene.Start())
            {
                LumoVideo video = Scene.Quad("ff_vp8_160x120.webm", v => { v.sendFrameReadyEvents = true; v.playOnAwake = false; });
                var r = new Recorder(video);
                engine.Frame(0.0);
                video.Seek(0.4);
                for (int i = 0; i < 50 && !r.Events.Any(e => e.StartsWith("seeked")); i++) engine.Frame(0.0);
                int at = r.Events.FindIndex(e => e.StartsWith("seeked"));
                Check.True(at >= 0, "SeekCompleted came: " + string.Join(", ", r.Events));
                Check.Equal("seeked 10", r.Events[at], "with the target's picture");
                Check.Equal("frame 10", r.Events[at + 1], "shown in the same frame");
            }
        }

        [Test(Isolated = true)]
        public static void ThePlaybackSpeedMovesTheClock()
        {
            Scene.RequireRate();
            using (Engine engine = Scene.Start())
            {
                LumoVideo video = Scene.Quad("ff_vp8_160x120.webm", v => v.playbackSpeed = 2f);
                // The frame that opens the video does not tick it yet.
                engine.Frame(0.01);
                double start = video.time;
                for (int i = 0; i < 10; i++) engine.Frame(0.01);
                Check.Near(start + 0.2, video.time, 1e-6, "twice the frames' time");
                Time.timeScale = 0f;
                for (int i = 0; i < 10; i++) engine.Frame(0.01);
                Check.Near(start + 0.2, video.time, 1e-6, "the game paused: the video holds");
                Time.timeScale = 1f;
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
