// The producer side of one player's sound: its own cursor over the segment,
// the decoder, the mix into the output layout, the resampler and the ring.
// Without decode-ahead everything here runs on the script thread under the
// context lock; with it, a worker produces too, and whoever produces holds
// the producer's lock (ahead/sound_ahead.h).
#ifndef LUMO_AUDIO_AUDIO_STREAM_H
#define LUMO_AUDIO_AUDIO_STREAM_H

#include <cstdint>
#include <memory>
#include <vector>

#include "audio/audio_codec.h"
#include "audio/audio_demux.h"
#include "audio/channel_layout.h"
#include "audio/resampler.h"
#include "webm/stream.h"

namespace lumo::audio {

struct AudioRing;

// A tick longer than this (a hitch) restarts the sound at the new clock
// rather than handing the whole interval out late.
inline constexpr double kMaxTickSeconds = 0.25;
inline constexpr int kStageFrames = 1024;
inline constexpr float kMaxSample = 2.0f;  // the largest magnitude handed out

struct AudioStream {
  TrackInfo track;
  std::unique_ptr<AudioCodec> codec;
  MixMatrix mix;
  std::unique_ptr<Resampler> resampler;  // null when the rates agree
  std::shared_ptr<AudioRing> ring;
  int slot = -1;  // the player's in the audio thread's table (ring_table.h)
  int out_rate = 0;
  int out_channels = 0;
  int64_t lap_frames = 0;  // the segment's duration in track frames
  // How the sound is made: the player's loop flag and playback rate as the
  // producer last took them (the rate changes only at a jump), whether the
  // rate is beyond the sound's, and whether a worker produces ahead of the
  // clock (it then stops at the end of a stream that does not loop).
  bool loop = false;
  double speed = 1.0;
  bool muted = false;
  bool ahead = false;

  // Decoding, in track frames counted from the stream's time 0.
  AudioCursor cursor;
  AudioPacket packet;
  bool end_of_sound = false;
  bool anchored = false;
  bool provisional = false;  // placed by a guessed duration
  int64_t next_index = 0;    // where the next decoded frame belongs
  int64_t pre_skip_left = 0;
  std::vector<float> decoded;  // one packet, codec channels
  std::vector<float> pending;  // one packet mixed to the output channels
  int64_t pending_index = 0;
  int64_t pending_frames = 0;
  int64_t position = 0;  // the next frame handed to the resampler

  // Input staged for the resampler, and its output.
  std::vector<float> stage_in;
  int64_t stage_in_frames = 0;
  int64_t stage_in_used = 0;
  std::vector<float> stage_out;

  // The output timeline since the last jump.
  double epoch_time = 0;  // player time at output frame 0
  double laps_time = 0;   // loop lengths passed since
  int64_t out_written = 0;

  // With decode-ahead, the calls' view of the clock since the last jump:
  // loop lengths passed, and the clock (laps included) at the last tick.
  double clock_laps = 0;
  bool published_running = false;
  bool published_ended = false;

  AudioStream() = default;
  AudioStream(const AudioStream&) = delete;
  AudioStream& operator=(const AudioStream&) = delete;
};

enum class SetupResult { kOk, kNoTrack, kBadValue };
// Finds the track and builds everything for output at `rate` Hz and
// `channels` channels (0: the track's own), produced by the ticks or, with
// `ahead`, by a worker; `slot` is the player's in the audio thread's table.
// May throw std::bad_alloc.
SetupResult setup_audio(Stream& stream, AudioStream& sound, int slot, int rate,
                        int channels, bool ahead);
// A new ring for the stream, for production by the ticks or ahead of the
// clock; what the old one held is gone. May throw std::bad_alloc.
void remake_ring(AudioStream& stream, bool ahead);
// Makes the resampler that sound at `speed` needs, if the stream has none.
// May throw std::bad_alloc.
void need_resampler(AudioStream& stream, double speed);
// The track's own rate and channels, or 0 and 0.
void probe_audio(Stream& stream, int& rate, int& channels);

// Drops what is buffered and continues from player time `time`.
void jump_to(Stream& stream, AudioStream& sound, double time);
// Produces the sound for player time [from, to) into the ring; a looping
// player's clock may have passed the end of the stream on the way.
void produce(Stream& stream, AudioStream& sound, bool loop, double from,
             double to);
// Ahead of the clock: up to `frames` more frames into the ring (as many as
// it has room for); answers how many. Fewer at the end of a stream that does
// not loop.
int64_t produce_ahead(Stream& stream, AudioStream& sound, int64_t frames);
// Tells the reader whether the player plays or has ended.
void publish_state(AudioStream& sound, bool playing, bool ended);

}  // namespace lumo::audio

#endif
