// The sound of one player on its way to the engine's audio thread: a
// single-producer single-consumer ring of interleaved float frames. The
// producer (the update tick and the transport calls, under the context lock)
// writes; the consumer (lumo_player_audio_read, on the audio thread) reads.
// Nothing here allocates after construction, and neither side ever waits for
// the other.
#ifndef LUMO_AUDIO_AUDIO_RING_H
#define LUMO_AUDIO_AUDIO_RING_H

#include <atomic>
#include <cstdint>
#include <memory>

#include "audio/clock_follow.h"

namespace lumo::audio {

// Reader tuning, in seconds.
inline constexpr double kRingSeconds = 0.5;     // capacity
inline constexpr double kPrimeMargin = 0.010;   // held beyond one read
inline constexpr double kMaxExcess = 0.030;     // more lag is dropped
inline constexpr double kExcessWindow = 0.250;  // reads the lag is judged on
// With decode-ahead the workers keep this much sound ahead of the reader.
inline constexpr double kAheadRingSeconds = 2.0;

struct AudioRing {
  int channels;
  int rate;
  int64_t capacity;  // frames
  std::unique_ptr<float[]> samples;

  // Producer side (written with release, read by the consumer with acquire).
  std::atomic<int64_t> write_index{0};
  // A jump (seek, stop, rewind) starts a new epoch at `epoch_start`: the
  // reader drops everything before it.
  std::atomic<uint32_t> epoch{0};
  std::atomic<int64_t> epoch_start{0};
  // Where the epoch lies on the player's clock: its first frame at
  // `epoch_time`, each one after it `epoch_speed` / rate later.
  std::atomic<double> epoch_time{0};
  std::atomic<double> epoch_speed{1};
  // Whether the player plays (the reader hands out silence otherwise) and
  // whether it has ended (the reader hands out what is left, then silence).
  std::atomic<bool> playing{false};
  std::atomic<bool> ended{false};
  // The playback rate is beyond the sound's: silence, and no underrun.
  std::atomic<bool> muted{false};
  // With decode-ahead: the clock the reader follows, the engine's output
  // latency the sound is put ahead by (seconds), and the reader's state.
  ClockShare clock;
  std::atomic<double> latency{0};
  std::unique_ptr<ClockFollower> follower;

  // Consumer side.
  std::atomic<int64_t> read_index{0};
  std::atomic<int64_t> underruns{0};  // frames of silence while playing
  std::atomic<int64_t> dropped{0};    // frames dropped to catch up
  uint32_t seen_epoch = 0;
  bool priming = true;
  int64_t window_frames = 0;  // frames handed out in the current window
  int64_t window_min_excess = INT64_MAX;

  // With `follow`, the reader hands out the sound at the clock
  // (ClockFollower). May throw std::bad_alloc.
  AudioRing(int channel_count, int sample_rate, double seconds = kRingSeconds,
            bool follow = false);
  AudioRing(const AudioRing&) = delete;
  AudioRing& operator=(const AudioRing&) = delete;

  // Producer: room for how many frames now.
  int64_t free_frames() const;
  // Producer: appends n frames (at most free_frames()).
  void write(const float* frames, int64_t n);
  // Producer: frames buffered now.
  int64_t filled_frames() const;
  // Producer, with no read under way (ring_table.h): drops what is
  // buffered, room and all; the reader starts again from here, which stands
  // at clock time `time`, frames following `speed` / rate apart.
  void jump(double time = 0, double speed = 1);

  // Consumer: fills `frames` frames and answers how many were sound.
  int read(float* out, int frames);
};

}  // namespace lumo::audio

#endif
