// The alpha setting: every picture of every alpha fixture, Y, U, V and A,
// against ffmpeg's libvpx wrappers (which decode the alpha stream); broken
// alpha frames give opaque pictures until the next alpha keyframe.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "lumo.h"
#include "oracle/oracle.h"
#include "support/test_support.h"

namespace {

using oracle::ExtensionEntry;
using oracle::OracleFrame;
using oracle::Picture;

constexpr double kTolerance = 0.001;

std::vector<ExtensionEntry> alpha_entries() {
  return oracle::read_extensions(lumo_test::corpus_dir(), "alpha");
}

std::string entry_name(const ::testing::TestParamInfo<ExtensionEntry>& info) {
  return oracle::test_name(info.param.file);
}

class Alpha : public ::testing::TestWithParam<ExtensionEntry> {
 protected:
  void SetUp() override {
    const ExtensionEntry& e = GetParam();
    yuva_ = oracle::read_framemd5(lumo_test::corpus_file(e.reference));
    // The colour oracle of the same pictures (the file's own, or that of the
    // whole file a broken one was made from).
    std::string colour = e.reference;
    colour.replace(colour.find(".yuva.framemd5"), 14, ".md5");
    yuv_ = oracle::read_framemd5(lumo_test::corpus_file(colour));
    ASSERT_EQ(yuva_.size(), yuv_.size());
    ASSERT_FALSE(yuva_.empty());
    if (e.detail != "-") {
      ASSERT_EQ(std::sscanf(e.detail.c_str(), "opaque:%d-%d", &first_opaque_,
                            &last_opaque_),
                2);
    }
  }

  bool opaque(int i) const { return i >= first_opaque_ && i <= last_opaque_; }

  void expect(const Picture& pic, int i, const std::string& where) {
    const size_t n = size_t(i);
    EXPECT_EQ(pic.frame_number, i) << where;
    EXPECT_NEAR(pic.frame_time, yuva_[n].time, 1e-6) << where;
    EXPECT_EQ(pic.a, size_t(pic.width) * size_t(pic.height)) << where;
    EXPECT_EQ(pic.md5, yuv_[n].md5) << where;
    if (opaque(i)) {
      EXPECT_TRUE(pic.opaque) << where << ": alpha not opaque";
    } else {
      EXPECT_EQ(pic.md5_yuva, yuva_[n].md5) << where;
      EXPECT_EQ(pic.y + pic.u + pic.v + pic.a, yuva_[n].size) << where;
    }
  }

  int due(double clock) const {
    int d = -1;
    for (size_t i = 0; i < yuva_.size(); ++i) {
      if (yuva_[i].time <= clock + kTolerance) d = int(i);
    }
    return d;
  }

  std::string at(int i) const {
    return GetParam().file + " picture " + std::to_string(i);
  }

