// Mixing between layouts and resampling, against ffmpeg's own (its
// rematrix scaled to full scale, as the player mixes; its default
// resampler), and the results of the sound calls.
#include <gtest/gtest.h>

#include <cmath>

#include "audio/audio_oracle.h"
#include "lumo.h"
#include "support/test_support.h"

namespace {

using audio_oracle::AudioEntry;

constexpr double kTick = 0.02;
constexpr double kPi = 3.14159265358979323846;

struct FormatCase {
  const char* file;
  int rate;
  int channels;
  double min_snr_db;
};

// Measured: the mixes agree with ffmpeg's to float rounding (about 135 dB);
// speexdsp's resampler (quality 5) and ffmpeg's default one differ by about
// 100 dB on these tones (48 kHz to 44.1 kHz, 105 dB; to 22.05 kHz, 97 dB). A
// Vorbis track starts a fraction of a sample away from ffmpeg's millisecond
// time for it, which only a whole-sample shift can be sought for: there the
// comparison pins the time, not the resampler (about 36 dB).
const FormatCase kFormats[] = {
    {"a_opus_51_48k.webm", 48000, 2, 100.0},
    {"a_opus_51_48k.webm", 48000, 1, 100.0},
    {"a_opus_stereo_48k.webm", 48000, 1, 100.0},
    {"a_vorbis_mono_48k.webm", 48000, 2, 100.0},
    {"a_vorbis_stereo_44k.webm", 48000, 2, 30.0},
    {"a_opus_stereo_48k.webm", 44100, 2, 60.0},
    {"a_opus_stereo_48k.webm", 22050, 2, 60.0},
};

class Format : public testing::TestWithParam<FormatCase> {};

TEST_P(Format, MatchesFfmpegsMixAndResampler) {
  const FormatCase& c = GetParam();
  const AudioEntry e = audio_oracle::audio_entry(c.file);
  lumo_test::OpenContext context;
  const int p = audio_oracle::open_player(c.file);
  ASSERT_EQ(lumo_player_set_audio(p, true, c.rate, c.channels), OK);
  ASSERT_EQ(lumo_player_play(p), OK);
  const double duration = lumo_player_get_time_length(p);
  const std::vector<float> got = audio_oracle::tick_and_drain(
      p, c.channels, kTick, int(std::ceil(duration / kTick)) + 2);
  std::string name = c.file;
  name = name.substr(0, name.size() - 5) + "." + std::to_string(c.rate) + "." +
         std::to_string(c.channels) + ".f32";
  const std::vector<float> want = audio_oracle::read_f32(name);
  // ffmpeg's output starts at its first sample's time, which ffprobe gives
  // in whole milliseconds: the match is sought within 2 ms of it and must
  // lie within 1 ms. The filters' edges (10 ms each side) are left out.
  const size_t ch = size_t(c.channels);
  const long start = std::lround(e.first_time * c.rate);
  const size_t edge = size_t(c.rate / 50);
  const long reach = c.rate / 500;
  const size_t frames = std::min(got.size() / ch, want.size() / ch) - 2 * edge;
  audio_oracle::Difference d;
  long shift = 0;
  for (long s = -reach; s <= reach; ++s) {
    const auto t = audio_oracle::difference(
        got.data() + size_t(start + s) * ch + edge * ch,
        want.data() + edge * ch, (frames - 2 * edge) * ch);
    if (t.snr_db > d.snr_db) d = t, shift = s;
  }
  EXPECT_GE(d.snr_db, c.min_snr_db);
  EXPECT_LE(std::abs(shift), c.rate / 1000);
  RecordProperty("snr_db", std::to_string(d.snr_db));
  std::printf("%s -> %d Hz, %d ch: SNR %.1f dB, max %.2e\n", c.file, c.rate,
              c.channels, d.snr_db, d.max_abs);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Format, testing::ValuesIn(kFormats));

// The channel order handed out is the engine's whatever the codec stores:
// each channel of the 5.1 fixtures carries its own tone, and ffmpeg's
// decode (in that order) matched sample by sample in the decode test; here
// each WAVE channel is checked to hold the tone meant for it.
TEST(Format, FiveOneComesInWaveOrder) {
  for (const char* file : {"a_opus_51_48k.webm", "a_vorbis_51_48k.webm"}) {
    SCOPED_TRACE(file);
    lumo_test::OpenContext context;
    const int p = audio_oracle::open_player(file);
    ASSERT_EQ(lumo_player_set_audio(p, true, 0, 0), OK);
    ASSERT_EQ(lumo_player_play(p), OK);
    const std::vector<float> got =
        audio_oracle::tick_and_drain(p, 6, kTick, 20);
    // Tone i: 300 + 150 i Hz in channel i of ffmpeg's 5.1 (FL FR FC LFE BL
    // BR); the strongest correlation must be with its own frequency.
    for (int c = 0; c < 6; ++c) {
      int best = -1;
      double best_power = 0;
      for (int tone = 0; tone < 6; ++tone) {
        const double f = 300 + 150 * tone;
        double re = 0, im = 0;
        for (size_t i = 4800; i < got.size() / 6; ++i) {
          const double ph = 2 * kPi * f * double(i) / 48000;
          re += got[i * 6 + size_t(c)] * std::cos(ph);
          im += got[i * 6 + size_t(c)] * std::sin(ph);
        }
        if (re * re + im * im > best_power)
          best_power = re * re + im * im, best = tone;
      }
      // Vorbis's encoder keeps only the lowest frequencies in the LFE.
      if (c == 3 && best_power < 1e-6) continue;
      EXPECT_EQ(best, c) << "channel " << c;
    }
  }
}

TEST(Interface, ResultCodes) {
  lumo_test::OpenContext context;
  const int p = audio_oracle::open_player("a_opus_stereo_48k.webm");
  const int silent = audio_oracle::open_player("ff_vp8_160x120.webm");
  float buffer[64] = {};
  // Values outside the ranges, and 0 for the track's own.
  struct Value {
    int rate, channels, result;
  };
  for (const Value& v :
       {Value{7999, 2, ERR_PLAYER_VALUE}, Value{192001, 2, ERR_PLAYER_VALUE},
        Value{-1, 0, ERR_PLAYER_VALUE}, Value{48000, 9, ERR_PLAYER_VALUE},
        Value{48000, -1, ERR_PLAYER_VALUE}, Value{8000, 1, OK},
        Value{192000, 8, OK}, Value{0, 0, OK}}) {
    EXPECT_EQ(lumo_player_set_audio(p, true, v.rate, v.channels), v.result)
        << v.rate << " Hz, " << v.channels << " channels";
  }
  EXPECT_EQ(lumo_player_audio_read(p, buffer, 32), 0);  // stopped: silence
  EXPECT_EQ(lumo_player_audio_read(p, nullptr, 4), ERR_PLAYER_VALUE);
  EXPECT_EQ(lumo_player_audio_read(p, buffer, -1), ERR_PLAYER_VALUE);
  EXPECT_EQ(lumo_player_set_audio(p, false, 0, 0), OK);
  EXPECT_EQ(lumo_player_audio_read(p, buffer, 32), ERR_PLAYER_AUDIO_OFF);

  // Files without a usable track: refused, nothing changed.
  for (const AudioEntry& e : audio_oracle::audio_entries("none")) {
    SCOPED_TRACE(e.file);
    const int q = audio_oracle::open_player(e.file);
    EXPECT_EQ(lumo_player_set_audio(q, true, 0, 0), ERR_PLAYER_NO_AUDIO);
    EXPECT_EQ(lumo_player_get_audio_channels(q), 0);
    EXPECT_EQ(lumo_player_get_audio_sample_rate(q), 0);
    EXPECT_EQ(lumo_player_audio_read(q, buffer, 32), ERR_PLAYER_AUDIO_OFF);
    lumo_player_close(q);
    lumo_source_close(q);
  }
  EXPECT_EQ(lumo_player_set_audio(silent, true, 0, 0), ERR_PLAYER_NO_AUDIO);

  // Bad handles.
  for (int h : {-1, 7, 4096, 1 << 30}) {
    EXPECT_EQ(lumo_player_set_audio(h, true, 0, 0), ERR_PLAYER_HANDLE);
    EXPECT_EQ(lumo_player_audio_read(h, buffer, 32), ERR_PLAYER_HANDLE);
    EXPECT_EQ(lumo_player_get_audio_channels(h), 0);
    EXPECT_EQ(lumo_player_get_audio_sample_rate(h), 0);
    EXPECT_EQ(lumo_player_get_audio_underruns(h), ERR_PLAYER_HANDLE);
  }
  // A closed player's slot, also while a ring was published for it.
  ASSERT_EQ(lumo_player_set_audio(p, true, 0, 0), OK);
  ASSERT_EQ(lumo_player_close(p), OK);
  EXPECT_EQ(lumo_player_audio_read(p, buffer, 32), ERR_PLAYER_HANDLE);
  lumo_close();
  EXPECT_EQ(lumo_player_audio_read(silent, buffer, 32), ERR_PLAYER_HANDLE);
}

// Switched off and on again, the sound goes on from the clock; the
// underruns count since the player opened.
TEST(Interface, SwitchingOffAndOnKeepsTheClockAndTheCount) {
  lumo_test::OpenContext context;
  const int p = audio_oracle::open_player("a_opus_stereo_48k.webm");
  ASSERT_EQ(lumo_player_set_audio(p, true, 0, 0), OK);
  ASSERT_EQ(lumo_player_play(p), OK);
  float buffer[2 * 960];
  lumo_update(kTick);
  // More than there is: the rest is silence, counted while playing.
  EXPECT_EQ(lumo_player_audio_read(p, buffer, 960), 0);
  const int before = lumo_player_get_audio_underruns(p);
  EXPECT_EQ(before, 960);
  ASSERT_EQ(lumo_player_set_audio(p, false, 0, 0), OK);
  lumo_update(kTick);
  ASSERT_EQ(lumo_player_set_audio(p, true, 0, 0), OK);
  EXPECT_EQ(lumo_player_get_audio_underruns(p), before);
  const std::vector<float> got = audio_oracle::tick_and_drain(p, 2, kTick, 5);
  EXPECT_EQ(got.size(), size_t(5 * kTick * 48000 * 2));
  const std::vector<float> oracle =
      audio_oracle::read_f32("a_opus_stereo_48k.f32");
  // From the clock when it was switched on (0.04 s), with the decoder
  // started again there: close to, not identical with, the continuous decode.
  const auto d = audio_oracle::difference(got.data(), oracle.data() + 2 * 1920,
                                          got.size());
  EXPECT_GE(d.snr_db, 30.0);
}

// A read larger than the ring (half a second) hands out what there is.
TEST(Interface, AReadLargerThanTheRing) {
  lumo_test::OpenContext context;
  const int p = audio_oracle::open_player("a_opus_stereo_48k.webm");
  ASSERT_EQ(lumo_player_set_audio(p, true, 0, 0), OK);
  ASSERT_EQ(lumo_player_play(p), OK);
  for (int i = 0; i < 20; ++i) lumo_update(kTick);
  std::vector<float> buffer(48000 * 2, 1.0f);
  EXPECT_EQ(lumo_player_audio_read(p, buffer.data(), 48000), 20 * 960);
  EXPECT_EQ(buffer.back(), 0.0f);
}

}  // namespace
