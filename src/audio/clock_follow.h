// With decode-ahead the reader does not take whatever the ticks made: it
// hands out the sound at the player's clock, extrapolated from the last tick
// by the steady time since, and follows a reader whose pace differs from the
// clock's by moving a resampler's ratio a little, never by gaps.
#ifndef LUMO_AUDIO_CLOCK_FOLLOW_H
#define LUMO_AUDIO_CLOCK_FOLLOW_H

#include <atomic>
#include <cstdint>
#include <limits>

#include "audio/resampler.h"

namespace lumo::audio {

struct AudioRing;

// How far past the last tick the clock is extrapolated (steady seconds):
// a longer hitch of the script thread holds the sound there until the next
// tick.
inline constexpr double kMaxExtrapolation = 0.25;
// The most the drift resampler's ratio moves either way: a reader up to 2 %
// faster or slower than the clock is followed with room to spare; beyond,
// the offset grows until it is dropped or padded.
inline constexpr double kDriftRatioLimit = 0.025;
// An offset of the sound from the clock beyond this (seconds) is put right
// at once: the sound ahead is padded with silence, the sound behind dropped.
inline constexpr double kResyncSeconds = 0.010;
// The follower's loop: the offset is smoothed over kFollowFilter, and the
// ratio moves by offset / kFollowSeconds plus its integral over
// kFollowIntegral x kFollowSeconds.
inline constexpr double kFollowFilter = 0.1;
inline constexpr double kFollowSeconds = 0.15;
inline constexpr double kFollowIntegral = 1.5;
// The engine's own output latency the caller may hand in (seconds).
inline constexpr double kMaxLatency = 0.5;

// The player's clock as the last call left it.
struct ClockSnapshot {
  double at = 0;      // the clock, loop laps included, at `steady`
  double steady = 0;  // steady seconds
  double rate = 1;    // clock seconds per steady second
  double end = std::numeric_limits<double>::infinity();  // where sound ends
  bool running = false;  // the clock runs on from `at`
  bool ended = false;    // the player has ended: the sound stops at `end`
  uint32_t epoch = 0;    // the ring's epoch the clock is of
};

// One writer (the calls, under the context lock), one reader (the audio
// thread); a sequence count tells the reader it caught a write half done.
struct ClockShare {
  std::atomic<uint32_t> sequence{0};
  std::atomic<double> at{0};
  std::atomic<double> steady{0};
  std::atomic<double> rate{1};
  std::atomic<double> end{std::numeric_limits<double>::infinity()};
  std::atomic<bool> running{false};
  std::atomic<bool> ended{false};
  std::atomic<uint32_t> epoch{0};

  void publish(const ClockSnapshot& snapshot);
  // False when a publish was under way: the caller keeps its last one.
  bool load(ClockSnapshot& snapshot) const;
};

// The reader's side, used from the audio thread only. Allocates in init
// (on the calling thread), never in read.
struct ClockFollower {
  Resampler drift;
  int rate = 0;
  ClockSnapshot clock;
  uint32_t seen_epoch = 0;
  int64_t epoch_start = 0;  // of the epoch read now
  double epoch_time = 0;
  double epoch_speed = 1;
  bool placed = false;  // the output follows on from the last read
  double out_time = 0;  // clock time of the next frame handed out
  double ratio = 1;     // of the drift resampler now
  double filtered = 0;  // the offset, smoothed (steady seconds)
  double integral = 0;
  double last_read = 0;  // steady time of the last read
  // For tests and benchmarks: the sound's offset from the clock at the
  // start of the last read that handed out sound (steady seconds, positive:
  // the sound is ahead), and the drift ratio then.
  std::atomic<double> last_offset{0};
  std::atomic<double> last_ratio{1};

  // Throws std::bad_alloc when there is no memory.
  void init(int channels, int sample_rate);
  int read(AudioRing& ring, float* out, int frames);
};

}  // namespace lumo::audio

#endif
