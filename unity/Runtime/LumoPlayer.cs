using System;

namespace Lumo
{
    public enum LumoPlayerState
    {
        Stopped = LumoNative.PLAYER_STOPPED,
        Playing = LumoNative.PLAYER_PLAYING,
        Paused = LumoNative.PLAYER_PAUSED,
        Ended = LumoNative.PLAYER_ENDED,
    }

    // A player of one WebM VP8/VP9 video, with transport and queries as
    // members. Its clock advances only in LumoLibrary.Update. Main thread
    // only, except ReadAudio, which is for the engine's audio thread.
    public sealed class LumoPlayer : IDisposable
    {
        readonly int generation;
        readonly bool ownsSource;
        volatile int handle;
        bool loop;
        bool alpha;
        bool convert;
        int decodeAhead;
        int decodeThreads = 1;

        public int Handle { get { return handle; } }
        public LumoSource Source { get; private set; }

        LumoPlayer(int handle, LumoSource source, bool ownsSource, bool loop)
        {
            this.handle = handle;
            this.ownsSource = ownsSource;
            this.loop = loop;
            generation = LumoLibrary.Generation;
            Source = source;
        }

        // Opens a file path or a "file://" URI. The player owns its source and
        // closes it on Dispose. autoplay shows the first picture at once.
        public static LumoPlayer Open(string pathOrUri, bool autoplay = false, bool loop = false,
            double startTime = 0.0)
        {
            LumoSource source = LumoSource.Open(pathOrUri);
            try
            {
                return Open(source, true, autoplay, loop, startTime);
            }
            catch
            {
                source.Dispose();
                throw;
            }
        }

        // Opens a player on a source the caller keeps and closes afterwards.
        public static LumoPlayer Open(LumoSource source, bool autoplay = false, bool loop = false,
            double startTime = 0.0)
        {
            return Open(source, false, autoplay, loop, startTime);
        }

        static LumoPlayer Open(LumoSource source, bool owns, bool autoplay, bool loop, double startTime)
        {
            if (source == null) throw new ArgumentNullException("source");
            if (!source.IsLive) throw new ObjectDisposedException("LumoSource");
            int result = LumoNative.lumo_player_open_advanced(source.Handle, LumoNative.BACKEND_SOFTWARE,
                autoplay, loop, startTime);
            LumoResult.Check("lumo_player_open_advanced", result, source.Uri);
            return new LumoPlayer(result, source, owns, loop);
        }

        // False once disposed, or once the library was closed since opening.
        public bool IsOpen
        {
            get { return IsLive && LumoNative.lumo_player_is_open(handle); }
        }

        internal bool IsLive
        {
            get { return handle >= 0 && LumoLibrary.IsCurrent(generation); }
        }

        public LumoPlayerState State
        {
            get { return (LumoPlayerState)Checked("lumo_player_state", LumoNative.lumo_player_state(Live)); }
        }

        public bool IsPlaying { get { return State == LumoPlayerState.Playing; } }

        // The playback clock in seconds; setting it seeks (decoding from the
        // start when it goes backwards, or from a keyframe with FastSeek).
        public double Time
        {
            get { return LumoNative.lumo_player_get_time(Live); }
            set { Seek(value); }
        }

        // Length in seconds; 0 when the file does not say.
        public double Length { get { return LumoNative.lumo_player_get_time_length(Live); } }

        // Time / Length, or -1 when the length is unknown. Setting it moves the
        // clock without decoding; the picture follows at the next Update while
        // playing.
        public double NormalizedTime
        {
            get { return LumoNative.lumo_player_get_normalize_time(Live); }
            set { Checked("lumo_player_normalize_time", LumoNative.lumo_player_normalize_time(Live, value)); }
        }

        public double FrameRate { get { return LumoNative.lumo_player_get_frame_per_second(Live); } }
        public int Width { get { return LumoNative.lumo_player_get_width(Live); } }
        public int Height { get { return LumoNative.lumo_player_get_height(Live); } }
        public int PixelFormat { get { return LumoNative.lumo_player_get_pixel_format(Live); } }

        public bool Loop
        {
            get { return loop; }
            set
            {
                Checked("lumo_player_set_loop", LumoNative.lumo_player_set_loop(Live, value));
                loop = value;
            }
        }

        // The stream carries an alpha stream (VP8/VP9 with AlphaMode 1).
        public bool HasAlpha { get { return LumoNative.lumo_player_has_alpha(Live); } }

        // Decode the alpha stream into plane 3. Off when opened; setting it
        // on a stream without alpha throws (ERR_PLAYER_NO_ALPHA). A change
        // decodes the picture on show again under the new setting.
        public bool Alpha
        {
            get { return alpha; }
            set
            {
                Checked("lumo_player_set_alpha", LumoNative.lumo_player_set_alpha(Live, value));
                alpha = value;
            }
        }

