// The stand-in engine's sound: an AudioSource plays its clip (if any) into a
// buffer, the OnAudioFilterRead of every enabled script on its GameObject
// processes that buffer on the engine's audio thread, and the result is what
// the source sends to the mixer (recorded for the tests).
using System;
using System.Collections.Generic;
using UnityStandin;

namespace UnityEngine
{
    public enum AudioSpeakerMode
    {
        Mono = 1, Stereo = 2, Quad = 3, Surround = 4, Mode5point1 = 5, Mode7point1 = 6, Prologic = 7
    }

    public struct AudioConfiguration
    {
        public AudioSpeakerMode speakerMode;
        public int dspBufferSize;
        public int sampleRate;
        public int numRealVoices;
        public int numVirtualVoices;
    }

    public sealed class AudioSettings
    {
        public delegate void AudioConfigurationChangeHandler(bool deviceWasChanged);
        public static event AudioConfigurationChangeHandler OnAudioConfigurationChanged;

        public static int outputSampleRate { get { return Engine.Current.Audio.Config.sampleRate; } }
        public static AudioSpeakerMode speakerMode { get { return Engine.Current.Audio.Config.speakerMode; } }
        public static double dspTime { get { return Engine.Current.Audio.DspTime; } }
        public static AudioConfiguration GetConfiguration() { return Engine.Current.Audio.Config; }

        public static void GetDSPBufferSize(out int bufferLength, out int numBuffers)
        {
            bufferLength = Engine.Current.Audio.Config.dspBufferSize;
            numBuffers = Engine.Current.Audio.Buffers;
        }

        // As the engine: the output restarts in the new format, every source
        // stops, and the change is announced on the main thread.
        public static bool Reset(AudioConfiguration config)
        {
            Engine.Current.Audio.Reconfigure(config);
            Raise(false);
            return true;
        }

        internal static void Raise(bool deviceWasChanged)
        {
            AudioConfigurationChangeHandler h = OnAudioConfigurationChanged;
            if (h != null) h(deviceWasChanged);
        }
    }

    public sealed class AudioClip : Object
    {
        internal float[] samples;
        public int channels { get; private set; }
        public int frequency { get; private set; }
        public int samplesCount { get { return samples.Length / channels; } }

        public static AudioClip Create(string name, int lengthSamples, int channels, int frequency, bool stream)
        {
            return new AudioClip { name = name, channels = channels, frequency = frequency,
                                   samples = new float[lengthSamples * channels] };
        }

        public bool SetData(float[] data, int offsetSamples)
        {
            Array.Copy(data, 0, samples, offsetSamples * channels, Math.Min(data.Length, samples.Length));
            return true;
        }
    }

    public sealed class AudioSource : Behaviour
    {
        volatile bool playing;
        internal long clipPosition;
        public AudioClip clip { get; set; }
        public bool loop { get; set; }
        public float volume { get; set; }
        public bool playOnAwake { get; set; }
        public AudioSource() { volume = 1f; playOnAwake = true; }
        public bool isPlaying { get { return playing; } }
        public void Play() { playing = true; clipPosition = 0; }
        public void Stop() { playing = false; }
        public void Pause() { playing = false; }
        public void UnPause() { playing = true; }
        internal void Stopped() { playing = false; }
    }
}
