// The sound a player hands out, at the track's own rate and channels,
// against ffmpeg's decode of the same track (libopus for Opus, the same
// library; ffmpeg's own decoder for Vorbis), sample by sample and at the
// right time: every fixture, then seeks, loops, pauses and stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "audio/audio_oracle.h"
#include "lumo.h"
#include "support/test_support.h"

namespace {

using audio_oracle::AudioEntry;

constexpr double kTick = 0.02;
// ffmpeg's Vorbis decoder and libvorbis differ by float rounding only
// (measured: at most 1.8e-7).
constexpr double kVorbisTolerance = 1e-6;
// The oracle is the build machine's libopus (x86-64, SSE), which the x86-64
// library matches sample for sample. libopus's float decoder rounds
// differently with NEON and fused multiply-adds (measured on 64-bit ARM: at
// most 9e-8); a sample lost, repeated or misplaced differs far more.
#if defined(__x86_64__)
constexpr double kOpusTolerance = 0.0;
#else
constexpr double kOpusTolerance = 1e-6;
#endif

double tolerance(const AudioEntry& e) {
  return e.codec == "opus" ? kOpusTolerance : kVorbisTolerance;
}

// Where player time t falls in the oracle, in frames.
long oracle_frame(const AudioEntry& e, double t) {
  return std::lround((t - e.first_time) * e.rate);
}

// The frames of the oracle for player times [from, from + frames / rate),
// `shift` frames later, silence where the track has no sound yet.
std::vector<float> expected(const AudioEntry& e,
                            const std::vector<float>& oracle, double from,
                            size_t frames, long shift = 0) {
  const size_t ch = size_t(e.channels);
  std::vector<float> out(frames * ch, 0.0f);
  const long first = oracle_frame(e, from) - shift;
  const long total = long(oracle.size() / ch);
  for (size_t f = 0; f < frames; ++f) {
    const long at = first + long(f);
    if (at < 0 || at >= total) continue;
    std::copy_n(oracle.begin() + at * long(ch), ch, out.begin() + long(f * ch));
  }
  return out;
}

// ffprobe gives the oracle's first time in whole milliseconds, and ffmpeg
// guesses the time of a laced packet: the match is sought within 2 ms of
// it, and must lie within 1 ms.
struct Alignment {
  long shift = 0;
  audio_oracle::Difference difference;
};
Alignment align(const AudioEntry& e, const std::vector<float>& oracle,
                const std::vector<float>& got, double from) {
  const size_t frames = got.size() / size_t(e.channels);
  const long reach = e.rate / 500;
  Alignment best;
  best.difference.max_abs = 1e9;
  for (long shift = -reach; shift <= reach; ++shift) {
    const auto d = audio_oracle::difference(
        got.data(), expected(e, oracle, from, frames, shift).data(),
        got.size());
    if (d.max_abs < best.difference.max_abs) best = {shift, d};
  }
  return best;
}

class TrackFormat : public testing::TestWithParam<AudioEntry> {};

TEST_P(TrackFormat, EverySampleIsFfmpegsAtItsTime) {
  const AudioEntry& e = GetParam();
  lumo_test::OpenContext context;
  const int p = audio_oracle::open_player(e.file);
  ASSERT_GE(p, 0);
  EXPECT_EQ(lumo_player_get_audio_sample_rate(p), e.rate);
  EXPECT_EQ(lumo_player_get_audio_channels(p), e.channels);
  ASSERT_EQ(lumo_player_set_audio(p, true, 0, 0), OK);
  ASSERT_EQ(lumo_player_play(p), OK);
  const double duration = lumo_player_get_time_length(p);
  const int ticks = int(std::ceil(duration / kTick)) + 5;
  const std::vector<float> got =
      audio_oracle::tick_and_drain(p, e.channels, kTick, ticks);
  EXPECT_EQ(lumo_player_state(p), PLAYER_ENDED);
  const size_t ch = size_t(e.channels);
  // The sound up to the end of the player's clock, and not a frame more.
  const size_t frames = got.size() / ch;
  EXPECT_NEAR(double(frames), duration * e.rate, 1.0);
  const std::vector<float> oracle = audio_oracle::read_f32(e.oracle);
  const Alignment a = align(e, oracle, got, 0.0);
  EXPECT_LE(a.difference.max_abs, tolerance(e))
      << "SNR " << a.difference.snr_db << " dB";
  EXPECT_LE(std::abs(a.shift), e.rate / 1000) << "frames later than ffmpeg";
  char measured[32];
  std::snprintf(measured, sizeof measured, "%.3g", a.difference.max_abs);
  RecordProperty("max_abs_difference", measured);
  RecordProperty("frames_later_than_ffmpeg", std::to_string(a.shift));
}

INSTANTIATE_TEST_SUITE_P(Corpus, TrackFormat,
                         testing::ValuesIn(audio_oracle::audio_entries("play")),
                         [](const testing::TestParamInfo<AudioEntry>& info) {
                           std::string name = info.param.file;
                           return name.substr(0, name.find('.'));
                         });

TEST(TrackFormat, ACutFileHandsOutItsWholeTwinUpToTheCutThenSilence) {
  for (const AudioEntry& e : audio_oracle::audio_entries("truncated")) {
    SCOPED_TRACE(e.file);
    lumo_test::OpenContext context;
    const int p = audio_oracle::open_player(e.file);
    ASSERT_EQ(lumo_player_set_audio(p, true, 0, 0), OK);
    ASSERT_EQ(lumo_player_play(p), OK);
    const std::vector<float> got =
        audio_oracle::tick_and_drain(p, e.channels, kTick, 100);
    const size_t ch = size_t(e.channels);
    const std::vector<float> oracle = audio_oracle::read_f32(e.oracle);
    // The sound stops where the cut block was: before it, the twin's sound.
    size_t sound = got.size();
    while (sound > 0 && got[sound - 1] == 0.0f) --sound;
    sound += ch - 1 - (sound + ch - 1) % ch;
    EXPECT_GT(sound / ch, size_t(1.0 * e.rate));
    EXPECT_LT(sound, got.size());
    const Alignment a =
        align(e, oracle,
              std::vector<float>(got.begin(), got.begin() + long(sound)), 0.0);
    EXPECT_LE(a.difference.max_abs, tolerance(e));
    EXPECT_LE(std::abs(a.shift), e.rate / 1000);
  }
}

// After a seek the sound starts again exactly at the new clock: it is the
// sound that playing from the start hands out for that time. Opus's decoder,
// started again before the seek point (its pre-roll), converges to the
// continuous decode but is not identical to it; Vorbis's is.
TEST(Timing, ASeekStartsTheSoundAtTheNewClock) {
  struct Case {
    const char* file;
    double seek;
    double min_snr_db;
  };
  for (const Case& c : {Case{"a_opus_stereo_48k.webm", 0.37, 30.0},
                        Case{"a_vorbis_stereo_44k.webm", 0.37, 200.0},
                        Case{"mkvmerge_vorbis_vp8.webm", 0.61, 200.0},
                        Case{"a_opus_late.webm", 0.8, 30.0},
                        Case{"a_opus_laced.webm", 0.61, 30.0}}) {
    SCOPED_TRACE(c.file);
    const AudioEntry e = audio_oracle::audio_entry(c.file);
    lumo_test::OpenContext context;
    const int p = audio_oracle::open_player(c.file);
    ASSERT_EQ(lumo_player_set_audio(p, true, 0, 0), OK);
    ASSERT_EQ(lumo_player_play(p), OK);
    const int ticks = int(std::ceil(lumo_player_get_time_length(p) / kTick));
    const std::vector<float> whole =
        audio_oracle::tick_and_drain(p, e.channels, kTick, ticks + 2);
    ASSERT_EQ(lumo_player_time(p, c.seek), OK);
    ASSERT_EQ(lumo_player_play(p), OK);
    const std::vector<float> got =
        audio_oracle::tick_and_drain(p, e.channels, kTick, 10);
    const size_t ch = size_t(e.channels);
    const size_t frames = got.size() / ch;
    EXPECT_NEAR(double(frames), 10 * kTick * e.rate, 1.0);
    auto at = [&](double t) {
      const size_t first = size_t(std::lround(t * e.rate)) * ch;
      return std::vector<float>(whole.begin() + long(first),
                                whole.begin() + long(first + got.size()));
    };
    ASSERT_GE(whole.size(), size_t((c.seek + 0.21) * e.rate) * ch);
    const auto d =
        audio_oracle::difference(got.data(), at(c.seek).data(), got.size());
    EXPECT_GE(d.snr_db, c.min_snr_db);
    // The same sound a millisecond early is far worse: the check above
    // pins the time.
    const auto early = audio_oracle::difference(
        got.data(), at(c.seek - 0.001).data(), got.size());
    EXPECT_LT(early.snr_db, 20.0);
  }
}

// Looping goes on from the start of the stream: the sound of lap two is the
// sound of lap one, with nothing missing or repeated at the seam.
TEST(Timing, ALoopContinuesSeamlesslyFromTheStart) {
  const AudioEntry e = audio_oracle::audio_entry("a_opus_stereo_48k.webm");
  lumo_test::OpenContext context;
  const int p = audio_oracle::open_player(e.file, true);
  ASSERT_EQ(lumo_player_set_audio(p, true, 0, 0), OK);
  ASSERT_EQ(lumo_player_play(p), OK);
  const double duration = lumo_player_get_time_length(p);
  const std::vector<float> got = audio_oracle::tick_and_drain(
      p, e.channels, 0.0173, int(2.6 * duration / 0.0173));
  const std::vector<float> oracle = audio_oracle::read_f32(e.oracle);
  const size_t ch = size_t(e.channels);
  const size_t lap = size_t(std::lround(duration * e.rate));
  ASSERT_GT(got.size() / ch, 2 * lap);
  std::vector<float> want;
  while (want.size() < got.size()) {
    const std::vector<float> one = expected(e, oracle, 0.0, lap);
    want.insert(want.end(), one.begin(), one.end());
  }
  const auto d = audio_oracle::difference(got.data(), want.data(), got.size());
  EXPECT_LE(d.max_abs, kOpusTolerance);
}

// Paused, the reader gets silence and nothing is lost or repeated; stopped,
// the sound starts again from the beginning.
TEST(Timing, PauseHandsOutSilenceAndStopStartsOver) {
  const AudioEntry e = audio_oracle::audio_entry("a_opus_stereo_48k.webm");
  lumo_test::OpenContext context;
  const int p = audio_oracle::open_player(e.file);
  ASSERT_EQ(lumo_player_set_audio(p, true, 0, 0), OK);
  ASSERT_EQ(lumo_player_play(p), OK);
  std::vector<float> got = audio_oracle::tick_and_drain(p, 2, kTick, 10);
  lumo_update(kTick);  // its sound stays buffered through the pause
  ASSERT_EQ(lumo_player_pause(p), OK);
  const int underruns = lumo_player_get_audio_underruns(p);
  std::vector<float> buffer(512 * 2, 1.0f);
  for (int i = 0; i < 5; ++i) {
    lumo_update(kTick);
    EXPECT_EQ(lumo_player_audio_read(p, buffer.data(), 512), 0);
    EXPECT_TRUE(std::all_of(buffer.begin(), buffer.end(),
                            [](float v) { return v == 0.0f; }));
  }
  EXPECT_EQ(lumo_player_get_audio_underruns(p), underruns);
  ASSERT_EQ(lumo_player_play(p), OK);
  const std::vector<float> more = audio_oracle::tick_and_drain(p, 2, kTick, 10);
  got.insert(got.end(), more.begin(), more.end());
  const std::vector<float> oracle = audio_oracle::read_f32(e.oracle);
  EXPECT_EQ(got.size(), size_t(21 * kTick * e.rate * 2));
  EXPECT_LE(audio_oracle::difference(
                got.data(), expected(e, oracle, 0.0, got.size() / 2).data(),
                got.size())
                .max_abs,
            kOpusTolerance);

  ASSERT_EQ(lumo_player_stop(p), OK);
  EXPECT_EQ(lumo_player_audio_read(p, buffer.data(), 512), 0);
  ASSERT_EQ(lumo_player_play(p), OK);
  const std::vector<float> again = audio_oracle::tick_and_drain(p, 2, kTick, 5);
  EXPECT_LE(audio_oracle::difference(
                again.data(), expected(e, oracle, 0.0, again.size() / 2).data(),
                again.size())
                .max_abs,
            kOpusTolerance);
}

}  // namespace
