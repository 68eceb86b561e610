// The sound reaches the AudioSource through the engine's audio thread, in
// step with the picture, mixed with what the source plays itself.
using System;
using System.Collections.Generic;
using System.IO;
using System.Linq;
using Lumo;
using UnityEngine;
using UnityStandin;

namespace LumoTests
{
    static class SoundScenes
    {
        const int Rate = 48000, Channels = 2, DspBuffer = 1024;

        // ffmpeg's decode of a corpus file's sound, and where its first
        // sample lies on the stream's clock.
        static float[] Oracle(string webm, out double first)
        {
            string line = File.ReadAllLines(Scene.Corpus("audio.txt")).First(l => l.StartsWith(webm + " "));
            first = double.Parse(line.Split(' ')[4], System.Globalization.CultureInfo.InvariantCulture);
            byte[] bytes = File.ReadAllBytes(Scene.Corpus(Path.ChangeExtension(webm, ".f32")));
            var oracle = new float[bytes.Length / 4];
            Buffer.BlockCopy(bytes, 0, oracle, 0, bytes.Length);
            return oracle;
        }

        // A speaker with a clip of its own (a constant 0.25, which the video's
        // sound must be added to) and the video on it.
        static LumoVideo Speaker(string webm, out AudioSource source)
        {
            var go = new GameObject("speaker");
            go.AddComponent<MeshRenderer>();
            source = go.AddComponent<AudioSource>();
            AudioClip tone = AudioClip.Create("dc", Rate, Channels, Rate, false);
            tone.SetData(Enumerable.Repeat(0.25f, Rate * Channels).ToArray(), 0);
            source.clip = tone;
            source.loop = true;
            source.Play();
            LumoVideo video = go.AddComponent<LumoVideo>();
            video.url = webm;
            return video;
        }

        // Where the picture's clock stands: the player's time after each
        // frame's tick, and when that tick was (just before the component's
        // driver, which runs at -1000, made it). A play between two frames
        // runs the clock on from the tick before it, as the next tick adds
        // all the time since.
        [DefaultExecutionOrder(-1001)]
        sealed class ClockLog : MonoBehaviour
        {
            public LumoVideo Video;
            public readonly List<double> TickAt = new List<double>(), Clock = new List<double>();
            double frameTick;

            void Update() { frameTick = RealClock.Now; }

            void LateUpdate()
            {
                TickAt.Add(frameTick);
                Clock.Add(Video.time);
            }

            // The clock at real time t, were it running since the last tick.
            public double At(double t)
            {
                int n = TickAt.FindLastIndex(x => x <= t);
                return n < 0 ? double.NaN : Clock[n] + (t - TickAt[n]);
            }

            // The most a tick in (from, to] moved the clock off the time
            // that passed since the last: a frame whose tick came late after
            // its start (the main thread held up), which the sound must
            // follow.
            public double JumpWithin(double from, double to)
            {
                double most = 0;
                for (int n = 1; n < TickAt.Count; n++)
                    if (TickAt[n] > from && TickAt[n] <= to)
                        most = Math.Max(most, Math.Abs(Clock[n] - Clock[n - 1] - (TickAt[n] - TickAt[n - 1])));
                return most;
            }
        }

        // How far the stand-in fell behind real time in the half second
        // before buffer b (the library's follower smooths over about that
        // long), from the first sound on: its mixes late, its ticks moving
        // the clock. On a quiet machine under a millisecond or two; on a
        // loaded one the sound is out of step by about as much, and beyond
        // the library's 10 ms it pads silence to get back.
        static double Behind(MixedBuffer[] buffers, ClockLog log, int first, int b)
        {
            double from = buffers[b].Due - 0.5, most = log.JumpWithin(Math.Max(from, buffers[first].Due), buffers[b].Due);
            for (int k = first; k <= b; k++)
                if (buffers[k].Due >= from) most = Math.Max(most, buffers[k].At - buffers[k].Due);
            return most;
        }

