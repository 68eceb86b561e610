// The engine's audio thread: it mixes buffers of dspBufferSize frames at the
// output rate, one per playing AudioSource on an active GameObject: the
// source's clip (or silence), then the OnAudioFilterRead of every enabled
// script on that GameObject, in order. In real time it mixes a buffer every
// dspBufferSize / sampleRate seconds of the steady clock, as the output
// device pulls them; otherwise as many as the frames' time asks for, at
// once, each frame's before the next frame starts (so that a busy machine
// cannot bunch the reads up against the ticks). What each source put out is
// recorded for the tests, with when each buffer was due and when it was
// mixed.
using System;
using System.Collections.Generic;
using System.Linq;
using System.Threading;
using UnityEngine;

namespace UnityStandin
{
    // One buffer a source put out: when the output's pace had it due and
    // when the filters ran (RealClock seconds).
    public struct MixedBuffer
    {
        public double Due, At;
    }

    public sealed class AudioEngine
    {
        readonly Engine engine;
        readonly object sync = new object();
        readonly Thread thread;
        readonly Dictionary<AudioSource, List<float>> recorded = new Dictionary<AudioSource, List<float>>();
        readonly Dictionary<AudioSource, float[]> buffers = new Dictionary<AudioSource, float[]>();
        readonly Dictionary<AudioSource, List<MixedBuffer>> times = new Dictionary<AudioSource, List<MixedBuffer>>();
        readonly bool realTime;
        double scheduleStart;  // real time: when buffer `scheduled` of this configuration was due
        long scheduled;
        double owed;        // frames of output the game's time has asked for
        long mixedBuffers;  // buffers mixed since start
        long askedBuffers;
        bool mixing;
        bool stopping;

        public AudioConfiguration Config;
        public int Buffers = 4;
        // Managed bytes the filters allocated on the audio thread: in total,
        // and since the last ResetAllocations.
        public long Allocations { get; private set; }
        public long FilterCalls { get; private set; }

        public AudioEngine(Engine engine, EngineOptions options)
        {
            this.engine = engine;
            realTime = options.RealTime;
            scheduleStart = RealClock.Now;
            Config = new AudioConfiguration
            {
                sampleRate = options.SampleRate, speakerMode = options.SpeakerMode,
                dspBufferSize = options.DspBufferSize, numRealVoices = 32, numVirtualVoices = 512,
            };
            thread = new Thread(Run) { IsBackground = true, Name = "stand-in audio thread" };
            thread.Start();
        }

        public double DspTime { get { lock (sync) return (double)mixedBuffers * Config.dspBufferSize / Config.sampleRate; } }

        public int OutputChannels { get { return Channels(Config.speakerMode); } }

        public static int Channels(AudioSpeakerMode mode)
        {
            switch (mode)
            {
                case AudioSpeakerMode.Mono: return 1;
                case AudioSpeakerMode.Quad: return 4;
                case AudioSpeakerMode.Surround: return 5;
                case AudioSpeakerMode.Mode5point1: return 6;
                case AudioSpeakerMode.Mode7point1: return 8;
                default: return 2;
            }
        }

        public void ResetAllocations() { lock (sync) Allocations = 0; }

        // What the source put out so far, interleaved.
        public float[] Recorded(AudioSource source)
        {
            MixedBuffer[] unused;
            return Recorded(source, out unused);
        }

        // The same, and each buffer's times.
        public float[] Recorded(AudioSource source, out MixedBuffer[] buffersMixed)
        {
            lock (sync)
            {
                List<MixedBuffer> t;
                buffersMixed = times.TryGetValue(source, out t) ? t.ToArray() : new MixedBuffer[0];
                List<float> r;
                return recorded.TryGetValue(source, out r) ? r.ToArray() : new float[0];
            }
        }

        internal void Advance(double dt)
        {
            if (realTime) return;
            lock (sync)
            {
                owed += dt * Config.sampleRate;
                while (owed >= Config.dspBufferSize)
                {
                    owed -= Config.dspBufferSize;
                    askedBuffers++;
                }
                Monitor.PulseAll(sync);
                while (mixing || mixedBuffers < askedBuffers) Monitor.Wait(sync);
            }
        }

