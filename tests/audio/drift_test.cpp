// The engine's audio clock and the script's frame times drift apart: ten
// minutes of simulated play, ticks at 60 Hz, the reader taking 1024 frames
// at a time 1 % faster or slower than the sound's rate. Produced by the
// ticks, the lag of the sound handed out behind the player's clock must stay
// within 40 ms of where it settled in the first second. With decode-ahead,
// the sound follows the clock by the resampler's ratio: within 5 ms of it
// throughout (found in ffmpeg's decode of the noise fixture), with no
// silence inserted and no sound dropped.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>

#include "audio/audio_oracle.h"
#include "audio/audio_ring.h"
#include "audio/audio_stream.h"
#include "audio/timeline.h"
#include "core/context.h"
#include "lumo.h"
#include "player/player.h"
#include "support/test_support.h"

namespace {

constexpr int kRate = 48000;
constexpr int kRead = 1024;
constexpr double kTick = 1.0 / 60;
constexpr double kMinutes = 10;

struct Lag {
  double clock = 0;  // the player's clock, laps included
  double sound = 0;  // the time of the next frame the reader hands out
};

// Read under the context lock from the player's records: the clock, and
// the time of the reader's position in the ring.
Lag lag_of(int handle, double laps) {
  lumo::Context& c = lumo::get_context();
  std::lock_guard<std::recursive_mutex> guard(c.lock);
  auto p = lumo::lookup(c.players, handle);
  const lumo::audio::AudioStream& s = *p->audio.stream;
  const int64_t read = s.ring->read_index.load();
  const int64_t start = s.ring->epoch_start.load();
  return {laps * p->duration + p->time,
          s.epoch_time + double(read - start) / kRate};
}

void run(double reader_speed) {
  lumo_test::OpenContext context;
  const int p = audio_oracle::open_player("a_opus_stereo_48k.webm", true);
  ASSERT_EQ(lumo_player_set_audio(p, true, kRate, 2), OK);
  ASSERT_EQ(lumo_player_play(p), OK);
  std::vector<float> buffer(kRead * 2);
  const double read_every = kRead / (kRate * reader_speed);
  double now = 0, next_tick = 0, next_read = 0.005;
  double laps = 0, settled = 0, worst = 0;
  int settle_reads = 0;
  while (now < kMinutes * 60) {
    if (next_tick <= next_read) {
      now = next_tick;
      const double before = lumo_player_get_time(p);
      lumo_update(kTick);
      if (lumo_player_get_time(p) < before) laps += 1;
      next_tick += kTick;
      continue;
    }
    now = next_read;
    const Lag lag = lag_of(p, laps);
    const int n = lumo_player_audio_read(p, buffer.data(), kRead);
    ASSERT_GE(n, 0);
    const double behind = lag.clock - lag.sound;
    if (now < 1.0) {
      settled += behind;
      settle_reads += 1;
    } else {
      worst = std::max(worst, std::fabs(behind - settled / settle_reads));
    }
    next_read += read_every;
  }
  const lumo::audio::AudioStream& s =
      *[&] {
        lumo::Context& c = lumo::get_context();
        std::lock_guard<std::recursive_mutex> guard(c.lock);
        return lumo::lookup(c.players, p);
      }()
           ->audio.stream;
  std::printf(
      "reader x%.2f: lag settled at %.1f ms, drifted %.1f ms at most; "
      "%lld frames dropped, %d of silence\n",
      reader_speed, 1000 * settled / settle_reads, 1000 * worst,
      static_cast<long long>(s.ring->dropped.load()),
      lumo_player_get_audio_underruns(p));
  EXPECT_LE(worst, 0.040);
  testing::Test::RecordProperty("drift_ms", std::to_string(1000 * worst));
}

TEST(Drift, AFastReaderStaysInStep) { run(1.01); }
TEST(Drift, ASlowReaderStaysInStep) { run(0.99); }

void follow(double reader_pace) {
  lumo_test::OpenContext context;
  timeline::SimulatedClock clock;
  const int p = audio_oracle::open_player("a_opus_noise_48k.webm", true);
  ASSERT_EQ(lumo_player_set_decode_ahead(p, 3), OK);
  ASSERT_EQ(lumo_player_set_audio(p, true, kRate, 2), OK);
  ASSERT_EQ(lumo_player_play(p), OK);
  timeline::Options o;
  o.reader_pace = reader_pace;
  o.lap = lumo_player_get_time_length(p);
  o.locate_every = 7;
  double laps = 0, last = 0;
  const auto reads = timeline::play(p, kMinutes * 60, o, [&](double) {
    const double now = timeline::clock_now(p);
    if (now + laps * o.lap < last - o.lap / 2) laps += 1;
    last = now + laps * o.lap;
    return last;
  });
  double worst = 0;
  long located = 0, short_reads = 0;
  for (const timeline::Read& r : reads) {
    short_reads += r.sound != timeline::kRead;
    if (!r.looked) continue;
    EXPECT_FALSE(std::isnan(r.offset)) << "read at " << r.at << " not found";
    if (std::isnan(r.offset)) continue;
    located += 1;
    worst = std::max(worst, std::fabs(r.offset));
  }
  lumo::Context& c = lumo::get_context();
  int64_t dropped = 0;
  {
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    dropped = lumo::lookup(c.players, p)->audio.stream->ring->dropped.load();
  }
  std::printf(
      "reader x%.2f, sound ahead: %ld reads located, within %.2f ms of the "
      "clock; %lld frames dropped, %d of silence\n",
      reader_pace, located, 1000 * worst, static_cast<long long>(dropped),
      lumo_player_get_audio_underruns(p));
  EXPECT_GT(located, long(reads.size() / 8));
  EXPECT_LE(worst, 0.005);
  EXPECT_EQ(short_reads, 0);
  EXPECT_EQ(dropped, 0);
  EXPECT_EQ(lumo_player_get_audio_underruns(p), 0);
}

TEST(Drift, AheadAFastReaderIsFollowedByTheRatio) { follow(1.01); }
TEST(Drift, AheadASlowReaderIsFollowedByTheRatio) { follow(0.99); }

}  // namespace