  lumo_test::OpenContext context_;
  std::vector<OracleFrame> yuva_, yuv_;
  int first_opaque_ = -1, last_opaque_ = -2;
};

// Seeks forward through every picture, then back to the middle (a rewind of
// both decoders) and to the end.
TEST_P(Alpha, SeekingVisitsEveryPictureWithItsAlpha) {
  const int h = oracle::open_player(GetParam().file);
  ASSERT_GE(h, 0);
  EXPECT_TRUE(lumo_player_has_alpha(h));
  EXPECT_EQ(lumo_player_get_buffer_width(h, 3), 0);  // off when opened
  ASSERT_EQ(lumo_player_set_alpha(h, true), OK);
  EXPECT_EQ(lumo_player_get_buffer_width(h, 3), lumo_player_get_width(h));
  EXPECT_EQ(lumo_player_get_buffer_height(h, 3), lumo_player_get_height(h));
  for (size_t i = 0; i < yuva_.size(); ++i) {
    ASSERT_EQ(lumo_player_time(h, yuva_[i].time), OK);
    expect(oracle::picture(h), int(i), at(int(i)));
    if (HasFailure()) return;
  }
  const int middle = int(yuva_.size()) / 2;
  ASSERT_EQ(lumo_player_time(h, yuva_[size_t(middle)].time), OK);
  expect(oracle::picture(h), middle, at(middle) + " (back)");
  ASSERT_EQ(lumo_player_time(h, yuva_.back().time + 1.0), OK);
  expect(oracle::picture(h), int(yuva_.size()) - 1, GetParam().file + " end");
}

// Update ticks over two loops: each restart keeps alpha in step with colour.
TEST_P(Alpha, LoopingPlaybackKeepsAlphaInStep) {
  const int h = oracle::open_player(GetParam().file, nullptr, false, true);
  ASSERT_GE(h, 0);
  ASSERT_EQ(lumo_player_set_alpha(h, true), OK);
  ASSERT_EQ(lumo_player_play(h), OK);
  const double length = lumo_player_get_time_length(h);
  ASSERT_GT(length, 0);
  double elapsed = 0;
  int checked = 0;
  while (elapsed < 2 * length + 0.1) {
    ASSERT_EQ(lumo_update(0.027), OK);
    elapsed += 0.027;
    const int d = due(lumo_player_get_time(h));
    if (d < 0) continue;
    expect(oracle::picture(h), d, at(d) + " after " + std::to_string(elapsed));
    if (HasFailure()) return;
    ++checked;
  }
  EXPECT_GT(checked, int(yuva_.size()));
}

INSTANTIATE_TEST_SUITE_P(Corpus, Alpha, ::testing::ValuesIn(alpha_entries()),
                         entry_name);

TEST(AlphaFixtures, AreThere) { EXPECT_GE(alpha_entries().size(), 10u); }

class AlphaSetting : public ::testing::Test {
 protected:
  lumo_test::OpenContext context_;
};

TEST_F(AlphaSetting, RefusedOnAStreamWithoutAlphaAndForBadHandles) {
  const int h = oracle::open_player("ff_vp9_160x120.webm");
  ASSERT_GE(h, 0);
  EXPECT_FALSE(lumo_player_has_alpha(h));
  EXPECT_EQ(lumo_player_set_alpha(h, true), ERR_PLAYER_NO_ALPHA);
  EXPECT_EQ(lumo_player_set_alpha(h, false), OK);
  ASSERT_EQ(lumo_player_time(h, 0.5), OK);
  EXPECT_EQ(lumo_player_get_buffer_width(h, 3), 0);
  EXPECT_EQ(oracle::picture(h).a, 0u);
  for (int bad : {-1, 7, 8, 1 << 30}) {
    EXPECT_FALSE(lumo_player_has_alpha(bad));
    EXPECT_EQ(lumo_player_set_alpha(bad, true), ERR_PLAYER_HANDLE);
  }
}

// Switching while a picture is shown: the same picture, now with its alpha
// plane; switching back drops the plane. A player that has shown nothing
// still shows nothing.
TEST_F(AlphaSetting, SwitchingAppliesToThePictureOnShow) {
  const std::string file = "ff_vp8_alpha_160x120.webm";
  const auto yuva = oracle::read_framemd5(
      lumo_test::corpus_file("ff_vp8_alpha_160x120.yuva.framemd5"));
  const auto yuv =
      oracle::read_framemd5(lumo_test::corpus_file("ff_vp8_alpha_160x120.md5"));
  ASSERT_GT(yuva.size(), 11u);
  const int idle = oracle::open_player(file);
  ASSERT_EQ(lumo_player_set_alpha(idle, true), OK);
  EXPECT_EQ(oracle::picture(idle).frame_number, -1);
  EXPECT_EQ(oracle::picture(idle).y, 0u);

  const int h = oracle::open_player(file);
  ASSERT_EQ(lumo_player_time(h, yuva[10].time), OK);
  EXPECT_EQ(oracle::picture(h).a, 0u);
  ASSERT_EQ(lumo_player_set_alpha(h, true), OK);
  Picture pic = oracle::picture(h);
  EXPECT_EQ(pic.frame_number, 10);
  EXPECT_EQ(pic.md5_yuva, yuva[10].md5);
  // Playing on from there keeps both in step.
  ASSERT_EQ(lumo_player_time(h, yuva[11].time), OK);
  EXPECT_EQ(oracle::picture(h).md5_yuva, yuva[11].md5);
  ASSERT_EQ(lumo_player_set_alpha(h, false), OK);
  pic = oracle::picture(h);
  EXPECT_EQ(pic.frame_number, 11);
  EXPECT_EQ(pic.a, 0u);
  EXPECT_EQ(pic.md5, yuv[11].md5);
  EXPECT_EQ(lumo_player_get_buffer_width(h, 3), 0);
}

}  // namespace
