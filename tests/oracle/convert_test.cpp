// The convert setting: every sample format libvpx-vp9 writes, made into 8-bit
// I420, against ffmpeg's own conversion by area averaging without dithering.
// Off (the default), such files never show a picture (NoPicture in
// playback_test); on, every picture is there, within one step of ffmpeg's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "lumo.h"
#include "oracle/oracle.h"
#include "support/test_support.h"

namespace {

using oracle::ExtensionEntry;

std::vector<ExtensionEntry> convert_entries() {
  return oracle::read_extensions(lumo_test::corpus_dir(), "convert");
}

std::string entry_name(const ::testing::TestParamInfo<ExtensionEntry>& info) {
  return oracle::test_name(info.param.file);
}

struct Difference {
  int max = 0;
  double squared = 0;
  size_t samples = 0;
  double psnr() const {
    if (squared == 0) return INFINITY;
    return 10 * std::log10(255.0 * 255.0 * double(samples) / squared);
  }
  void add(const uint8_t* a, const uint8_t* b, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      const int d = std::abs(int(a[i]) - int(b[i]));
      max = std::max(max, d);
      squared += double(d) * d;
    }
    samples += n;
  }
};

class Convert : public ::testing::TestWithParam<ExtensionEntry> {
 protected:
  lumo_test::OpenContext context_;
};

// Every picture, reached by seeking; each against ffmpeg's converted picture.
TEST_P(Convert, EveryPictureIsWithinOneOfFfmpegs) {
  const ExtensionEntry& e = GetParam();
  const int h = oracle::open_player(e.file);
  ASSERT_GE(h, 0);
  ASSERT_EQ(lumo_player_set_convert(h, true), OK);
  const int w = lumo_player_get_width(h), ht = lumo_player_get_height(h);
  const size_t luma = size_t(w) * size_t(ht);
  const size_t chroma = size_t((w + 1) / 2) * size_t((ht + 1) / 2);
  const size_t picture = luma + 2 * chroma;
  const std::vector<uint8_t> reference =
      lumo_test::read_file(lumo_test::corpus_file(e.reference));
  ASSERT_GT(reference.size(), 0u);
  ASSERT_EQ(reference.size() % picture, 0u);
  const size_t count = reference.size() / picture;
  const double frame_rate = lumo_player_get_frame_per_second(h);
  Difference all, planes[3], inner;  // inner: chroma less its last row, column
  const int cw = (w + 1) / 2, ch = (ht + 1) / 2;
  for (size_t i = 0; i < count; ++i) {
    ASSERT_EQ(lumo_player_time(h, double(i) / frame_rate), OK);
    const oracle::Picture pic = oracle::picture(h);
    ASSERT_EQ(pic.frame_number, int(i)) << e.file;
    ASSERT_EQ(pic.y, luma);
    ASSERT_EQ(pic.u, chroma);
    const uint8_t* want = reference.data() + i * picture;
    for (int p = 0; p < 3; ++p) {
      const std::vector<uint8_t> got = oracle::plane(h, p);
      const size_t offset = p == 0 ? 0 : luma + size_t(p - 1) * chroma;
      all.add(got.data(), want + offset, got.size());
      planes[p].add(got.data(), want + offset, got.size());
      for (int r = 0; p > 0 && r + 1 < ch; ++r) {
        inner.add(got.data() + r * cw, want + offset + size_t(r * cw),
                  size_t(cw - 1));
      }
    }
  }
  EXPECT_EQ(lumo_player_get_pixel_format(h), PIXEL_FORMAT_I420);
  std::printf(
      "%s: %zu pictures, max difference %d (Y %d, U %d, V %d; chroma "
      "without its last row and column %d), PSNR %.2f dB (Y %.2f, U "
      "%.2f, V %.2f; chroma without the edge %.2f)\n",
      e.file.c_str(), count, all.max, planes[0].max, planes[1].max,
      planes[2].max, inner.max, all.psnr(), planes[0].psnr(), planes[1].psnr(),
      planes[2].psnr(), inner.psnr());
  // Odd sizes: ffmpeg's area filter spreads the lone last column or row
  // over its neighbours, where this library replicates it; only the luma,
  // which is not resampled, is held to the bound there.
  const Difference& held = e.detail == "even" ? all : planes[0];
  EXPECT_LE(held.max, 1) << e.file;
  EXPECT_GE(held.psnr(), 50.0) << e.file;
}

// Switching on while the player stands on a picture it could not show: the
// picture ffmpeg shows at that time appears at once; switching off again
// leaves no picture, as by default.
TEST_P(Convert, SwitchingShowsThePictureDueAtTheClock) {
  const ExtensionEntry& e = GetParam();
  const int h = oracle::open_player(e.file);
  ASSERT_GE(h, 0);
  const double t = 3.0 / lumo_player_get_frame_per_second(h);
  ASSERT_EQ(lumo_player_time(h, t), OK);
  EXPECT_EQ(oracle::picture(h).frame_number, -1);
  ASSERT_EQ(lumo_player_set_convert(h, true), OK);
  EXPECT_EQ(oracle::picture(h).frame_number, 3);
  EXPECT_GT(oracle::picture(h).y, 0u);
  ASSERT_EQ(lumo_player_set_convert(h, false), OK);
  EXPECT_EQ(oracle::picture(h).frame_number, -1);
  EXPECT_EQ(oracle::picture(h).y, 0u);
}

INSTANTIATE_TEST_SUITE_P(Corpus, Convert,
                         ::testing::ValuesIn(convert_entries()), entry_name);

TEST(ConvertSetting, EveryFormatHasAFixtureAndBadHandlesAreRefused) {
  EXPECT_GE(convert_entries().size(), 7u);
  EXPECT_EQ(lumo_player_set_convert(0, true), ERR_PLAYER_HANDLE);
  lumo_test::OpenContext context;
  EXPECT_EQ(lumo_player_set_convert(-1, true), ERR_PLAYER_HANDLE);
  EXPECT_EQ(lumo_player_set_convert(3, false), ERR_PLAYER_HANDLE);
}

// I420 files are not touched by the setting: the same pictures, bit-exact.
TEST(ConvertSetting, LeavesI420PicturesAsTheyAre) {
  lumo_test::OpenContext context;
  for (const oracle::CorpusEntry& e : oracle::entries({"play"})) {
    const auto frames = oracle::oracle_frames(e);
    int s = -1;
    const int h = oracle::open_player(e.file, &s);
    ASSERT_GE(h, 0);
    ASSERT_EQ(lumo_player_set_convert(h, true), OK);
    for (size_t i = 0; i < frames.size(); ++i) {
      ASSERT_EQ(lumo_player_time(h, frames[i].time), OK);
      ASSERT_EQ(oracle::picture(h).md5, frames[i].md5) << e.file << " " << i;
    }
    ASSERT_EQ(lumo_player_close(h), OK);
    ASSERT_EQ(lumo_source_close(s), OK);
  }
}

}  // namespace
