#include "audio/clock_follow.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "audio/audio_ring.h"
#include "platform/steady_clock.h"

namespace lumo::audio {
namespace {

constexpr auto kRelaxed = std::memory_order_relaxed;

void silence(float* out, int64_t frames, int channels) {
  std::memset(out, 0,
              static_cast<size_t>(frames) * static_cast<size_t>(channels) *
                  sizeof(float));
}

// Ratio steps smaller than this are not worth the resampler's new filter.
constexpr double kRatioStep = 2e-5;

}  // namespace

// Sequentially consistent throughout: one total order of the writer's and
// the reader's operations, so that a reader that saw the same even count
// before and after saw one publish whole.
void ClockShare::publish(const ClockSnapshot& s) {
  const uint32_t n = sequence.load();
  sequence.store(n + 1);
  at.store(s.at);
  steady.store(s.steady);
  rate.store(s.rate);
  end.store(s.end);
  running.store(s.running);
  ended.store(s.ended);
  epoch.store(s.epoch);
  sequence.store(n + 2);
}

bool ClockShare::load(ClockSnapshot& s) const {
  const uint32_t before = sequence.load();
  if (before & 1u) return false;
  ClockSnapshot got;
  got.at = at.load();
  got.steady = steady.load();
  got.rate = rate.load();
  got.end = end.load();
  got.running = running.load();
  got.ended = ended.load();
  got.epoch = epoch.load();
  if (sequence.load() != before) return false;
  s = got;
  return true;
}

void ClockFollower::init(int channels, int sample_rate) {
  rate = sample_rate;
  if (!drift.init(channels, sample_rate, sample_rate, kDriftQuality))
    throw std::bad_alloc();
  // The filter for the largest ratio is made now, so that moving the ratio
  // on the audio thread never allocates.
  if (!drift.set_speed(1 + kDriftRatioLimit) || !drift.set_speed(1.0))
    throw std::bad_alloc();
}

int ClockFollower::read(AudioRing& g, float* out, int frames) {
  const int ch = g.channels;
  ClockSnapshot snap;
  if (g.clock.load(snap)) clock = snap;
  int64_t r = g.read_index.load(kRelaxed);
  const uint32_t e = g.epoch.load(std::memory_order_acquire);
  if (e != seen_epoch) {
    const int64_t start = g.epoch_start.load(kRelaxed);
    const double time = g.epoch_time.load(kRelaxed);
    const double speed = g.epoch_speed.load(kRelaxed);
    if (g.epoch.load(std::memory_order_acquire) != e) {
      silence(out, frames, ch);  // another jump under way: next time
      return 0;
    }
    seen_epoch = e;
    epoch_start = start;
    epoch_time = time;
    epoch_speed = speed;
    if (start > r) r = start;
    g.read_index.store(r, std::memory_order_release);
    placed = false;
  }
  const double now = steady_seconds();
  const double since = std::max(0.0, now - last_read);
  last_read = now;
  // A jump under way has made its epoch but not yet said where its clock
  // stands: nothing is taken from the ring until it has.
  if (clock.epoch != seen_epoch || g.muted.load(std::memory_order_acquire) ||
      (!clock.running && !clock.ended)) {
    placed = false;
    silence(out, frames, ch);
    return 0;
  }
  const double frame_time = epoch_speed / rate;  // clock time per frame
  auto time_at = [&](int64_t i) {
    return epoch_time + static_cast<double>(i - epoch_start) * frame_time;
  };
  const int64_t written = g.write_index.load(std::memory_order_acquire);
  int64_t limit = written;
  int64_t pad = 0;
  if (clock.ended) {
    // What is left up to the end, then silence; no following.
    const double left = (clock.end - time_at(r)) / frame_time;
    limit = r + std::clamp<int64_t>(
                    static_cast<int64_t>(std::ceil(std::max(left, 0.0))), 0,
                    written - r);
    if (!placed) {
      drift.reset();
      out_time = time_at(r);
      placed = true;
    }
  } else {
    const double since_tick = std::max(now - clock.steady, 0.0);
    const bool held = since_tick > kMaxExtrapolation;
    const double ahead =
        std::min(since_tick, kMaxExtrapolation) + g.latency.load(kRelaxed);
    const double target = clock.at + ahead * clock.rate;
    bool place = !placed;
    bool counted = placed;  // a correction, not the start after a jump
    if (placed) {
      const double offset = (out_time - target) / clock.rate;
      if (held && offset >= 0) {
        // A hitch longer than the extrapolation: the sound waits for the
        // next tick where it stands.
        silence(out, frames, ch);
        g.underruns.fetch_add(frames, kRelaxed);
        return 0;
      }
      if (std::fabs(offset) > kResyncSeconds) {
        place = true;
        filtered = 0;
      } else if (!held) {
        const double w = std::min(1.0, since / kFollowFilter);
        filtered += (offset - filtered) * w;
        const double step =
            -filtered * since / (kFollowSeconds * kFollowIntegral);
        const double proportional = -filtered / kFollowSeconds;
        // The integral learns the reader's drift; not while the ratio is at
        // its limit anyway (it would only overshoot afterwards).
        if (std::fabs(proportional + integral + step) < kDriftRatioLimit)
          integral += step;
        const double wanted =
            1 + std::clamp(proportional + integral, -kDriftRatioLimit,
                           kDriftRatioLimit);
        if (std::fabs(wanted - ratio) >= kRatioStep && drift.set_speed(wanted))
          ratio = wanted;
      }
      last_offset.store(offset, kRelaxed);
    }
    if (place) {
      const double behind = (target - time_at(r)) / frame_time;
      const int64_t n = static_cast<int64_t>(std::llround(behind));
      if (n >= 0) {
        const int64_t skip = std::min(n, written - r);
        r += skip;
        if (counted) g.dropped.fetch_add(skip, kRelaxed);
        if (skip < n) {
          // The sound at the clock is not there yet.
          g.read_index.store(r, std::memory_order_release);
          placed = false;
          silence(out, frames, ch);
          g.underruns.fetch_add(frames, kRelaxed);
          return 0;
        }
      } else if (-n >= frames) {
        // Ahead of the clock by more than a read: silence, and the same
        // question next time.
        placed = false;
        silence(out, frames, ch);
        g.underruns.fetch_add(frames, kRelaxed);
        return 0;
      } else {
        pad = -n;
      }
      drift.reset();
      out_time = time_at(r) - static_cast<double>(pad) * frame_time;
      placed = true;
      last_offset.store(0.0, kRelaxed);
    }
  }
  last_ratio.store(ratio, kRelaxed);
  silence(out, pad, ch);
  int64_t done = pad;
  const float* ring = g.samples.get();
  while (done < frames && r < limit) {
    const int64_t at = r % g.capacity;
    uint32_t in = static_cast<uint32_t>(std::min(limit - r, g.capacity - at));
    uint32_t made = static_cast<uint32_t>(frames - done);
    drift.process(ring + static_cast<size_t>(at) * static_cast<size_t>(ch), &in,
                  out + static_cast<size_t>(done) * static_cast<size_t>(ch),
                  &made);
    r += in;
    done += made;
    out_time += static_cast<double>(made) * ratio * frame_time;
    if (in == 0 && made == 0) break;
  }
  g.read_index.store(r, std::memory_order_release);
  if (done < frames) {
    silence(out + static_cast<size_t>(done) * static_cast<size_t>(ch),
            frames - done, ch);
    if (!clock.ended) {
      g.underruns.fetch_add(frames - done, kRelaxed);
      placed = false;  // ran dry: start again at the clock
    }
  }
  g.underruns.fetch_add(pad, kRelaxed);
  return static_cast<int>(done - pad);
}

}  // namespace lumo::audio
