using System;
using System.Collections.Generic;
using UnityEngine;

namespace Lumo
{
    // Runs LumoFrameDriver once per engine frame, before any other script's
    // Update, so that scripts see this frame's pictures and events; shuts
    // the library down when the application quits (in the editor: when play
    // mode ends) and when the scripting domain unloads (a recompile), so that
    // no native slot outlives the scripts that opened it. One hidden
    // instance per game.
    [DefaultExecutionOrder(-1000)]
    [AddComponentMenu("")]
    sealed class LumoVideoDriver : MonoBehaviour
    {
        static LumoVideoDriver instance;
        static bool hooked;
        static readonly List<LumoVideo> videos = new List<LumoVideo>();
        static LumoVideo[] walk = new LumoVideo[0];
        static int walkCount;
        static bool changed;

        internal static void EnsureRunning()
        {
            Hook();
            if (instance != null) return;
            var host = new GameObject("lumo2 driver");
            host.hideFlags = HideFlags.HideAndDontSave;
            DontDestroyOnLoad(host);
            instance = host.AddComponent<LumoVideoDriver>();
        }

        internal static void Register(LumoVideo video)
        {
            if (videos.Contains(video)) return;
            videos.Add(video);
            changed = true;
        }

        internal static void Unregister(LumoVideo video)
        {
            if (videos.Remove(video)) changed = true;
        }

        static void Hook()
        {
            if (hooked) return;
            hooked = true;
            Application.quitting += Quit;
            AppDomain.CurrentDomain.DomainUnload += DomainUnload;
            LumoFrameDriver.Failed = Report;
        }

        void Update()
        {
            if (changed)
            {
                if (walk.Length < videos.Count) walk = new LumoVideo[Math.Max(videos.Count, 2 * walk.Length)];
                Array.Clear(walk, 0, walk.Length);
                videos.CopyTo(walk);
                walkCount = videos.Count;
                changed = false;
            }
            // The tick is the frame's unscaled time; each player's rate
            // carries its video's speed and, for game time, the time scale.
            for (int i = 0; i < walkCount; i++)
            {
                LumoVideo video = walk[i];
                if (video == null) continue;
                try
                {
                    video.BeforeTick();
                }
                catch (Exception e)
                {
                    video.Fail(e);
                }
            }
            LumoFrameDriver.Tick(Time.frameCount, Time.unscaledDeltaTime);
        }

        static void Report(LumoView view, Exception e)
        {
            var video = view != null ? view.Listener as LumoVideo : null;
            if (video != null)
                video.Report(e);
            else
                Debug.LogError("lumo2: " + e.Message);
        }

        static void Quit()
        {
            LumoFrameDriver.Shutdown();
        }

        static void DomainUnload(object sender, EventArgs e)
        {
            LumoFrameDriver.Abandon();
        }

        void OnDestroy()
        {
            if (instance == this) instance = null;
        }
    }
}
