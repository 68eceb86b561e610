/*
 * Drives a player through simulated time and measures where the sound it hands out lies in a
 * reference decode. play() merges two event streams, ticks and audio reads, in time order: it sets
 * the simulated clock, then either updates the library or settles the player and reads from it.
 * Full reads go to locate(), which matches them against the oracle near the time the caller's
 * clock gives. The clock and the last tick are file-wide state, so clock_now() is meaningful only
 * during or after a play(), and timelines cannot overlap.
 */
#include "audio/timeline.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>

#include "audio/audio_oracle.h"
#include "core/context.h"
#include "lumo.h"
#include "platform/steady_clock.h"
#include "player/player.h"
#include "player/sound_ahead.h"

namespace timeline {
namespace {

double simulated = 0;
double read_simulated() { return simulated; }
// The last tick play() made: when, and whether it moved the clock.
double last_tick = 0;
bool last_tick_still = false;

}  // namespace

SimulatedClock::SimulatedClock() {
  simulated = 1000;
  lumo::set_steady_source(read_simulated);
}
SimulatedClock::~SimulatedClock() { lumo::set_steady_source(nullptr); }
double SimulatedClock::now() { return simulated; }
void SimulatedClock::set(double seconds) { simulated = seconds; }

const std::vector<float>& noise_oracle() {
  static const std::vector<float> oracle =
      audio_oracle::read_f32("a_opus_noise_48k.f32");
  return oracle;
}

double locate(const float* run, int frames, double guess) {
  static const double first =
      audio_oracle::audio_entry("a_opus_noise_48k.webm").first_time;
  // Oracle frame 0 lies at the stream's first audio time, so the guess is made relative to it here
  // and the result gets it back at the end.
  guess -= first;
  const std::vector<float>& oracle = noise_oracle();
  const long total = long(oracle.size() / 2);
  // A short stretch: a reader whose ratio is moved off 1 stretches its
  // sound, and the match must hold across the whole stretch.
  const int n = std::min(frames, 64);
  // 30 ms is 1440 frames, so up to 2881 start positions are tried around the guess.
  const long reach = kRate * 30 / 1000;
  const long centre = std::lround(guess * kRate);
  double run_energy = 0;
  for (int i = 0; i < 2 * n; ++i) run_energy += double(run[i]) * run[i];
  // A silent run has no direction to correlate and would divide by zero below.
  if (run_energy <= 0) return std::nan("");
  std::vector<double> score(size_t(2 * reach + 1), 0.0);
  long best_at = -1;
  for (long at = centre - reach; at <= centre + reach; ++at) {
    if (at < 0 || at + n > total) continue;
    double dot = 0, energy = 0;
    const float* o = oracle.data() + at * 2;
    for (int i = 0; i < 2 * n; ++i) {
      dot += double(run[i]) * o[i];
      energy += double(o[i]) * o[i];
    }
    double& c = score[size_t(at - centre + reach)];
    // Normalised correlation: 1 is the same shape at any volume, so a gain change does not hurt
    // the match.
    c = energy > 0 ? dot / std::sqrt(energy * run_energy) : 0;
    if (best_at < 0 || c > score[size_t(best_at - centre + reach)])
      best_at = at;
  }
  if (best_at < 0) return std::nan("");
  // Noise is like itself only where it is: elsewhere the match is weak.
  // Where the reader's ratio is moved off 1 the stretch matches less well.
  if (score[size_t(best_at - centre + reach)] < 0.7) return std::nan("");
  return first + double(best_at) / kRate;
}

double clock_now(int player) {
  const double time = lumo_player_get_time(player);
  if (lumo_player_state(player) != PLAYER_PLAYING || last_tick_still)
    return time;
  return time + (SimulatedClock::now() - last_tick);
}

void settle(int player) {
  lumo::Context& c = lumo::get_context();
  std::lock_guard<std::recursive_mutex> guard(c.lock);
  auto p = lumo::lookup(c.players, player);
  // A failed ASSERT leaves only this function; play() still goes on to its read.
  ASSERT_TRUE(p);
  if (p->sound_ahead) {
    EXPECT_TRUE(lumo::settle_sound_ahead(*p));
  }
}

std::vector<Read> play(int player, double seconds, const Options& o,
                       const std::function<double(double t)>& clock,
                       const std::function<void(double t)>& between) {
  std::vector<Read> reads;
  std::vector<float> buffer(size_t(kRead) * 2);
  const double start = SimulatedClock::now();
  const double read_every = kRead / (kRate * o.reader_pace);
  // Reads start half a period in: at pace 1 they come every 21.3 ms, the first at 10.7 ms, ahead
  // of a first 60 Hz tick at 16.7 ms.
  double next_tick = o.tick, next_read = read_every / 2, last_t = 0;
  last_tick = start;
  last_tick_still = false;
  int count = 0;
  for (;;) {
    // On a tie the tick goes first, so the read sees the updated player.
    const bool tick_first = next_tick <= next_read;
    const double t = tick_first ? next_tick : next_read;
    if (t > seconds) break;
    SimulatedClock::set(start + t);
    if (between) between(t);
    if (tick_first) {
      if (o.ticks(t)) {
        const bool still = o.still(t);
        lumo_update(still ? 0.0 : t - last_t);
        // Left alone when a tick is skipped, so the next dt spans the gap; a still tick does move
        // it, which drops the paused time.
        last_t = t;
        last_tick = SimulatedClock::now();
        last_tick_still = still;
      }
      next_tick += o.tick;
      continue;
    }
    next_read += read_every;
    settle(player);
    Read r;
    r.at = t;
    r.sound = lumo_player_audio_read(player, buffer.data(), kRead);
    if (r.sound == kRead && count++ % o.locate_every == 0) {
      double at = clock(t);
      if (o.lap > 0) at = std::fmod(at, o.lap);
      // Not across a loop's seam, where the stretch looked for is cut.
      const bool seam = o.lap > 0 && (at < 0.05 || at > o.lap - 0.05);
      if (!seam) r.offset = locate(buffer.data(), kRead, at) - at;
      r.looked = !seam;
    }
    reads.push_back(r);
  }
  return reads;
}

}  // namespace timeline