        // Convert 4:2:2, 4:4:0, 4:4:4 and 10/12-bit VP9 pictures to I420
        // (off: such files show no picture). Off when opened.
        public bool Convert
        {
            get { return convert; }
            set
            {
                Checked("lumo_player_set_convert", LumoNative.lumo_player_set_convert(Live, value));
                convert = value;
            }
        }

        // The newest picture's colour matrix (ITU-T H.273: 1 BT.709, 5 and 6
        // BT.601, 9 BT.2020, 2 unspecified) and sample range.
        public int ColorMatrix { get { return LumoNative.lumo_player_get_color_matrix(Live); } }
        public bool FullRange { get { return LumoNative.lumo_player_get_full_range(Live); } }

        // Size of plane 0 (Y), 1 (U), 2 (V) or, with Alpha on, 3 (A) of the
        // current picture.
        public int BufferWidth(int plane) { return LumoNative.lumo_player_get_buffer_width(Live, plane); }
        public int BufferHeight(int plane) { return LumoNative.lumo_player_get_buffer_height(Live, plane); }

        // Copies plane 0, 1 or 2 of the newest picture to dst (size bytes,
        // rows rowPitch bytes apart, rowPitch >= BufferWidth(plane)). Returns
        // the picture's frame number, or -1 when there is no picture yet;
        // throws LumoException (ERR_PLAYER_BUFFER) when dst is too small.
        public int CopyPlane(int plane, IntPtr dst, int rowPitch, int size)
        {
            int result = LumoNative.lumo_player_copy_plane(Live, plane, dst, rowPitch, size);
            return result == -1 ? -1 : Checked("lumo_player_copy_plane", result);
        }

        // The frame number CopyPlane would answer now (-1: no picture to
        // copy), copying nothing.
        public int PictureFrame
        {
            get
            {
                int result = LumoNative.lumo_player_get_picture_frame(Live);
                return result == -1 ? -1 : Checked("lumo_player_get_picture_frame", result);
            }
        }

        public const double MinRate = 0.0625, MaxRate = 16.0;

        // The clock's rate, MinRate..MaxRate (1 when a player opens): a tick
        // of dt moves the clock by dt x Rate. Seeks and Time stay in the
        // stream's own seconds. The sound follows from 0.25 to 4 (its pitch
        // with it) and is silent outside.
        public double Rate
        {
            get { return LumoNative.lumo_player_get_rate(Live); }
            set
            {
                if (!(value >= MinRate && value <= MaxRate))
                    throw new ArgumentOutOfRangeException("value", value, "rate must lie in 0.0625..16");
                Checked("lumo_player_set_rate", LumoNative.lumo_player_set_rate(Live, value));
            }
        }

        public const double MaxAudioLatency = 0.5;

        // With DecodeAhead, the engine's output latency (seconds, 0..0.5; 0
        // when a player opens): what the engine still holds between a read
        // and the speaker. The sound is handed out that much ahead of the
        // clock, so that it is heard with the picture.
        public double AudioLatency
        {
            get { return LumoNative.lumo_player_get_audio_latency(Live); }
            set
            {
                if (!(value >= 0 && value <= MaxAudioLatency))
                    throw new ArgumentOutOfRangeException("value", value, "latency must lie in 0..0.5 s");
                Checked("lumo_player_set_audio_latency", LumoNative.lumo_player_set_audio_latency(Live, value));
            }
        }

        // Play and Pause answer false when the player already was (or was not)
        // playing and nothing changed.
        public bool Play()
        {
            return Checked("lumo_player_play", LumoNative.lumo_player_play(Live)) == LumoNative.OK;
        }

        public bool Pause()
        {
            return Checked("lumo_player_pause", LumoNative.lumo_player_pause(Live)) == LumoNative.OK;
        }

        // Back to 0 and stopped; the picture is emptied.
        public void Stop() { Checked("lumo_player_stop", LumoNative.lumo_player_stop(Live)); }

        public void Seek(double seconds)
        {
            Checked("lumo_player_time", LumoNative.lumo_player_time(Live, seconds));
        }

        // Seeks (and ticks that jump far) start decoding at the nearest keyframe
        // at or before the target instead of at the first frame: the same
        // pictures, in the time of at most one keyframe interval. Off when a
        // player opens.
        public bool FastSeek
        {
            get { return LumoNative.lumo_player_get_fast_seek(Live); }
            set { Checked("lumo_player_set_fast_seek", LumoNative.lumo_player_set_fast_seek(Live, value)); }
        }

