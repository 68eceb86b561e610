// Render events issued from C# the way the engine runs them: through the
// function pointer from GetRenderEventFunc, on a thread of their own.
using System;
using System.Runtime.InteropServices;
using System.Threading;
using Lumo;

namespace LumoTests
{
    static class RenderTests
    {
        [UnmanagedFunctionPointer(CallingConvention.Cdecl)]
        delegate void RenderEvent(int eventId);

        internal static void RunOnRenderThread(params int[] ids)
        {
            var fn = (RenderEvent)Marshal.GetDelegateForFunctionPointer(LumoRenderer.EventFunction,
                typeof(RenderEvent));
            Exception failure = null;
            var thread = new Thread(() =>
            {
                try
                {
                    foreach (int id in ids) fn(id);
                }
                catch (Exception e)
                {
                    failure = e;
                }
            });
            thread.Start();
            thread.Join();
            if (failure != null) throw new CheckFailed("render thread: " + failure.Message);
        }

        internal static FakeTexture[] BindPlanes(LumoPlayer player, LumoRenderer renderer)
        {
            var planes = new FakeTexture[3];
            for (int p = 0; p < 3; p++)
            {
                planes[p] = StandinGraphics.Texture(player.BufferWidth(p), player.BufferHeight(p));
                renderer.Bind(p, planes[p].Ptr, planes[p].Width, planes[p].Height);
            }
            return planes;
        }

        internal static void CheckNoErrors()
        {
            if (StandinGraphics.Errors.Count > 0) throw new CheckFailed(string.Join("; ", StandinGraphics.Errors));
        }

        static int Uploads(FakeTexture[] planes)
        {
            return planes[0].Uploads + planes[1].Uploads + planes[2].Uploads;
        }

        [Test]
        public static void AnEventUploadsThePictureFfmpegDecodes()
        {
            foreach (string name in Fixtures.ClipNames)
            {
                Clip clip = Fixtures.Clip(name);
                StandinGraphics.Install();
                Check.True(LumoRenderer.IsSupported, "the stand-in device makes renderers available");
                using (LumoPlayer player = LumoPlayer.Open(clip.Path))
                using (LumoRenderer renderer = LumoRenderer.Open(player))
                {
                    Check.Equal(clip.ChromaWidth, player.BufferWidth(1), name + " chroma width");
                    Check.Equal(clip.ChromaHeight, player.BufferHeight(2), name + " chroma height");
                    FakeTexture[] planes = BindPlanes(player, renderer);
                    foreach (double t in new[] { 0.0, 0.5, 0.3 })
                    {
                        player.Seek(t);
                        int frame = clip.FrameAt(t);
                        Check.Equal(frame, renderer.Frame, name + " frame at " + t);
                        RunOnRenderThread(renderer.EventId);
                        CheckNoErrors();
                        Check.Equal(frame, renderer.UploadedFrame, name + " uploaded frame at " + t);
                        for (int p = 0; p < 3; p++)
                        {
                            Check.Bytes(clip.Plane(frame, p), planes[p].Texels,
                                name + " plane " + p + " of picture " + frame);
                            Check.Equal((uint)planes[p].Width, planes[p].LastRowPitch, name + " row pitch");
                        }
                    }
                }
                LumoNative.UnityPluginUnload();
                Check.Equal(0, StandinGraphics.ContextRefs, name + ": unload released the device context");
            }
        }

        // The engine's render thread runs events while the main thread ticks
        // and seeks: every upload must show one whole picture, never planes of
        // two different ones.
        [Test]
        public static void EventsOnARenderThreadDuringPlaybackShowWholePictures()
        {
            Clip clip = Fixtures.Clip("vp9_mkvmerge");
            // Pictures by their three planes together (some differ in chroma only).
            var pictures = new System.Collections.Generic.Dictionary<string, int>();
            for (int n = 0; n < clip.FrameCount; n++) pictures[Key(clip.Plane(n, 0), clip.Plane(n, 1), clip.Plane(n, 2))] = n;
            StandinGraphics.Install();
            using (LumoPlayer player = LumoPlayer.Open(clip.Path, autoplay: true))
            using (LumoRenderer renderer = LumoRenderer.Open(player))
            {
                FakeTexture[] planes = BindPlanes(player, renderer);
                var fn = (RenderEvent)Marshal.GetDelegateForFunctionPointer(LumoRenderer.EventFunction,
                    typeof(RenderEvent));
                int id = renderer.EventId;
                var done = new ManualResetEvent(false);
                string failure = null;
                int events = 0, changes = 0, last = -1;
                var renderThread = new Thread(() =>
                {
                    while (!done.WaitOne(0) && failure == null)
                    {
                        fn(id);
                        int n;
                        if (!pictures.TryGetValue(Key(planes[0].Texels, planes[1].Texels, planes[2].Texels), out n))
                        {
                            failure = "after event " + events + " the three textures hold no one picture of the clip";
                            break;
                        }
                        if (n != last) changes++;
                        last = n;
                        Interlocked.Increment(ref events);
                    }
                });
                renderThread.Start();
                // Both threads run at once from the first event on.
                while (Volatile.Read(ref events) == 0 && renderThread.IsAlive) Thread.Yield();
                for (int round = 0; round < 3; round++)
                {
                    player.Seek(0.1 * round);
                    player.Play();
                    while (player.State == LumoPlayerState.Playing && failure == null)
                    {
                        int before = Volatile.Read(ref events);
                        LumoLibrary.Update(1.0 / 120);
                        // Let the render thread finish an event per tick, so the
                        // two keep meeting instead of one running ahead.
                        while (Volatile.Read(ref events) <= before && renderThread.IsAlive) Thread.Yield();
                    }
                }
                // One more whole event after the last tick, then stop.
                int seen = Volatile.Read(ref events);
                while (Volatile.Read(ref events) < seen + 2 && renderThread.IsAlive) Thread.Yield();
                done.Set();
                renderThread.Join();
                if (failure != null) throw new CheckFailed(failure);
                CheckNoErrors();
                Console.WriteLine("     ({0} events showed {1} picture changes)", events, changes);
                Check.Equal(clip.FrameCount - 1, last, "the render thread saw the last picture");
            }
        }

