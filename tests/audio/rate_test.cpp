// A playback rate per player: the tick advances the clock by dt x rate (the
// pictures exactly those of a tick of dt x rate), and the sound follows by
// resampling, its pitch with the rate, from 0.25 to 4: against ffmpeg's
// decode taken at the rate's stride, with and without decode-ahead. Outside
// that the sound is silent; bad rates and latencies get their code.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio/audio_oracle.h"
#include "audio/timeline.h"
#include "lumo.h"
#include "support/test_support.h"

namespace {

// Each test opens a player on a fixture in its own context, sets a rate, drives time by hand
// through lumo_update and compares what comes out with a value worked out apart from the player.
// Clock tests compare times, picture tests compare two runs tick by tick, and sound tests hand
// their samples to expect_at_stride, which sets them against oracle_at. The sound tests set the
// audio format and the rate before play, so the first sample already belongs to the rate under
// test.
constexpr int kRate = timeline::kRate;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct ClockCase {
  double rate;
  // Ten ticks make 0.5 s, so rate 3 gives 1.5. Rate 16 would give 8 s, which is past the end: the
  // clock then has to stand at the length with the player ended.
  double time;  // after ten ticks of 0.05 (-1: the stream's length)
  int state;
};

TEST(Rate, TheTickAdvancesTheClockByDtTimesTheRate) {
  const ClockCase cases[] = {{0.0625, 0.03125, PLAYER_PLAYING},
                             {0.5, 0.25, PLAYER_PLAYING},
                             {1, 0.5, PLAYER_PLAYING},
                             {3, 1.5, PLAYER_PLAYING},
                             {16, -1, PLAYER_ENDED}};
  for (const ClockCase& c : cases) {
    lumo_test::OpenContext context;
    const int p = audio_oracle::open_player("a_opus_noise_48k.webm");
    ASSERT_DOUBLE_EQ(lumo_player_get_rate(p), 1.0);
    ASSERT_EQ(lumo_player_set_rate(p, c.rate), OK);
    // Compared exactly: the rate must come back as it was given, not rounded or clamped, even at
    // 0.0625 and 16.
    EXPECT_EQ(lumo_player_get_rate(p), c.rate);
    ASSERT_EQ(lumo_player_play(p), OK);
    for (int i = 0; i < 10; ++i) lumo_update(0.05);
    const double want = c.time < 0 ? lumo_player_get_time_length(p) : c.time;
    EXPECT_NEAR(lumo_player_get_time(p), want, 1e-12) << c.rate;
    EXPECT_EQ(lumo_player_state(p), c.state) << c.rate;
  }
}

// What a player shows after each tick: its clock, frame and picture.
struct Shown {
  double time;
  int frame;
  std::vector<uint8_t> y;
  // Times are compared bit for bit, with no tolerance, so a tick at a rate must add the very same
  // double as a tick of dt x rate.
  bool operator==(const Shown& o) const {
    return time == o.time && frame == o.frame && y == o.y;
  }
};

std::vector<Shown> ticked(double rate, double dt, int ticks) {
  lumo_test::OpenContext context;
  const std::string path = lumo_test::corpus_file("ff_vp8_160x120.webm");
  const int source = lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
  const int p =
      lumo_player_open_advanced(source, BACKEND_SOFTWARE, true, true, 0.0);
  EXPECT_EQ(lumo_player_set_rate(p, rate), OK);
  std::vector<Shown> out;
  // Kept across ticks: if a copy writes nothing, the entry holds the bytes of the tick before, or
  // zeros at the start.
  std::vector<uint8_t> y(160 * 120);
  for (int i = 0; i < ticks; ++i) {
    lumo_update(dt);
    Shown s{lumo_player_get_time(p), 0, {}};
    // `frame` takes whatever lumo_player_copy_plane returns, so both runs must also agree on that
    // result.
    s.frame = lumo_player_copy_plane(p, 0, y.data(), 160, int(y.size()));
    s.y = y;
    out.push_back(s);
  }
  return out;
}

TEST(Rate, ATickAtARateShowsWhatATickOfDtTimesTheRateShows) {
  for (double rate : {0.5, 2.0, 3.0}) {
    const auto at_rate = ticked(rate, 0.04, 60);
    const auto stretched = ticked(1.0, 0.04 * rate, 60);
    ASSERT_EQ(at_rate.size(), stretched.size());
    for (size_t i = 0; i < at_rate.size(); ++i)
      EXPECT_TRUE(at_rate[i] == stretched[i])
          << "rate " << rate << " tick " << i;
    // Two runs that never showed a picture would be equal too; this rules that out.
    EXPECT_GT(at_rate.back().frame, 0);
  }
}

TEST(Rate, BadRatesAndLatenciesGetTheirCodeAndChangeNothing) {
  lumo_test::OpenContext context;
  const int p = audio_oracle::open_player("a_opus_noise_48k.webm");
  // A rate other than the initial 1.0, so that a refused call which reset the rate would be
  // noticed.
  ASSERT_EQ(lumo_player_set_rate(p, 2.0), OK);
  // 0.0624 and 16.001 lie just outside 0.0625 and 16, which the clock test sets successfully.
  for (double bad : {kNaN, kInf, -kInf, 0.0, -1.0, 0.0624, 16.001}) {
    EXPECT_EQ(lumo_player_set_rate(p, bad), ERR_PLAYER_VALUE) << bad;
    EXPECT_EQ(lumo_player_get_rate(p), 2.0) << bad;
  }
  ASSERT_EQ(lumo_player_set_audio_latency(p, 0.1), OK);
  for (double bad : {kNaN, kInf, -0.001, 0.501}) {
    EXPECT_EQ(lumo_player_set_audio_latency(p, bad), ERR_PLAYER_VALUE) << bad;
    EXPECT_EQ(lumo_player_get_audio_latency(p), 0.1) << bad;
  }
  for (int handle : {-1, p + 1, 4096}) {
    EXPECT_EQ(lumo_player_set_rate(handle, 1.0), ERR_PLAYER_HANDLE);
    // The getters have no separate error code: -1.0 is a value neither setter accepts, so it can't
    // be mistaken for a setting.
    EXPECT_EQ(lumo_player_get_rate(handle), -1.0);
    EXPECT_EQ(lumo_player_set_audio_latency(handle, 0.0), ERR_PLAYER_HANDLE);
    EXPECT_EQ(lumo_player_get_audio_latency(handle), -1.0);
  }
}

// ffmpeg's decode at stream time `t` (seconds), between its samples.
double oracle_at(const std::vector<float>& o, double t, int channel) {
  // Linear interpolation on a position counted in frames: x = 1.5 gives i = 1 and f = 0.5, the
  // mean of frames 1 and 2.
  const double x = t * kRate;
  // floor rather than a plain cast, which would turn -0.5 into frame 0 and slip past the check for
  // negative positions.
  const long i = long(std::floor(x));
  const double f = x - double(i);
  // Both neighbours are needed, so the right sample of frame i + 1 must exist; outside the decode
  // the answer is silence.
  if (i < 0 || size_t(i + 1) * 2 + 1 >= o.size()) return 0;
  return (1 - f) * o[size_t(i) * 2 + size_t(channel)] +
         f * o[size_t(i + 1) * 2 + size_t(channel)];
}

// The sound handed out from stream time `from` on, against the oracle
// taken every `rate` frames: the same tones, `rate` times higher, at the
// same times.
void expect_at_stride(const std::vector<float>& got, double from, double rate) {
  const std::vector<float> o = audio_oracle::read_f32("a_opus_stereo_48k.f32");
  // Stops 10 ms short of the decode's end, so oracle_at never runs off it there.
  const double last = double(o.size() / 2) / kRate - 0.01;
  std::vector<float> want, have;
  for (size_t k = 0; k * 2 < got.size(); ++k) {
    // The time comes from the index alone: at rate 2, frame 100 is compared with the stream 200
    // frames after `from`. A gap or a repeat in `got` therefore shifts everything behind it and
    // spoils the match.
    const double t = from + double(k) * rate / kRate;
    if (t > last) break;
    for (int c = 0; c < 2; ++c) {
      want.push_back(float(oracle_at(o, t, c)));
      have.push_back(got[k * 2 + size_t(c)]);
    }
  }
  // Samples of both channels are counted, so this asks for more than an eighth of a second of
  // sound; with too little, the comparison would prove nothing.
  ASSERT_GT(want.size(), size_t(kRate / 4));
  const auto d =
      audio_oracle::difference(have.data(), want.data(), want.size());
  EXPECT_GE(d.snr_db, 30.0) << "rate " << rate;
}

class RateSound : public testing::TestWithParam<double> {};

TEST_P(RateSound, TheTicksSoundIsTheStreamAtTheRatesStride) {
  const double rate = GetParam();
  lumo_test::OpenContext context;
  const int p = audio_oracle::open_player("a_opus_stereo_48k.webm");
  ASSERT_EQ(lumo_player_set_audio(p, true, kRate, 2), OK);
  ASSERT_EQ(lumo_player_set_rate(p, rate), OK);
  ASSERT_EQ(lumo_player_play(p), OK);
  // Ticks enough for about 0.9 s of stream at any rate: at rate 4, 0.225 s of ticks, cut to 11.
  const auto got =
      audio_oracle::tick_and_drain(p, 2, 0.02, int(0.9 / rate / 0.02));
  expect_at_stride(got, 0.0, rate);
}

TEST_P(RateSound, TheSoundAheadIsTheStreamAtTheRatesStride) {
  const double rate = GetParam();
  lumo_test::OpenContext context;
  timeline::SimulatedClock clock;
  const int p = audio_oracle::open_player("a_opus_stereo_48k.webm");
  ASSERT_EQ(lumo_player_set_decode_ahead(p, 3), OK);
  ASSERT_EQ(lumo_player_set_audio(p, true, kRate, 2), OK);
  ASSERT_EQ(lumo_player_set_rate(p, rate), OK);
  ASSERT_EQ(lumo_player_play(p), OK);
  // A tick before each read, reads at exactly the clock's pace: the sound
  // runs on, read after read.
  std::vector<float> got, buffer(size_t(timeline::kRead) * 2);
  double first = -1;
  const double start = timeline::SimulatedClock::now();
  for (int i = 0; double(i) * timeline::kRead / kRate < 0.9 / rate; ++i) {
    // Reads fall in the middle of their period: 0.5, 1.5, 2.5 reads after the start.
    const double t = (i + 0.5) * timeline::kRead / kRate;
    if (first < 0) first = t;
    timeline::SimulatedClock::set(start + t);
    // The first tick is half a read long and the others a whole one, so the ticks add up to
    // exactly `t` and the player's clock keeps step with the simulated one.
    lumo_update(i == 0 ? t : double(timeline::kRead) / kRate);
    timeline::settle(p);
    // A short read must stop the test, since the whole buffer is appended and the frames after it
    // would be compared at the wrong times.
    ASSERT_EQ(lumo_player_audio_read(p, buffer.data(), timeline::kRead),
              timeline::kRead)
        << i;
    got.insert(got.end(), buffer.begin(), buffer.end());
  }
  // The first read stands where the clock is, `first` seconds in.
  expect_at_stride(got, first * rate, rate);
}

// Both ends of the range that has sound, and a rate on either side of 1.
INSTANTIATE_TEST_SUITE_P(Rates, RateSound,
                         testing::Values(0.25, 0.5, 2.0, 4.0));

TEST(RateSound, BeyondTheSoundsRangeTheClockRunsAndTheSoundIsSilent) {
  for (bool ahead : {false, true}) {
    lumo_test::OpenContext context;
    timeline::SimulatedClock clock;
    const int p = audio_oracle::open_player("a_opus_noise_48k.webm", true);
    if (ahead) {
      ASSERT_EQ(lumo_player_set_decode_ahead(p, 3), OK);
    }
    ASSERT_EQ(lumo_player_set_audio(p, true, kRate, 2), OK);
    ASSERT_EQ(lumo_player_play(p), OK);
    std::vector<float> buffer(size_t(timeline::kRead) * 2);
    // Valid rates for the clock, but just beyond the 0.25 to 4 that the sound follows.
    for (double rate : {5.0, 0.2}) {
      ASSERT_EQ(lumo_player_set_rate(p, rate), OK);
      const double before = lumo_player_get_time(p);
      for (int i = 0; i < 10; ++i) {
        timeline::SimulatedClock::set(timeline::SimulatedClock::now() + 0.02);
        lumo_update(0.02);
        if (ahead) timeline::settle(p);
        // Silent here means that no frames are handed out, not frames of zeros.
        EXPECT_EQ(lumo_player_audio_read(p, buffer.data(), timeline::kRead), 0)
            << rate << (ahead ? " ahead" : "");
      }
      // The clock may wrap at a two-second loop, so the advance is compared modulo 2: from 1.5 to
      // 0.5 is -1, plus 2 gives 1.0, which is 0.2 s at rate 5.
      EXPECT_NEAR(std::fmod(lumo_player_get_time(p) - before + 2.0, 2.0),
                  std::fmod(0.2 * rate, 2.0), 1e-9);
    }
    // Reads that got nothing because of the rate must not count as underruns.
    EXPECT_EQ(lumo_player_get_audio_underruns(p), 0);
    // Back within it, the sound is back.
    ASSERT_EQ(lumo_player_set_rate(p, 1.0), OK);
    int sound = 0;
    for (int i = 0; i < 5; ++i) {
      timeline::SimulatedClock::set(timeline::SimulatedClock::now() + 0.02);
      lumo_update(0.02);
      if (ahead) timeline::settle(p);
      // Only the sum over five reads has to be positive, so a single read may still come back
      // empty after the change of rate.
      sound += lumo_player_audio_read(p, buffer.data(), 512);
    }
    EXPECT_GT(sound, 0) << (ahead ? "ahead" : "ticks");
  }
}

}  // namespace
