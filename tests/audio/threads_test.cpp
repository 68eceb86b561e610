// The engine's audio thread reads while the script thread ticks, seeks,
// loops, pauses, switches the sound off and on, and closes and reopens the
// player: every frame of sound handed out is the stream's sound at a time
// the script put it at, none is handed out twice, and nothing while paused.
// Run under ThreadSanitizer too (label `threads`).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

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

TEST(AudioThreads, TheReaderOnlyEverGetsTheRightSound) {
  lumo_test::OpenContext context;
  const std::string path = lumo_test::corpus_file("a_opus_stereo_48k.webm");
  const int source = lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
  ASSERT_GE(source, 0);
  auto open = [&] {
    const int p =
        lumo_player_open_advanced(source, BACKEND_SOFTWARE, true, true, 0.0);
    EXPECT_EQ(lumo_player_set_audio(p, true, kRate, 2), OK);
    return p;
  };
  Shared shared;
  shared.handle = open();
  // Two laps of the stream (its sound, then silence up to the player's
  // duration), for runs across the loop's seam.
  const long lap =
      std::lround(lumo_player_get_time_length(shared.handle) * kRate);
  std::vector<float> oracle = audio_oracle::read_f32("a_opus_stereo_48k.f32");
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
        const long at = locate(oracle, lap, buffer.data(), n, next,
                               shared.restart_at.load());
        if (at < 0) {
          misplaced += 1;
        } else if (at != next && next >= 0 &&
                   started_after == finished_before_last) {
          // Without a jump the sound may skip ahead (a reader lagging more
          // than the ring keeps), never back.
          const long ahead = ((at - next) % lap + lap) % lap;
          if (ahead > lap / 2) repeated += 1;
        }
        finished_before_last = finished_before;
        next = at < 0 ? -1 : (at + n) % lap;
      }
      wake += period;
      std::this_thread::sleep_until(wake);
    }
  });

  const auto start = std::chrono::steady_clock::now();
  auto wake = start;
  int step = 0;
  while (std::chrono::steady_clock::now() - start < std::chrono::seconds(4)) {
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
      shared.pause_gen += 1;
      lumo_player_pause(h);
      for (int i = 0; i < 6; ++i) {
        lumo_update(kTick);
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
      }
      lumo_player_play(h);
      shared.pause_gen += 1;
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
  EXPECT_GT(sound_frames.load(), 2 * kRate);
  EXPECT_EQ(misplaced.load(), 0);
  EXPECT_EQ(repeated.load(), 0);
  EXPECT_EQ(while_paused.load(), 0);
}

}  // namespace