        // Where `run` (frames of stereo sound) lies in the noise track,
        // searched within `reach` seconds of `guess` (stream seconds), and how
        // alike the two are there (normalised correlation).
        static double Locate(float[] oracle, double first, float[] run, int offset, int frames, double guess,
            double reach, out double alike)
        {
            int n = frames * Channels;
            double energy = 0;
            for (int i = 0; i < n; i++) energy += (double)run[offset + i] * run[offset + i];
            alike = 0;
            long best = -1;
            long centre = (long)Math.Round((guess - first) * Rate), span = (long)(reach * Rate);
            for (long at = centre - span; at <= centre + span; at++)
            {
                if (at < 0 || (at + frames) * Channels > oracle.Length) continue;
                double dot = 0, e = 0;
                long o = at * Channels;
                for (int i = 0; i < n; i++)
                {
                    dot += (double)run[offset + i] * oracle[o + i];
                    e += (double)oracle[o + i] * oracle[o + i];
                }
                double c = e > 0 && energy > 0 ? dot / Math.Sqrt(e * energy) : 0;
                if (c > alike)
                {
                    alike = c;
                    best = at;
                }
            }
            return best < 0 ? double.NaN : first + (double)best / Rate;
        }

        // With the component's defaults (sound decoded ahead, handed out at
        // the player's clock and put ahead by the engine's output latency),
        // in real time: frames at 60 a second, the audio thread pulling a
        // buffer every 1024 / 48000 s. Each buffer is heard when the output
        // plays it, the latency after its place in the output's schedule;
        // the sound in it must be the track's at the picture's clock then,
        // within 5 ms, and more only by as much as the stand-in itself fell
        // behind real time just before (a loaded machine). The track is
        // noise, so that where each buffer's sound lies in it is found to
        // the sample.
        [Test(Isolated = true)]
        public static void TheSoundIsMixedIntoTheAudioSourceInStep()
        {
            double first;
            float[] oracle = Oracle("a_opus_noise_48k.webm", out first);
            using (Engine engine = Scene.Start(realTime: true))
            {
                AudioSource source;
                LumoVideo video = Speaker("a_opus_noise_48k.webm", out source);
                video.playOnAwake = false;
                ClockLog log = new GameObject("clock").AddComponent<ClockLog>();
                log.Video = video;
                // The game runs a moment, the output with it, before a script
                // plays the video between two frames.
                for (int i = 0; i < 12; i++) engine.Frame(1.0 / 60);
                double play = RealClock.Now;
                video.Play();
                // 1.3 s of the 2 s track, however long the frames took.
                while (RealClock.Now - play < 1.3) engine.Frame(1.0 / 60);
                MixedBuffer[] buffers;
                float[] got = engine.Audio.Recorded(source, out buffers);
                Check.True(video.audioSource == source, "the video's sound goes to the AudioSource there");
                double latency = (double)DspBuffer * engine.Audio.Buffers / Rate;
                Check.Near(latency, video.Player.AudioLatency, 1e-9, "the engine's output latency handed over");
                for (int i = 0; i < got.Length; i++) got[i] -= 0.25f;

                int located = 0, silent = 0, sounding = -1, excused = 0;
                double worst = 0, sum = 0, leastAlike = 1, mostBehind = 0;
                for (int b = 0; b < buffers.Length; b++)
                {
                    int offset = b * DspBuffer * Channels;
                    double heard = buffers[b].Due + latency;
                    double clock = log.At(buffers[b].Due) + latency;
                    double behind = sounding < 0 ? 0 : Behind(buffers, log, sounding, b);
                    mostBehind = Math.Max(mostBehind, behind);
                    // Where the stand-in itself fell behind by more than the
                    // 5 ms the sound is held to, the library's padding is
                    // what it should do: such buffers are counted, not judged.
                    bool late = behind > 0.005;
                    bool sound = false;
                    for (int i = 0; i < DspBuffer * Channels && !sound; i++) sound = got[offset + i] != 0;
                    if (!sound)
                    {
                        // Before the sound starts; none missing once it has.
                        if (sounding >= 0 && late) excused++;
                        else if (sounding >= 0) silent++;
                        continue;
                    }
                    if (sounding < 0) sounding = b;
                    Check.True(buffers[b].Due + DspBuffer / (double)Rate > play, "sound before the play, buffer " + b);
                    double alike;
                    double at = Locate(oracle, first, got, offset, 64, clock, 0.01 + behind, out alike);
                    // Not near: where is it, for the message?
                    if (alike < 0.7) at = Locate(oracle, first, got, offset, 64, clock, 0.15, out alike);
                    if (alike < 0.7 && late)
                    {
                        excused++;
                        continue;
                    }
                    // As the library's timing tests find a read: a short run,
                    // which a drift ratio off 1 stretches little.
                    Check.True(alike >= 0.7, "buffer " + b + " heard at " + heard.ToString("F3") +
                                             " s is not the track's sound near its clock (alike " + alike + ")");
                    // The clip's constant goes on under it: what is left is the
                    // track's sound, whose mean over the buffer is the oracle's.
                    double mean = 0, want = 0;
                    long o = (long)Math.Round((at - first) * Rate) * Channels;
                    for (int i = 0; i < DspBuffer * Channels && o + i < oracle.Length; i++)
                    {
                        mean += got[offset + i];
                        want += oracle[o + i];
                    }
                    Check.Near(want / (DspBuffer * Channels), mean / (DspBuffer * Channels), 0.05,
                        "buffer " + b + ": the source's own clip under the video's sound");
                    double off = at - clock;
                    Check.True(Math.Abs(off) <= 0.005 + behind, "buffer " + b + ": the sound is " +
                                                                (off * 1000).ToString("F2") + " ms off the picture's clock " +
                                                                clock.ToString("F4") + " s, the stand-in " +
                                                                (behind * 1000).ToString("F2") + " ms behind real time");
                    worst = Math.Max(worst, Math.Abs(off));
                    sum += off;
                    leastAlike = Math.Min(leastAlike, alike);
                    located++;
                }
                Console.WriteLine("     " + located + " buffers in step: sound - picture clock " +
                                  (sum / Math.Max(1, located) * 1000).ToString("F2") + " ms on average, at most " +
                                  (worst * 1000).ToString("F2") + " ms; least alike " + leastAlike.ToString("F4") +
                                  "; the first sound " + ((buffers[Math.Max(sounding, 0)].Due - play) * 1000).ToString("F1") +
                                  " ms after the play, late mixes at most " +
                                  (buffers.Max(m => m.At - m.Due) * 1000).ToString("F1") + " ms, the stand-in at most " +
                                  (mostBehind * 1000).ToString("F1") + " ms behind real time, " + excused +
                                  " buffers not judged for it");
                Check.True(located >= 40, "buffers of sound located: " + located);
                Check.Equal(0, silent, "silent buffers once the sound started");

                // The engine's output changes: the latency handed over follows
                // it, up to the most the library compensates.
                foreach (var row in new[] { new { Rate = 48000, Dsp = 256 }, new { Rate = 22050, Dsp = 4096 } })
                {
                    AudioConfiguration config = AudioSettings.GetConfiguration();
                    config.sampleRate = row.Rate;
                    config.dspBufferSize = row.Dsp;
                    AudioSettings.Reset(config);
                    engine.Frame(1.0 / 60);
                    double want = Math.Min(0.5, (double)row.Dsp * engine.Audio.Buffers / row.Rate);
                    Check.Near(want, video.Player.AudioLatency, 1e-9,
                        "latency at " + row.Dsp + " frames a buffer, " + row.Rate + " Hz");
                }
                Scene.NoErrors(engine);
                Check.Equal(0, engine.LogsOf(LogType.Warning).Count, "no warnings");
            }
        }

        // Without decode-ahead the ticks make the sound and the reader takes
        // it as it is: sample for sample ffmpeg's decode, added to the
        // source's own clip.
        [Test(Isolated = true)]
        public static void WithoutDecodeAheadTheTicksSoundIsMixedSampleForSample()
        {
            double first;
            float[] oracle = Oracle("a_opus_stereo_48k.webm", out first);
            using (Engine engine = Scene.Start())
            {
                AudioSource source;
                LumoVideo video = Speaker("a_opus_stereo_48k.webm", out source);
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
                // A fifth of a second from the start on; later this engine's
                // audio clock and its frames drift apart by whole buffers,
                // which the library takes up with silence or a jump.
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
