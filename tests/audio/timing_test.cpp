// With decode-ahead, the sound is handed out at the player's clock: each
// read's sound, found in ffmpeg's decode of the noise fixture, lies within
// 5 ms of where the clock stands when it is read, at any tick length,
// through hitches of the script thread, and from the first read after play
// and after a seek; pause, stop, zero-length ticks and the end silence it
// within one read. Timelines run on a simulated steady clock; the worker
// that decodes the sound is the library's real one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "audio/audio_oracle.h"
#include "audio/timeline.h"
#include "lumo.h"
#include "support/test_support.h"

namespace {

using timeline::kRate;
using timeline::kRead;
using timeline::Read;

constexpr double kInStep = 0.005;

int open_ahead(bool loop = false) {
  const int p = audio_oracle::open_player("a_opus_noise_48k.webm", loop);
  EXPECT_EQ(lumo_player_set_decode_ahead(p, 3), OK);
  EXPECT_EQ(lumo_player_set_audio(p, true, kRate, 2), OK);
  return p;
}

double worst_offset(const std::vector<Read>& reads, double from = 0,
                    double to = 1e9) {
  double worst = 0;
  for (const Read& r : reads) {
    if (r.at < from || r.at > to || !r.looked) continue;
    EXPECT_FALSE(std::isnan(r.offset)) << "read at " << r.at << " not found";
    if (!std::isnan(r.offset)) worst = std::max(worst, std::fabs(r.offset));
  }
  return worst;
}

class TickLength : public testing::TestWithParam<double> {};

TEST_P(TickLength, EveryReadFromTheFirstIsAtTheClock) {
  lumo_test::OpenContext context;
  timeline::SimulatedClock clock;
  const int p = open_ahead();
  ASSERT_EQ(lumo_player_play(p), OK);
  timeline::Options o;
  o.tick = GetParam();
  const auto reads = timeline::play(p, 1.5, o, [](double t) { return t; });
  for (const Read& r : reads) EXPECT_EQ(r.sound, kRead) << "at " << r.at;
  const double worst = worst_offset(reads);
  std::printf("ticks of %.0f ms: read - clock within %.2f ms\n",
              1000 * GetParam(), 1000 * worst);
  EXPECT_LE(worst, kInStep);
  EXPECT_EQ(lumo_player_get_audio_underruns(p), 0);
}

INSTANTIATE_TEST_SUITE_P(Ticks, TickLength, testing::Values(0.02, 0.04, 0.1));

TEST(Latency, TheEnginesOutputLatencyPutsTheSoundThatMuchAhead) {
  lumo_test::OpenContext context;
  timeline::SimulatedClock clock;
  const int p = open_ahead();
  ASSERT_EQ(lumo_player_set_audio_latency(p, 0.085), OK);
  ASSERT_EQ(lumo_player_play(p), OK);
  timeline::Options o;
  // The sound looked for where the engine will play it: the clock then.
  const auto reads = timeline::play(
      p, 1.0, o, [p](double) { return timeline::clock_now(p) + 0.085; });
  for (const Read& r : reads) EXPECT_EQ(r.sound, kRead) << "at " << r.at;
  EXPECT_LE(worst_offset(reads), kInStep);
}

TEST(Hitch, UpTo250msHandsOutNoSilence) {
  lumo_test::OpenContext context;
  timeline::SimulatedClock clock;
  const int p = open_ahead();
  ASSERT_EQ(lumo_player_play(p), OK);
  timeline::Options o;
  o.ticks = [](double t) { return t < 0.5 || t >= 0.74; };
  const auto reads = timeline::play(p, 1.2, o, [](double t) { return t; });
  for (const Read& r : reads) EXPECT_EQ(r.sound, kRead) << "at " << r.at;
  EXPECT_LE(worst_offset(reads), kInStep);
  EXPECT_EQ(lumo_player_get_audio_underruns(p), 0);
}

TEST(Hitch, LongerWaitsAtTheLimitAndResumesInStepAtTheNextTick) {
  lumo_test::OpenContext context;
  timeline::SimulatedClock clock;
  const int p = open_ahead();
  ASSERT_EQ(lumo_player_play(p), OK);
  timeline::Options o;
  o.ticks = [](double t) { return t < 0.5 || t >= 0.9; };
  const auto reads = timeline::play(p, 1.4, o, [](double t) { return t; });
  int waiting = 0;
  for (const Read& r : reads) {
    if (r.at < 0.74) {
      EXPECT_EQ(r.sound, kRead) << "at " << r.at;
    }
    // The reader runs on the extrapolated clock for 0.25 s, then waits.
    if (r.at > 0.80 && r.at < 0.9) waiting += r.sound < kRead;
    if (r.at > 0.93) {
      EXPECT_EQ(r.sound, kRead) << "at " << r.at;
    }
  }
  EXPECT_GT(waiting, 0);
  EXPECT_LE(worst_offset(reads, 0, 0.74), kInStep);
  EXPECT_LE(worst_offset(reads, 0.93), kInStep);
}

// Transport calls at chosen times, and where the clock stands meanwhile.
TEST(Transport, SilentWithinOneReadAndInStepFromTheFirstReadAfter) {
  lumo_test::OpenContext context;
  timeline::SimulatedClock clock;
  const int p = open_ahead();
  ASSERT_EQ(lumo_player_play(p), OK);
  // 0.3 pause, 0.5 play, 0.7 seek to 1.2, 0.9 stop, 1.0 play.
  bool paused = false, seeked = false, stopped = false, replayed = false;
  const auto between = [&](double t) {
    if (t >= 0.3 && !paused) {
      paused = true;
      EXPECT_EQ(lumo_player_pause(p), OK);
    }
    if (t >= 0.5 && paused && lumo_player_state(p) == PLAYER_PAUSED) {
      EXPECT_EQ(lumo_player_play(p), OK);
    }
    if (t >= 0.7 && !seeked) {
      seeked = true;
      EXPECT_EQ(lumo_player_time(p, 1.2), OK);
    }
    if (t >= 0.9 && !stopped) {
      stopped = true;
      EXPECT_EQ(lumo_player_stop(p), OK);
    }
    if (t >= 1.0 && !replayed) {
      replayed = true;
      EXPECT_EQ(lumo_player_play(p), OK);
    }
  };
  timeline::Options o;
  const auto reads = timeline::play(
      p, 1.3, o, [p](double) { return timeline::clock_now(p); }, between);
  // The first read after each call, and every read while the clock holds.
  const auto first_after = [&](double t) -> const Read& {
    for (const Read& r : reads)
      if (r.at >= t) return r;
    return reads.back();
  };
  for (double t : {0.3, 0.9}) EXPECT_EQ(first_after(t).sound, 0) << t;
  for (const Read& r : reads) {
    const bool holds = (r.at > 0.3 && r.at < 0.5) || (r.at > 0.9 && r.at < 1.0);
    if (holds) {
      EXPECT_EQ(r.sound, 0) << "at " << r.at;
    }
  }
  for (double t : {0.5, 0.7, 1.0}) {
    const Read& r = first_after(t);
    EXPECT_EQ(r.sound, kRead) << "first read after " << t;
    EXPECT_LE(std::fabs(r.offset), kInStep) << "first read after " << t;
  }
  EXPECT_LE(worst_offset(reads, 0.5, 0.9), kInStep);
  EXPECT_LE(worst_offset(reads, 1.0), kInStep);
}

TEST(Transport, TicksOfZeroHoldTheSoundWithinOneRead) {
  lumo_test::OpenContext context;
  timeline::SimulatedClock clock;
  const int p = open_ahead();
  ASSERT_EQ(lumo_player_play(p), OK);
  // The engine pauses from 0.4 to 0.7: its ticks come with dt 0.
  timeline::Options o;
  o.still = [](double t) { return t >= 0.4 && t < 0.7; };
  const auto reads =
      timeline::play(p, 1.2, o, [p](double) { return timeline::clock_now(p); });
  for (const Read& r : reads) {
    if (r.at > 0.4 + 1.5 * double(kRead) / kRate && r.at < 0.7) {
      EXPECT_EQ(r.sound, 0) << "at " << r.at;
    }
    if (r.at < 0.4 || r.at > 0.72) {
      EXPECT_EQ(r.sound, kRead) << "at " << r.at;
    }
  }
  EXPECT_LE(worst_offset(reads, 0, 0.4), kInStep);
  EXPECT_LE(worst_offset(reads, 0.72), kInStep);
}

TEST(Transport, TheEndIsTheLastSampleThenSilence) {
  lumo_test::OpenContext context;
  timeline::SimulatedClock clock;
  const int p = open_ahead();
  ASSERT_EQ(lumo_player_time(p, 1.7), OK);
  ASSERT_EQ(lumo_player_play(p), OK);
  const double length = lumo_player_get_time_length(p);
  timeline::Options o;
  const auto reads =
      timeline::play(p, 0.6, o, [p](double) { return timeline::clock_now(p); });
  long sound = 0;
  for (const Read& r : reads) {
    sound += r.sound;
    if (1.7 + r.at > length + double(kRead) / kRate) {
      EXPECT_EQ(r.sound, 0);
    }
  }
  EXPECT_EQ(lumo_player_state(p), PLAYER_ENDED);
  // From the first read's clock to the end; the resampler keeps its last
  // millisecond.
  const double first = 1.7 + reads.front().at;
  EXPECT_NEAR(double(sound) / kRate, length - first, 0.0015);
  EXPECT_LE(worst_offset(reads, 0, length - 1.7 - 0.03), kInStep);
}

TEST(Transport, ALoopGoesOnInStepThroughTheSeam) {
  lumo_test::OpenContext context;
  timeline::SimulatedClock clock;
  const int p = open_ahead(true);
  ASSERT_EQ(lumo_player_play(p), OK);
  timeline::Options o;
  o.lap = lumo_player_get_time_length(p);
  const auto reads =
      timeline::play(p, 2.5 * o.lap, o, [](double t) { return t; });
  for (const Read& r : reads) EXPECT_EQ(r.sound, kRead) << "at " << r.at;
  EXPECT_LE(worst_offset(reads), kInStep);
  EXPECT_EQ(lumo_player_get_audio_underruns(p), 0);
}

// With asynchronous seeks the clock waits at the target until the target's
// picture is taken: until then the sound is silent, and from the first read
// after, it is the target's, in step with the clock.
TEST(Transport, AnAsynchronousSeekSoundsFromItsTargetWhenItsPictureShows) {
  lumo_test::OpenContext context;
  timeline::SimulatedClock clock;
  const int p = open_ahead();
  ASSERT_EQ(lumo_player_set_async_seek(p, true), OK);
  ASSERT_EQ(lumo_player_play(p), OK);
  bool seeked = false;
  double shown = -1;  // when the seek's picture was taken
  int silent_while_seeking = 0, sound_while_seeking = 0;
  const auto between = [&](double t) {
    if (t >= 0.4 && !seeked) {
      seeked = true;
      EXPECT_EQ(lumo_player_time(p, 1.2), OK);
    }
    if (seeked && shown < 0 && !lumo_player_is_seeking(p)) shown = t;
  };
  timeline::Options o;
  const auto reads = timeline::play(
      p, 1.0, o,
      [&](double) {
        // Before the picture shows, the clock answers the target and holds.
        return seeked && shown < 0 ? 1.2 : timeline::clock_now(p);
      },
      between);
  ASSERT_GE(shown, 0.4) << "the seek's picture never came";
  const Read* first = nullptr;
  for (const Read& r : reads) {
    if (r.at > 0.4 + double(kRead) / kRate && r.at < shown)
      (r.sound == 0 ? silent_while_seeking : sound_while_seeking) += 1;
    if (!first && r.at >= shown) first = &r;
  }
  EXPECT_EQ(sound_while_seeking, 0);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->sound, kRead);
  EXPECT_LE(std::fabs(first->offset), kInStep);
  EXPECT_LE(worst_offset(reads, shown), kInStep);
  std::printf("picture taken %.1f ms after the seek; %d silent reads before\n",
              1000 * (shown - 0.4), silent_while_seeking);
}

}  // namespace