        // Until every buffer the frames asked for is mixed (in real time,
        // the output keeps its own pace: until the one being mixed is).
        public void Flush()
        {
            lock (sync)
                while (mixing || (!realTime && mixedBuffers < askedBuffers)) Monitor.Wait(sync);
        }

        internal void Reconfigure(AudioConfiguration config)
        {
            Flush();
            lock (sync)
            {
                Config = config;
                buffers.Clear();
                owed = 0;
                scheduleStart = RealClock.Now;
                scheduled = 0;
            }
            foreach (AudioSource s in engine.Live<AudioSource>().ToArray()) s.Stopped();
        }

        internal void Stop()
        {
            lock (sync)
            {
                stopping = true;
                Monitor.PulseAll(sync);
            }
            thread.Join();
        }

        void Run()
        {
            while (true)
            {
                double due;
                lock (sync)
                {
                    if (realTime)
                    {
                        for (;;)
                        {
                            due = scheduleStart + (double)scheduled * Config.dspBufferSize / Config.sampleRate;
                            double left = due - RealClock.Now;
                            if (stopping || left <= 0.0015) break;
                            Monitor.Wait(sync, TimeSpan.FromSeconds(left - 0.001));
                        }
                    }
                    else
                    {
                        while (mixedBuffers == askedBuffers && !stopping) Monitor.Wait(sync);
                        due = RealClock.Now;
                    }
                    if (stopping) return;
                    scheduled++;
                    mixing = true;
                }
                if (realTime) RealClock.WaitUntil(due);
                MixOne(due);
                lock (sync)
                {
                    mixedBuffers++;
                    mixing = false;
                    Monitor.PulseAll(sync);
                }
            }
        }

        void MixOne(double due)
        {
            double mixedAt = RealClock.Now;
            AudioSource[] sources;
            sources = engine.Live<AudioSource>().ToArray();
            int channels = OutputChannels, frames = Config.dspBufferSize;
            foreach (AudioSource source in sources)
            {
                if (!source.isPlaying || !source.isActiveAndEnabled) continue;
                float[] data;
                if (!buffers.TryGetValue(source, out data) || data.Length != frames * channels)
                {
                    data = new float[frames * channels];
                    buffers[source] = data;
                }
                Array.Clear(data, 0, data.Length);
                AudioClip clip = source.clip;
                if (clip != null && clip.channels == channels)
                {
                    for (int i = 0; i < data.Length; i++)
                    {
                        long at = source.clipPosition * channels + i;
                        if (at >= clip.samples.Length)
                        {
                            if (!source.loop) break;
                            at %= clip.samples.Length;
                        }
                        data[i] = clip.samples[at] * source.volume;
                    }
                    source.clipPosition += frames;
                }
                foreach (Behaviour b in engine.BehavioursOf(source.gameObject))
                {
                    if (!b.isActiveAndEnabled) continue;
                    Messages m = engine.MessagesOf(b);
                    if (m == null || m.OnAudioFilterRead == null) continue;
                    long before = GC.GetAllocatedBytesForCurrentThread();
                    try
                    {
                        m.OnAudioFilterRead(data, channels);
                    }
                    catch (Exception e)
                    {
                        engine.Log(LogType.Exception, e, b);
                    }
                    long spent = GC.GetAllocatedBytesForCurrentThread() - before;
                    lock (sync)
                    {
                        Allocations += spent;
                        FilterCalls++;
                    }
                }
                lock (sync)
                {
                    List<float> r;
                    if (!recorded.TryGetValue(source, out r)) recorded[source] = r = new List<float>();
                    r.AddRange(data);
                    List<MixedBuffer> t;
                    if (!times.TryGetValue(source, out t)) times[source] = t = new List<MixedBuffer>();
                    t.Add(new MixedBuffer { Due = due, At = mixedAt });
                }
            }
        }
    }
}
