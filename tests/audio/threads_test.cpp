// The engine's audio thread reads while the script thread ticks, seeks,
// loops, pauses, switches the sound off and on, and closes and reopens the
// player: every frame of sound handed out is the stream's sound at a time
// the script put it at, none is handed out twice, and nothing while paused.
// Run under ThreadSanitizer too (label `threads`).
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "audio/audio_oracle.h"
#include "lumo.h"
#include "support/test_support.h"

namespace {

constexpr int kRate = 48000;
constexpr int kRead = 512;
constexpr double kTick = 1.0 / 60;
// Where the script seeks to; a loop and a stop go to 0.
const double kSeeks[] = {0.0, 0.25, 0.5, 0.75};

struct Shared {
  std::atomic<bool> done{false};
  std::atomic<long> restart_at{0};  // frame where switching on restarted
  std::atomic<int> handle{-1};
  // Seeks, stops, switching the sound and reopening: counted as they start
  // and as they end, so that a reader can tell whether one may have fallen
  // between two of its reads.
  std::atomic<int> jumps_started{0};
  std::atomic<int> jumps_finished{0};
  std::atomic<int> pause_gen{0};  // odd while paused
};

// Finds where a run of sound belongs in the stream: right after the
// previous run, at one of the times the script jumps to, or, when neither
// (the reader fell so far behind that sound was dropped, or a slow tick
// started the sound again at its clock), anywhere in one lap. Opus after a
// jump is close to (not identical with) the continuous decode.
long locate(const std::vector<float>& oracle, long lap, const float* run,
            int frames, long continuing, long restart) {
  auto snr = [&](long at) {
    if (at < 0 || size_t(at + frames) * 2 > oracle.size()) return -1e9;
    return audio_oracle::difference(run, oracle.data() + at * 2,
                                    size_t(frames) * 2)
        .snr_db;
  };
  auto fits = [&](long at) { return snr(at) >= 25.0; };
  if (continuing >= 0 && fits(continuing)) return continuing;
  for (double t : kSeeks) {
    const long at = std::lround(t * kRate);
    if (fits(at)) return at;
  }
  if (fits(restart)) return restart;
  // The first 32 frames pick the candidates, the whole run decides: the
  // best fit in the lap, since the tone comes close to itself elsewhere
  // (25 dB) and the first fit can be such a place.
  const int head = std::min(frames, 32);
  double energy = 0;
  for (int i = 0; i < head * 2; ++i) energy += double(run[i]) * run[i];
  long best = -1;
  double best_snr = 25.0;
  for (long at = 0; at < lap; ++at) {
    double error = 0;
    for (int i = 0; i < head * 2 && error <= 0.01 * energy; ++i) {
      const double e = double(run[i]) - oracle[size_t(at * 2 + i)];
      error += e * e;
    }
    if (error > 0.01 * energy) continue;
    const double s = snr(at);
    if (s >= best_snr) {
      best = at;
      best_snr = s;
    }
  }
  return best;
}

// With decode-ahead the reader's drift resampler stretches a run by up to
// 2.5 %, so a run is found in two steps, by correlation with the noise
// fixture: candidates where 128 of its frames match as they stand (a stretch
// of 2.5 % moves them by 3 frames at most), then the one where the whole run
// matches stretched as the resampler may have stretched it (pink noise can
// match itself over 128 frames far away, never over hundreds). A run that
// starts with silence (padded, the sound being ahead of the clock) is found
// by its first frame of sound. Answers where that frame lies, and sets
// `skipped` to the frames of silence before it.
long locate_noise(const std::vector<float>& oracle, long lap, const float* run,
                  int frames, long continuing, long restart, int& skipped) {
  skipped = 0;
  while (skipped < frames && run[skipped * 2] == 0 && run[skipped * 2 + 1] == 0)
    skipped += 1;
  int last = frames;  // a run that ran dry ends in silence
  while (last > skipped && run[last * 2 - 2] == 0 && run[last * 2 - 1] == 0)
    last -= 1;
  const int n = 128;
  if (last - skipped < 3 * n) return -2;  // too short to tell
  // Across the loop's seam the stream has a few milliseconds without sound
  // (its sound is shorter than its pictures): nothing to correlate there.
  for (int f = skipped, zeros = 0; f < last; ++f) {
    zeros = run[f * 2] == 0 && run[f * 2 + 1] == 0 ? zeros + 1 : 0;
    if (zeros >= 32) return -2;
  }
  const long oracle_frames = long(oracle.size() / 2);
  // The correlation of the run's frames from skipped + n (the drift
  // resampler's filter starts from nothing where the reader started again)
  // to `to` with the oracle from `at` + n on, the run's frame j at
  // at + j x stretch.
  auto correlation = [&](long at, double stretch, int to) {
    double dot = 0, e = 0, energy = 0;
    for (int j = n; skipped + j < to; ++j) {
      const double p = double(at) + j * stretch;
      const long i = long(p);
      if (i < 0 || i + 1 >= oracle_frames) return 0.0;
      const double f = p - double(i);
      for (int ch = 0; ch < 2; ++ch) {
        const double o = oracle[size_t(i * 2 + ch)] * (1 - f) +
                         oracle[size_t((i + 1) * 2 + ch)] * f;
        const double x = run[(skipped + j) * 2 + ch];
        dot += x * o;
        e += o * o;
        energy += x * x;
      }
    }
    return e > 0 && energy > 0 ? dot / std::sqrt(e * energy) : 0.0;
  };
  // The whole run, at the best stretch within the resampler's reach, from
  // anywhere the stretch may have moved the candidate's 128 frames from.
  auto whole_run = [&](long& at) {
    double best = 0;
    const long from = at;
    for (long d = -8; d <= 8; ++d)
      for (int s = -12; s <= 12; ++s) {
        const double c = correlation(from + d, 1 + s * 0.0025, last);
        if (c > best) {
          best = c;
          at = from + d;
        }
      }
    return best;
  };
  // The best few places in [from, to) where 128 frames match as they stand,
  // and of them the one the whole run matches best at 0.9 or more (where it
  // is, 0.95 to 1; a place 128 frames match by chance, 0.8 at most).
  auto found_in = [&](long from, long to) {
    from = std::max(from, 0L);
    to = std::min(to, lap);
    std::vector<std::pair<double, long>> candidates;
    for (long at = from; at < to; ++at) {
      const double c = correlation(at, 1.0, skipped + 2 * n);
      if (c >= 0.6) candidates.push_back({c, at});
    }
    std::sort(candidates.rbegin(), candidates.rend());
    long best = -1;
    double best_c = 0.9;
    for (size_t k = 0; k < candidates.size() && k < 8; ++k) {
      long at = candidates[k].second;
      const double c = whole_run(at);
      if (c >= best_c) {
        best_c = c;
        best = at;
      }
    }
    return best;
  };
  // Near where the run should be first, then ahead of it (a reader behind
  // the clock skips ahead), near where the script jumps to, then anywhere
  // in the lap (slow under the sanitizers: the last resort).
  const long reach = kRate * 30 / 1000;
  if (continuing >= 0) {
    const long near =
        found_in(continuing + skipped - reach, continuing + skipped + reach);
    if (near >= 0) return near;
    const long later =
        found_in(continuing + skipped, continuing + skipped + kRate / 2);
    if (later >= 0) return later;
  }
  std::vector<long> targets = {restart};
  for (double t : kSeeks) targets.push_back(std::lround(t * kRate));
  for (long t : targets) {
    const long at = found_in(t - reach, t + 4 * reach);
    if (at >= 0) return at;
  }
  return found_in(0, lap);
}

// Made by the ticks, or decoded ahead by the workers and handed out at the
// clock (where a play after a pause starts the sound again at the clock, as
// a jump does).
class AudioThreads : public testing::TestWithParam<bool> {};

TEST_P(AudioThreads, TheReaderOnlyEverGetsTheRightSound) {
  const bool ahead = GetParam();
  lumo_test::OpenContext context;
  const char* const file =
      ahead ? "a_opus_noise_48k.webm" : "a_opus_stereo_48k.webm";
  const std::string path = lumo_test::corpus_file(file);
  const int source = lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
  ASSERT_GE(source, 0);
  auto open = [&] {
    const int p =
        lumo_player_open_advanced(source, BACKEND_SOFTWARE, true, true, 0.0);
    if (ahead) {
      EXPECT_EQ(lumo_player_set_decode_ahead(p, 3), OK);
    }
    EXPECT_EQ(lumo_player_set_audio(p, true, kRate, 2), OK);
    return p;
  };
  Shared shared;
  shared.handle = open();
  // Two laps of the stream (its sound, then silence up to the player's
  // duration), for runs across the loop's seam.
  const long lap =
      std::lround(lumo_player_get_time_length(shared.handle) * kRate);
  std::vector<float> oracle = audio_oracle::read_f32(
      ahead ? "a_opus_noise_48k.f32" : "a_opus_stereo_48k.f32");
  oracle.resize(size_t(lap) * 2);
  oracle.insert(oracle.end(), oracle.begin(), oracle.end());

  std::atomic<long> runs{0}, misplaced{0}, repeated{0}, while_paused{0};
  std::atomic<long> sound_frames{0};
  std::thread reader([&] {
    std::vector<float> buffer(kRead * 2);
    long next = -1;  // where the next run continues the last
    int finished_before_last = 0;
    const auto period = std::chrono::microseconds(1000000 * kRead / kRate);
    auto wake = std::chrono::steady_clock::now();
    while (!shared.done) {
      const int finished_before = shared.jumps_finished.load();
      const int before = shared.pause_gen.load();
      const int n = lumo_player_audio_read(shared.handle, buffer.data(), kRead);
      const int after = shared.pause_gen.load();
      const int started_after = shared.jumps_started.load();
      if (n > 0) {
        runs += 1;
        sound_frames += n;
        if (before == after && before % 2 == 1) while_paused += 1;
        int skipped = 0;
        const long at =
            ahead ? locate_noise(oracle, lap, buffer.data(), kRead, next,
                                 shared.restart_at.load(), skipped)
                  : locate(oracle, lap, buffer.data(), n, next,
                           shared.restart_at.load());
        // The drift resampler's stretch, and its resyncs of up to 10 ms.
        const long slack = ahead ? kRate / 50 : 0;
        if (at == -1) {
          misplaced += 1;
        } else if (at >= 0 && at != next && next >= 0 &&
                   started_after == finished_before_last) {
          // Without a jump the sound may skip ahead (a reader lagging more
          // than the ring keeps), never back.
          const long skip = ((at - next) % lap + lap) % lap;
          if (skip > lap / 2 && lap - skip > slack) repeated += 1;
        }
        finished_before_last = finished_before;
        next = at < 0 ? -1 : (at + (ahead ? kRead - skipped : n)) % lap;
      }
      wake += period;
      std::this_thread::sleep_until(wake);
    }
  });

  // With decode-ahead the sound follows the clock the ticks make; on a
  // loaded machine, under the sanitizers or an emulator the script thread
  // runs slower than its ticks say, and the reader waits for that clock. The
  // run goes on until there is enough sound to check (under ThreadSanitizer
  // on two cores, half a second of it takes about 30 s; under qemu on two
  // cores, where matching one read takes the reader up to 2 s, about 95 s).
  const long wanted = ahead ? kRate / 2 : 2 * kRate;
#ifdef LUMO_TEST_EMULATED
  const auto longest = std::chrono::seconds(180);
#else
  const auto longest = std::chrono::seconds(90);
#endif
  const auto start = std::chrono::steady_clock::now();
  const auto running = [&] {
    const auto spent = std::chrono::steady_clock::now() - start;
    return spent < std::chrono::seconds(4) ||
           (sound_frames.load() <= wanted && spent < longest);
  };
  auto wake = start;
  int step = 0;
  while (running()) {
    const int h = shared.handle;
    lumo_update(kTick);  // loops go on seamlessly: no jump
    step += 1;
    struct Jump {
      Shared& s;
      explicit Jump(Shared& shared) : s(shared) { s.jumps_started += 1; }
      ~Jump() { s.jumps_finished += 1; }
    };
    if (step % 37 == 0) {
      Jump jump(shared);
      lumo_player_time(h, kSeeks[(step / 37) % 4]);
    } else if (step % 53 == 0) {
      std::optional<Jump> jump;
      if (ahead) jump.emplace(shared);
      // Odd from the pause's return to the play: a read under way while
      // the pause is made may still hand out sound.
      lumo_player_pause(h);
      shared.pause_gen += 1;
      for (int i = 0; i < 6; ++i) {
        lumo_update(kTick);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
      }
      shared.pause_gen += 1;
      lumo_player_play(h);
    } else if (step % 71 == 0) {
      Jump jump(shared);
      lumo_player_stop(h);
      lumo_player_play(h);
    } else if (step % 89 == 0) {
      Jump jump(shared);
      lumo_player_set_audio(h, false, 0, 0);
      shared.restart_at = std::lround(lumo_player_get_time(h) * kRate);
      lumo_player_set_audio(h, true, kRate, 2);
    } else if (step % 101 == 0) {
      Jump jump(shared);
      lumo_player_close(h);  // the reader may be reading right now
      shared.handle = open();
    }
    wake += std::chrono::microseconds(16667);
    std::this_thread::sleep_until(wake);
  }
  shared.done = true;
  reader.join();
  std::printf(
      "%ld runs, %ld frames of sound; misplaced %ld, repeated %ld, "
      "while paused %ld\n",
      runs.load(), sound_frames.load(), misplaced.load(), repeated.load(),
      while_paused.load());
  EXPECT_GT(sound_frames.load(), wanted);
  EXPECT_EQ(misplaced.load(), 0);
  EXPECT_EQ(repeated.load(), 0);
  EXPECT_EQ(while_paused.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sound, AudioThreads, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "Ahead" : "ByTheTicks";
                         });

}  // namespace
