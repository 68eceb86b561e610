using System;

namespace Lumo
{
    // Which of the calls marked LumoProbed the loaded native library has.
    // Each group is probed once, with a call on an invalid handle that
    // changes nothing; a library without it answers EntryPointNotFoundException
    // and the wrapper falls back: seeks are synchronous, the rate stays 1,
    // the sound's output latency is not handed over.
    public static class LumoFeatures
    {
        const int Unknown = 0, Present = 1, Missing = 2;
        static int asyncSeek, rate, audioLatency;

        // lumo_player_set/get_async_seek and lumo_player_is_seeking.
        public static bool AsyncSeek
        {
            get
            {
                if (asyncSeek == Unknown) asyncSeek = Probe(ProbeAsyncSeek);
                return asyncSeek == Present;
            }
        }

        // lumo_player_set_rate and lumo_player_get_rate.
        public static bool PlaybackRate
        {
            get
            {
                if (rate == Unknown) rate = Probe(ProbeRate);
                return rate == Present;
            }
        }

        // lumo_player_set_audio_latency.
        public static bool AudioLatency
        {
            get
            {
                if (audioLatency == Unknown) audioLatency = Probe(ProbeAudioLatency);
                return audioLatency == Present;
            }
        }

        static void ProbeAsyncSeek()
        {
            LumoNative.lumo_player_get_async_seek(-1);
            LumoNative.lumo_player_is_seeking(-1);
            LumoNative.lumo_player_set_async_seek(-1, false);
        }

        static void ProbeRate()
        {
            LumoNative.lumo_player_get_rate(-1);
            LumoNative.lumo_player_set_rate(-1, 1.0);
        }

        static void ProbeAudioLatency()
        {
            LumoNative.lumo_player_set_audio_latency(-1, 0.0);
        }

        static int Probe(Action calls)
        {
            try
            {
                calls();
                return Present;
            }
            catch (EntryPointNotFoundException)
            {
                return Missing;
            }
        }
    }
}
