// The sound reaches the AudioSource through the engine's audio thread, in
// step with the picture, mixed with what the source plays itself.
using System;
using System.IO;
using System.Linq;
using Lumo;
using UnityEngine;
using UnityStandin;

namespace LumoTests
{
    static class SoundScenes
    {
        [Test(Isolated = true)]
        public static void TheSoundIsMixedIntoTheAudioSourceInStep()
        {
            byte[] bytes = File.ReadAllBytes(Scene.Corpus("a_opus_stereo_48k.f32"));
            var oracle = new float[bytes.Length / 4];
            Buffer.BlockCopy(bytes, 0, oracle, 0, bytes.Length);
            using (Engine engine = Scene.Start())
            {
                var go = new GameObject("speaker");
                go.AddComponent<MeshRenderer>();
                AudioSource source = go.AddComponent<AudioSource>();
                AudioClip tone = AudioClip.Create("dc", 48000, 2, 48000, false);
                tone.SetData(Enumerable.Repeat(0.25f, 96000).ToArray(), 0);
                source.clip = tone;
                source.loop = true;
                source.Play();
                LumoVideo video = go.AddComponent<LumoVideo>();
                video.url = "a_opus_stereo_48k.webm";
                // The sound produced by the ticks: decoded ahead, it is handed
                // out at the real steady clock, which this engine's frames and
                // audio do not keep to.
                video.decodeAhead = 0;
                for (int i = 0; i < 60; i++) engine.Frame(1.0 / 60);
                engine.Flush();
                Check.True(video.audioSource == source, "the video's sound goes to the AudioSource there");
                float[] got = engine.Audio.Recorded(source).Select(x => x - 0.25f).ToArray();
                int start = Array.FindIndex(got, x => Math.Abs(x) > 1e-6f);
                Check.True(start >= 0, "sound came out");
                // Where in the track the first sound handed out lies.
                int at = -1;
                for (int o = 0; o + 64 < oracle.Length && at < 0; o += 2)
                {
                    bool same = true;
                    for (int k = 0; k < 64 && same; k++) same = Math.Abs(oracle[o + k] - got[start + k]) < 1e-6f;
                    if (same) at = o;
                }
                Check.True(at >= 0, "the sound handed out is the track's");
                // A fifth of a second from the start on; later the engine's
                // audio clock and the frames' drift apart by whole buffers, which
                // the library takes up with silence or a jump (see its README).
                int n = Math.Min(9600 * 2, Math.Min(got.Length - start, oracle.Length - at));
                for (int k = 0; k < n; k++)
                    if (Math.Abs(oracle[at + k] - got[start + k]) > 1e-6f)
                        throw new CheckFailed("sample " + k + " of the sound: " + got[start + k] + ", ffmpeg " + oracle[at + k]);
                // The lag between the picture's clock and the sound: the track's
                // time at the output's time.
                double lag = (start - at) / 2 / 48000.0;
                Console.WriteLine("     the sound lags the picture by " + (lag * 1000).ToString("F1") + " ms, " +
                                  n / 2 + " frames compared");
                Check.True(Math.Abs(lag) <= 0.05, "in step: " + lag + " s");
                Check.Equal(9600, n / 2, "frames of sound compared");
                Scene.NoErrors(engine);
            }
        }
    }
}
