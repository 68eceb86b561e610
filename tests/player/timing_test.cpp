// Which picture the player holds as its clock moves: update ticks, seeks in
// seconds and seeks by fraction.
#include <gtest/gtest.h>

#include <cmath>

#include "lumo.h"
#include "oracle/oracle.h"
#include "support/test_support.h"

namespace {

using oracle::OracleFrame;

// 25 pictures at 0, 0.04, ... 0.96 s; duration 1 s.
constexpr const char* kFile = "ff_vp8_160x120.webm";

class Timing : public ::testing::Test {
 protected:
  void SetUp() override {
    frames_ =
        oracle::read_framemd5(lumo_test::corpus_file("ff_vp8_160x120.md5"));
    ASSERT_EQ(frames_.size(), 25u);
    ASSERT_DOUBLE_EQ(frames_[1].time, 0.04);
  }
  void expect_frame(int h, int index, const std::string& where) {
    const oracle::Picture pic = oracle::picture(h);
    EXPECT_EQ(pic.frame_number, index) << where;
    ASSERT_GE(index, 0);
    EXPECT_EQ(pic.md5, frames_[size_t(index)].md5) << where;
    EXPECT_DOUBLE_EQ(pic.frame_time, frames_[size_t(index)].time) << where;
  }
  lumo_test::OpenContext context_;
  std::vector<OracleFrame> frames_;
};

// A frame is due once the clock is within 1 ms of its time, not before.
TEST_F(Timing, TicksShowTheLastFrameWithinAMillisecondOfTheClock) {
  struct Step {
    double dt;
    int frame;  // expected picture after the tick
  } const steps[] = {
      {0.0, 0},     // the first tick decodes up to 0.001
      {0.0385, 0},  // limit 0.0395: frame 1 (0.04) is not due yet
      {0.001, 1},   // limit 0.0405
      {0.0389, 1},  // clock 0.0784, limit 0.0794
      {0.0007, 2},  // clock 0.0791, limit 0.0801
      {0.39, 11},   // clock 0.4691: frames 3 to 11 decoded in one tick
      {-1.0, 11},   // negative steps count as 0
      {NAN, 11},   {INFINITY, 11}, {0.01, 12},  // clock 0.4791, limit 0.4801
  };
  int h = oracle::open_player(kFile);
  ASSERT_EQ(lumo_player_play(h), OK);
  double clock = 0;
  for (const Step& s : steps) {
    ASSERT_EQ(lumo_update(s.dt), OK);
    if (std::isfinite(s.dt) && s.dt > 0) clock += s.dt;
    EXPECT_NEAR(lumo_player_get_time(h), clock, 1e-12) << "dt " << s.dt;
    expect_frame(h, s.frame, "after dt " + std::to_string(s.dt));
  }
}

// Going back decodes from the start again; the count restarts at 0 and the
// pictures are those of a first pass.
TEST_F(Timing, BackwardSeekRewindsAndCountsFromZero) {
  int h = oracle::open_player(kFile);
  ASSERT_EQ(lumo_player_time(h, 0.8), OK);
  expect_frame(h, 20, "forward to 0.8");
  const struct {
    double to;
    int frame;
  } seeks[] = {{0.2, 5}, {0.2005, 5}, {0.0, 0}, {0.52, 13}, {0.1585, 3}};
  for (const auto& s : seeks) {
    ASSERT_EQ(lumo_player_time(h, s.to), OK);
    EXPECT_DOUBLE_EQ(lumo_player_get_time(h), s.to);
    expect_frame(h, s.frame, "seek to " + std::to_string(s.to));
  }
}

// Seeking clamps the clock to the stream and refuses values that are not
// numbers; a stopped player stays stopped but shows the new picture.
TEST_F(Timing, SeekInSecondsClampsAndRefusesNonFiniteValues) {
  int h = oracle::open_player(kFile);
  ASSERT_EQ(lumo_player_time(h, 0.5), OK);
  for (double bad : {double(NAN), double(INFINITY), -double(INFINITY)}) {
    EXPECT_EQ(lumo_player_time(h, bad), ERR_PLAYER_TIME);
    EXPECT_DOUBLE_EQ(lumo_player_get_time(h), 0.5);
  }
  EXPECT_EQ(lumo_player_state(h), PLAYER_STOPPED);
  expect_frame(h, 12, "0.5");
  ASSERT_EQ(lumo_player_time(h, -3.0), OK);
  EXPECT_DOUBLE_EQ(lumo_player_get_time(h), 0.0);
  expect_frame(h, 0, "-3");
  ASSERT_EQ(lumo_player_time(h, 1e9), OK);
  EXPECT_DOUBLE_EQ(lumo_player_get_time(h), lumo_player_get_time_length(h));
  expect_frame(h, 24, "1e9");
}

// Without a duration the clock has no upper limit.
TEST_F(Timing, SeekOnAStreamWithoutDurationIsNotClamped) {
  int h = oracle::open_player("w_no_duration.webm");
  ASSERT_EQ(lumo_player_get_time_length(h), 0.0);
  ASSERT_EQ(lumo_player_time(h, 1e9), OK);
  EXPECT_DOUBLE_EQ(lumo_player_get_time(h), 1e9);
  EXPECT_EQ(oracle::picture(h).frame_number, 35);
  EXPECT_EQ(lumo_player_normalize_time(h, 0.5), ERR_PLAYER_NORMALIZE);
  EXPECT_EQ(lumo_player_get_normalize_time(h), -1.0);
}

// A seek by fraction moves the clock and writes the nominal frame number,
// but decodes nothing: the planes keep the old picture.
TEST_F(Timing, SeekByFractionWritesTheNominalFrameNumberOnly) {
  int h = oracle::open_player(kFile);
  ASSERT_EQ(lumo_player_time(h, 0.2), OK);
  const oracle::Picture before = oracle::picture(h);
  ASSERT_EQ(before.frame_number, 5);
  const struct {
    double fraction, time;
    int frame_number;
  } cases[] = {
      {0.5, 0.5, 12}, {1.7, 1.0, 25}, {-0.5, 0.0, 0}, {0.61, 0.61, 15}};
  for (const auto& c : cases) {
    ASSERT_EQ(lumo_player_normalize_time(h, c.fraction), OK);
    EXPECT_DOUBLE_EQ(lumo_player_get_time(h), c.time) << c.fraction;
    EXPECT_NEAR(lumo_player_get_normalize_time(h), c.time, 1e-12) << c.fraction;
    const oracle::Picture after = oracle::picture(h);
    EXPECT_EQ(after.frame_number, c.frame_number) << c.fraction;
    EXPECT_EQ(after.md5, before.md5) << c.fraction;
    EXPECT_EQ(after.frame_time, before.frame_time) << c.fraction;
  }
  EXPECT_EQ(lumo_player_normalize_time(h, NAN), ERR_PLAYER_NORMALIZE);
  EXPECT_EQ(lumo_player_state(h), PLAYER_STOPPED);
  // A playing player catches up at the next tick, rewinding since its
  // picture (0.2 s) lies after the clock (0.0 s).
  ASSERT_EQ(lumo_player_normalize_time(h, 0.0), OK);
  ASSERT_EQ(lumo_player_play(h), OK);
  ASSERT_EQ(lumo_update(0.0), OK);
  expect_frame(h, 0, "tick after fraction seek");
}

// An autoplay open decodes up to its start time before it returns; without
// autoplay nothing is decoded.
TEST_F(Timing, OpenWithAutoplayDecodesUpToTheStartTime) {
  const std::string path = lumo_test::corpus_file(kFile);
  const int s = lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
  ASSERT_GE(s, 0);
  const int a =
      lumo_player_open_advanced(s, BACKEND_SOFTWARE, true, false, 0.3);
  ASSERT_GE(a, 0);
  EXPECT_EQ(lumo_player_state(a), PLAYER_PLAYING);
  expect_frame(a, 7, "autoplay at 0.3");
  const int b =
      lumo_player_open_advanced(s, BACKEND_SOFTWARE, false, false, 0.3);
  ASSERT_GE(b, 0);
  EXPECT_EQ(lumo_player_state(b), PLAYER_STOPPED);
  EXPECT_DOUBLE_EQ(lumo_player_get_time(b), 0.3);
  const oracle::Picture none = oracle::picture(b);
  EXPECT_EQ(none.frame_number, -1);
  EXPECT_EQ(none.frame_time, -1.0);
  EXPECT_EQ(none.y + none.u + none.v, 0u);
  EXPECT_EQ(lumo_player_get_width(b), 160);
  EXPECT_EQ(lumo_player_get_height(b), 120);
  EXPECT_TRUE(lumo_player_is_prepare(b));
  // Start times outside the stream.
  const struct {
    double start, time;
  } starts[] = {{NAN, 0}, {INFINITY, 0}, {-INFINITY, 0}, {-5, 0}, {12, 1.0}};
  for (const auto& st : starts) {
    const int p =
        lumo_player_open_advanced(s, BACKEND_SOFTWARE, false, false, st.start);
    ASSERT_GE(p, 0);
    EXPECT_DOUBLE_EQ(lumo_player_get_time(p), st.time) << st.start;
    ASSERT_EQ(lumo_player_close(p), OK);
  }
}

// The header values the player reports for the corpus's kinds of files.
TEST_F(Timing, FrameRateAndDurationComeFromTheHeaders) {
  const struct {
    const char* file;
    double frame_rate, duration;
  } cases[] = {
      {"ff_vp8_160x120.webm", 25.0, 1.0},         // default duration 40 ms
      {"w_lace_ebml.webm", 25.0, 1.44},           // frame rate element
      {"w_no_duration.webm", 30.0, 0.0},          // neither: 30
      {"vpxenc_vp9_superframes.webm", 30.0, -1},  // vpxenc writes neither
  };
  for (const auto& c : cases) {
    const int h = oracle::open_player(c.file);
    ASSERT_GE(h, 0) << c.file;
    EXPECT_NEAR(lumo_player_get_frame_per_second(h), c.frame_rate, 1e-6)
        << c.file;
    if (c.duration >= 0) {
      EXPECT_NEAR(lumo_player_get_time_length(h), c.duration, 1e-9) << c.file;
    }
    ASSERT_EQ(lumo_player_close(h), OK);
  }
}

}  // namespace
