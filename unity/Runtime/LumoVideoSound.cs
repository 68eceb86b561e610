using System;
using UnityEngine;

namespace Lumo
{
    // The video's sound: switched on in the engine's output format, mixed
    // into the AudioSource on the component's GameObject from
    // OnAudioFilterRead (what the source plays itself goes on), switched over
    // when the engine's audio configuration or speaker mode changes, and told
    // the engine's output latency, so that it is heard with the picture.
    sealed class LumoVideoSound : IDisposable
    {
        readonly LumoVideo owner;
        volatile LumoPlayer player;
        // The channel count the sound was switched on with, 0 while off;
        // the audio thread asks for another one when the engine's changes.
        volatile int channels;
        volatile int wantedChannels;
        volatile bool configurationChanged;
        float[] scratch;
        AudioSource added;
        readonly AudioSettings.AudioConfigurationChangeHandler onChange;

        public LumoVideoSound(LumoVideo owner)
        {
            this.owner = owner;
            onChange = deviceWasChanged => configurationChanged = true;
            AudioSettings.OnAudioConfigurationChanged += onChange;
        }

        public bool On { get { return channels > 0; } }
        public int Channels { get { return channels; } }

        // Switches the player's sound on (or off) for the component's output
        // mode. Failures are the component's to report.
        public void Start(LumoPlayer p)
        {
            Stop();
            if (p == null || owner.audioOutput == LumoAudioOutput.None || p.AudioChannels == 0) return;
            AudioConfiguration config = AudioSettings.GetConfiguration();
            int wanted = SpeakerChannels(config.speakerMode);
            p.EnableAudio(AudioSettings.outputSampleRate, wanted);
            p.AudioLatency = OutputLatency();
            wantedChannels = wanted;
            player = p;
            channels = wanted;
            if (owner.audioOutput != LumoAudioOutput.AudioSource) return;
            AudioSource source = owner.audioSource != null ? owner.audioSource : owner.GetComponent<AudioSource>();
            if (source == null)
            {
                source = owner.gameObject.AddComponent<AudioSource>();
                added = source;
            }
            owner.audioSource = source;
            if (!source.isPlaying) source.Play();  // with no clip, the filter alone makes its sound
        }

        public void Stop()
        {
            LumoPlayer p = player;
            channels = 0;
            player = null;
            if (p != null && p.IsOpen) p.DisableAudio();
        }

        // Once a frame on the main thread: follows the engine's format.
        public void Follow(LumoPlayer p)
        {
            if (p == null) return;
            bool changed = configurationChanged;
            int wanted = wantedChannels;
            if (!changed && (channels == 0 || wanted == channels)) return;
            configurationChanged = false;
            if (owner.audioOutput == LumoAudioOutput.None) return;
            Start(p);
            if (changed && channels > 0 && owner.audioSource != null && !owner.audioSource.isPlaying)
                owner.audioSource.Play();
        }

        // The engine's audio thread. Allocates once, for the first buffer.
        public void Mix(float[] data, int frameChannels)
        {
            LumoPlayer p = player;
            int on = channels;
            if (p == null || on == 0 || owner.audioOutput != LumoAudioOutput.AudioSource) return;
            if (frameChannels != on)
            {
                wantedChannels = frameChannels;  // Follow switches the sound over
                return;
            }
            if (scratch == null || scratch.Length < data.Length) scratch = new float[data.Length];
            int frames = data.Length / on;
            p.ReadAudio(scratch, frames, on);
            int n = frames * on;
            for (int i = 0; i < n; i++) data[i] += scratch[i];
        }

        public void Dispose()
        {
            AudioSettings.OnAudioConfigurationChanged -= onChange;
            Stop();
            if (added != null) UnityEngine.Object.Destroy(added);
            added = null;
        }

        // What the engine holds between a filter's read and the speaker: its
        // DSP buffers, each bufferLength frames at the output rate. Beyond
        // what the library compensates, the most it does.
        public static double OutputLatency()
        {
            int bufferLength, buffers;
            AudioSettings.GetDSPBufferSize(out bufferLength, out buffers);
            double latency = (double)bufferLength * buffers / Math.Max(1, AudioSettings.outputSampleRate);
            return Math.Min(Math.Max(latency, 0.0), LumoPlayer.MaxAudioLatency);
        }

        public static int SpeakerChannels(AudioSpeakerMode mode)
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
    }
}