        // Pictures the library's worker threads decode ahead of the clock,
        // 0..64 (0, when a player opens, decodes inside LumoLibrary.Update and
        // the seeks). The pictures and their times are exactly those of 0.
        public int DecodeAhead
        {
            get { return decodeAhead; }
            set
            {
                Checked("lumo_player_set_decode_ahead", LumoNative.lumo_player_set_decode_ahead(Live, value));
                decodeAhead = value;
            }
        }

        // libvpx's threads inside each decode, 1..16 (1 when a player opens),
        // from the next decoder the player makes (at once before the first
        // picture); the same pictures.
        public int DecodeThreads
        {
            get { return decodeThreads; }
            set
            {
                Checked("lumo_player_set_decode_threads", LumoNative.lumo_player_set_decode_threads(Live, value));
                decodeThreads = value;
            }
        }

        // With decode-ahead: seeks (Seek, Time, the fraction seek), Stop and a
        // Play from the end return at once and the workers decode the
        // target's picture. Until IsSeeking is false the picture (Frame,
        // the textures) stays the old one while Time answers the target,
        // and a playing clock waits there; then the player is exactly what
        // the seek would have made it. Off when a player opens.
        public bool AsyncSeek
        {
            get { return LumoNative.lumo_player_get_async_seek(Live); }
            set { Checked("lumo_player_set_async_seek", LumoNative.lumo_player_set_async_seek(Live, value)); }
        }

        // A seek's picture is still being decoded. Asking takes it once it is
        // ready (so does LumoLibrary.Update).
        public bool IsSeeking { get { return LumoNative.lumo_player_is_seeking(Live); } }

        // Calls that had to wait for a worker since the player opened: above
        // 0, the workers did not keep up (too few cores, or too few pictures
        // ahead).
        public int DecodeWaits
        {
            get { return Checked("lumo_player_get_decode_waits", LumoNative.lumo_player_get_decode_waits(Live)); }
        }

        // The file's sound track (its first Opus or Vorbis track): its own
        // channel count and rate, 0 when it has none the library can play.
        public int AudioChannels { get { return LumoNative.lumo_player_get_audio_channels(Live); } }
        public int AudioSampleRate { get { return LumoNative.lumo_player_get_audio_sample_rate(Live); } }

        // Switches the sound on, mixed to `channels` and resampled to
        // `sampleRate` (0: the track's own). Throws ERR_PLAYER_NO_AUDIO for a
        // file without a usable track, ERR_PLAYER_VALUE for a format out of
        // range (8000..192000 Hz, 1..8 channels).
        public void EnableAudio(int sampleRate = 0, int channels = 0)
        {
            Checked("lumo_player_set_audio", LumoNative.lumo_player_set_audio(Live, true, sampleRate, channels));
        }

        public void DisableAudio()
        {
            Checked("lumo_player_set_audio", LumoNative.lumo_player_set_audio(Live, false, 0, 0));
        }

        // Frames of silence handed out while playing, since the player opened.
        public int AudioUnderruns
        {
            get { return Checked("lumo_player_get_audio_underruns", LumoNative.lumo_player_get_audio_underruns(Live)); }
        }

        // From the audio thread: fills `data` (interleaved, `channels` to a
        // frame, the channel count the sound was switched on with) and
        // answers how many frames are sound; the rest is silence. Never
        // throws, never allocates; a closed player or sound that is off gives
        // silence and 0.
        public int ReadAudio(float[] data, int channels)
        {
            if (data == null || channels < 1) return 0;
            return ReadAudio(data, data.Length / channels, channels);
        }

        // The same for the first `frames` frames of `data`.
        public int ReadAudio(float[] data, int frames, int channels)
        {
            if (data == null || channels < 1 || frames < 0 || (long)frames * channels > data.Length) return 0;
            int h = handle;
            int result = h >= 0 ? LumoNative.lumo_player_audio_read(h, data, frames) : -1;
            if (result >= 0) return result;
            Array.Clear(data, 0, frames * channels);
            return 0;
        }

        // Closes the player (and the library closes its renderers), then the
        // source when the player opened it.
        public void Dispose()
        {
            int h = handle;
            if (h < 0) return;
            handle = -1;  // the audio thread stops reading before the close
            if (LumoLibrary.IsCurrent(generation))
                LumoResult.Check("lumo_player_close", LumoNative.lumo_player_close(h));
            if (ownsSource) Source.Dispose();
        }

        int Live
        {
            get
            {
                if (!IsLive) throw new ObjectDisposedException("LumoPlayer");
                return handle;
            }
        }

        int Checked(string function, int result)
        {
            return LumoResult.Check(function, result, Source.Uri);
        }
    }
}