        static string Key(byte[] y, byte[] u, byte[] v)
        {
            return Convert.ToBase64String(y) + "|" + Convert.ToBase64String(u) + "|" + Convert.ToBase64String(v);
        }

        [Test]
        public static void ForeignAndEmptyIdsUploadNothing()
        {
            Clip clip = Fixtures.Clip("vp8_ffmpeg");
            StandinGraphics.Install();
            using (LumoPlayer player = LumoPlayer.Open(clip.Path, autoplay: true))
            using (LumoRenderer renderer = LumoRenderer.Open(player))
            {
                FakeTexture[] planes = BindPlanes(player, renderer);
                int b = LumoNative.RENDER_EVENT_BASE;
                RunOnRenderThread(b + 1, b + 255, b + 0x100, b - 0x100, b - 1, b + 0x10000, 0, -1,
                    int.MinValue, int.MaxValue, renderer.Handle);
                CheckNoErrors();
                Check.Equal(0, Uploads(planes), "an id that names no renderer uploaded");
                Check.Equal(-1, renderer.UploadedFrame, "nothing uploaded, nothing recorded");
                RunOnRenderThread(renderer.EventId);
                Check.Equal(3, Uploads(planes), "the renderer's own id uploads its three planes");
                Check.Equal(0, renderer.UploadedFrame, "first picture uploaded");
            }
        }

        [Test]
        public static void WithoutADeviceNothingIsUploaded()
        {
            Clip clip = Fixtures.Clip("vp8_ffmpeg");
            using (LumoPlayer player = LumoPlayer.Open(clip.Path, autoplay: true))
            {
                // The engine never loaded the plug-in: no renderer can exist.
                Check.True(!LumoRenderer.IsSupported, "renderers without a device");
                var e = Check.Throws<LumoException>(() => LumoRenderer.Open(player), "renderer without a device");
                Check.Equal(LumoNative.ERR_BACKEND_NOT_MOUNTED, e.Code, "code");
                Check.Equal("ERR_BACKEND_NOT_MOUNTED", e.CodeName, "name");
                RunOnRenderThread(LumoNative.RENDER_EVENT_BASE, LumoNative.RENDER_EVENT_BASE + 1);
                LumoNative.UnityPluginLoad(IntPtr.Zero);
                Check.True(!LumoRenderer.IsSupported, "a null interface registry gives no device");
            }

            // An engine on another graphics API: load works, renderers do not.
            StandinGraphics.Install(StandinGraphics.RendererNull);
            Check.True(!LumoRenderer.IsSupported, "renderers on a non-D3D11 engine");
            LumoNative.UnityPluginUnload();

            // The device goes away under an open renderer, then comes back.
            StandinGraphics.Install();
            using (LumoPlayer player = LumoPlayer.Open(clip.Path, autoplay: true))
            using (LumoRenderer renderer = LumoRenderer.Open(player))
            {
                FakeTexture[] planes = BindPlanes(player, renderer);
                StandinGraphics.DeviceEvent(1);
                Check.Equal(0, StandinGraphics.ContextRefs, "shutdown released the device context");
                Check.True(!LumoRenderer.IsSupported, "no renderers after a device shutdown");
                RunOnRenderThread(renderer.EventId);
                Check.Equal(0, Uploads(planes), "an upload without a device");
                Check.Equal(-1, renderer.UploadedFrame, "uploaded frame without a device");
                StandinGraphics.DeviceEvent(0);
                RunOnRenderThread(renderer.EventId);
                CheckNoErrors();
                Check.Equal(3, Uploads(planes), "uploads resume after the device returns");
                Check.Equal(renderer.Frame, renderer.UploadedFrame, "uploaded frame after the device returns");
            }
        }

        [Test]
        public static void RenderersDieWithTheirPlayerAndStaleWrappersStayQuiet()
        {
            Clip clip = Fixtures.Clip("vp8_ffmpeg");
            StandinGraphics.Install();
            LumoPlayer first = LumoPlayer.Open(clip.Path);
            LumoRenderer stale = LumoRenderer.Open(first);
            first.Dispose();
            Check.True(!stale.IsOpen, "closing the player closed its renderer");
            using (LumoPlayer second = LumoPlayer.Open(clip.Path))
            using (LumoRenderer current = LumoRenderer.Open(second))
            {
                Check.Equal(stale.Handle, current.Handle, "the new renderer took the old slot");
                stale.Dispose();
                Check.True(current.IsOpen, "disposing the stale renderer closed the new one");
                Check.Throws<ObjectDisposedException>(() => { var f = stale.Frame; }, "reading a stale renderer");
            }
        }
    }
}
