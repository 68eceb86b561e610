#include "audio/audio_ring.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace lumo::audio {

AudioRing::AudioRing(int channel_count, int sample_rate, double seconds,
                     bool follow)
    : channels(channel_count),
      rate(sample_rate),
      capacity(static_cast<int64_t>(std::ceil(seconds * sample_rate))),
      samples(new float[static_cast<size_t>(capacity) *
                        static_cast<size_t>(channel_count)]()) {
  if (!follow) return;
  follower = std::make_unique<ClockFollower>();
  follower->init(channel_count, sample_rate);
}

int64_t AudioRing::filled_frames() const { return capacity - free_frames(); }

int64_t AudioRing::free_frames() const {
  const int64_t used = write_index.load(std::memory_order_relaxed) -
                       read_index.load(std::memory_order_acquire);
  return capacity - used;
}

// Memory order: the consumer may only copy frames it has seen published, and
// the producer may only overwrite frames the consumer has let go of. Hence
// write_index is stored with release after the frames and loaded with acquire
// before they are copied; read_index is stored with release after the copy
// and loaded with acquire before the space is written again. Weakly ordered
// processors (ARM) need every one of these; x86 would hide a missing one.
void AudioRing::write(const float* frames, int64_t n) {
  int64_t w = write_index.load(std::memory_order_relaxed);
  const size_t ch = static_cast<size_t>(channels);
  while (n > 0) {
    const int64_t at = w % capacity;
    const int64_t run = std::min(n, capacity - at);
    std::memcpy(samples.get() + static_cast<size_t>(at) * ch, frames,
                static_cast<size_t>(run) * ch * sizeof(float));
    frames += static_cast<size_t>(run) * ch;
    w += run;
    n -= run;
  }
  write_index.store(w, std::memory_order_release);
}

void AudioRing::jump(double time, double speed) {
  // Called with no read under way (ring_table.h); the release of the new
  // epoch publishes its start, time and speed to a reader that acquires it.
  const int64_t w = write_index.load(std::memory_order_relaxed);
  epoch_start.store(w, std::memory_order_relaxed);
  read_index.store(w, std::memory_order_release);
  epoch_time.store(time, std::memory_order_relaxed);
  epoch_speed.store(speed, std::memory_order_relaxed);
  epoch.fetch_add(1, std::memory_order_release);
}

namespace {

void silence(float* out, int64_t frames, int channels) {
  std::memset(out, 0,
              static_cast<size_t>(frames) * static_cast<size_t>(channels) *
                  sizeof(float));
}

}  // namespace

int AudioRing::read(float* out, int frames) {
  if (frames <= 0) return 0;
  if (follower) return follower->read(*this, out, frames);
  int64_t r = read_index.load(std::memory_order_relaxed);
  const uint32_t e = epoch.load(std::memory_order_acquire);
  if (e != seen_epoch) {
    // The producer changes epoch_start only before bumping the epoch, and
    // never moves it back past what it has written since, so a start taken
    // from a newer jump is harmless. Acquire keeps the second look at the
    // epoch after this load (on ARM a later load may be satisfied first), so
    // that a jump seen there is one that may have changed the start.
    const int64_t start = epoch_start.load(std::memory_order_acquire);
    if (epoch.load(std::memory_order_acquire) != e) {
      silence(out, frames, channels);  // another jump under way: next time
      return 0;
    }
    seen_epoch = e;
    if (start > r) r = start;
    read_index.store(r, std::memory_order_release);
    priming = true;
    window_frames = 0;
    window_min_excess = INT64_MAX;
  }
  const bool is_playing = playing.load(std::memory_order_acquire);
  const bool has_ended = ended.load(std::memory_order_acquire);
  if ((!is_playing && !has_ended) || muted.load(std::memory_order_acquire)) {
    silence(out, frames, channels);
    return 0;
  }
  const int64_t available = write_index.load(std::memory_order_acquire) - r;
  const int64_t margin = static_cast<int64_t>(kPrimeMargin * rate);
  // Start (and start again after running dry) only with a read's worth and
  // a margin in hand, so that the ticks' jitter does not cut the sound; a
  // read larger than half the ring starts with half the ring.
  const int64_t wanted = std::min<int64_t>(frames + margin, capacity / 2);
  if (priming && !has_ended && available < wanted) {
    silence(out, frames, channels);
    underruns.fetch_add(frames, std::memory_order_relaxed);
    return 0;
  }
  priming = false;
  int64_t skip = 0;
  if (!has_ended) {
    // A reader slower than the clock lets sound pile up: judged on the
    // smallest lag over a window of reads, so that a long tick is no reason.
    window_min_excess = std::min(window_min_excess, available - frames);
    window_frames += frames;
    if (window_frames >= static_cast<int64_t>(kExcessWindow * rate)) {
      if (window_min_excess > static_cast<int64_t>(kMaxExcess * rate))
        skip = window_min_excess - margin;
      window_frames = 0;
      window_min_excess = INT64_MAX;
    }
  }
  r += skip;
  dropped.fetch_add(skip, std::memory_order_relaxed);
  const int64_t n = std::min<int64_t>(frames, available - skip);
  const size_t ch = static_cast<size_t>(channels);
  int64_t done = 0;
  while (done < n) {
    const int64_t at = (r + done) % capacity;
    const int64_t run = std::min(n - done, capacity - at);
    std::memcpy(out + static_cast<size_t>(done) * ch,
                samples.get() + static_cast<size_t>(at) * ch,
                static_cast<size_t>(run) * ch * sizeof(float));
    done += run;
  }
  read_index.store(r + n, std::memory_order_release);
  if (n < frames) {
    silence(out + static_cast<size_t>(n) * ch, frames - n, channels);
    if (!has_ended) {
      underruns.fetch_add(frames - n, std::memory_order_relaxed);
      priming = true;
    }
  }
  return static_cast<int>(n);
}

}  // namespace lumo::audio
