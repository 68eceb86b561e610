// The sound path of the binding and the wrapper: LumoPlayer.ReadAudio on a
// thread of its own, at the pace of an engine's audio callback, while the
// main thread ticks; everything it hands out is ffmpeg's decode of the track
// (libopus, the library the native side links), in order, nothing twice.
using System;
using System.Collections.Generic;
using System.IO;
using System.Threading;
using Lumo;

namespace LumoTests
{
    static class AudioTests
    {
        const int Rate = 48000;
        const int Channels = 2;
        const int Frames = 1024;

        static string CorpusFile(string name)
        {
            string corpus = Environment.GetEnvironmentVariable("LUMO_CORPUS_DIR");
            Check.True(!string.IsNullOrEmpty(corpus), "LUMO_CORPUS_DIR is not set");
            return Path.Combine(corpus, name);
        }

        static float[] ReadF32(string path)
        {
            byte[] bytes = File.ReadAllBytes(path);
            var samples = new float[bytes.Length / 4];
            Buffer.BlockCopy(bytes, 0, samples, 0, samples.Length * 4);
            return samples;
        }

        [Test]
        public static void ReadAudioFromASecondThreadHandsOutTheTrackInOrder()
        {
            float[] oracle = ReadF32(CorpusFile("a_opus_stereo_48k.f32"));
            using (var player = LumoPlayer.Open(CorpusFile("a_opus_stereo_48k.webm")))
            {
                Check.Equal(Channels, player.AudioChannels, "the track's channels");
                Check.Equal(Rate, player.AudioSampleRate, "the track's rate");
                player.EnableAudio(Rate, Channels);
                player.Play();
                var got = new List<float>();
                bool done = false;
                var reader = new Thread(() =>
                {
                    var data = new float[Frames * Channels];  // one buffer, as the engine's
                    while (!Volatile.Read(ref done))
                    {
                        int n = player.ReadAudio(data, Channels);
                        lock (got)
                            for (int i = 0; i < n * Channels; i++) got.Add(data[i]);
                        Thread.Sleep(1000 * Frames / Rate);
                    }
                });
                reader.Start();
                try
                {
                    while (player.State == LumoPlayerState.Playing)
                    {
                        LumoLibrary.Update(1.0 / 60);
                        Thread.Sleep(16);
                    }
                    Thread.Sleep(100);  // what the last tick made available
                }
                finally
                {
                    Volatile.Write(ref done, true);
                    reader.Join();
                }
                Check.True(got.Count > Rate * Channels / 2, "only " + got.Count / Channels + " frames of sound");
                // Up to the player's end; past the track's own end, silence.
                Check.True(got.Count <= Math.Round(player.Length * Rate) * Channels, "more sound than the player has");
                for (int i = 0; i < got.Count; i++)
                {
                    float want = i < oracle.Length ? oracle[i] : 0.0f;
                    if (got[i] != want)
                        throw new CheckFailed("sample " + i + ": " + got[i] + ", ffmpeg " + want);
                }
                Check.Equal(0, player.ReadAudio(new float[Frames * Channels], Channels), "ended: silence");
                player.DisableAudio();
                Check.Equal(LumoNative.ERR_PLAYER_AUDIO_OFF,
                    LumoNative.lumo_player_audio_read(player.Handle, new float[8], 4), "sound off");
            }
        }

        [Test]
        public static void AFileWithoutSoundSaysSo()
        {
            using (var player = LumoPlayer.Open(CorpusFile("ff_vp8_160x120.webm")))
            {
                Check.Equal(0, player.AudioChannels, "channels");
                Check.Equal(0, player.AudioSampleRate, "rate");
                var e = Check.Throws<LumoException>(() => player.EnableAudio(), "enabling");
                Check.Equal(LumoNative.ERR_PLAYER_NO_AUDIO, e.Code, "code");
                Check.Equal("ERR_PLAYER_NO_AUDIO", e.CodeName, "name");
                var data = new float[64];
                data[3] = 1;
                Check.Equal(0, player.ReadAudio(data, 2), "read");
                Check.Equal(0.0f, data[3], "silence");
            }
        }
    }
}
