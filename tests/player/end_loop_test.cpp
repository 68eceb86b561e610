// The end of the stream: ending with the final picture, or looping back to
// the first one; a stream without a duration never ends.
#include <gtest/gtest.h>

#include <cmath>

#include "lumo.h"
#include "oracle/oracle.h"
#include "support/test_support.h"

namespace {

using oracle::OracleFrame;

int due_frame(const std::vector<OracleFrame>& frames, double clock) {
  int due = -1;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].time <= clock + 0.001) due = int(i);
  }
  return due;
}

std::vector<OracleFrame> frames_of(const std::string& webm) {
  return oracle::read_framemd5(
      lumo_test::corpus_file(webm.substr(0, webm.size() - 5) + ".md5"));
}

void expect_due_picture(int h, const std::vector<OracleFrame>& frames,
                        double clock, const std::string& where) {
  const int due = due_frame(frames, clock);
  ASSERT_GE(due, 0) << where;
  const oracle::Picture pic = oracle::picture(h);
  EXPECT_EQ(pic.frame_number, due) << where;
  EXPECT_EQ(pic.md5, frames[size_t(due)].md5) << where;
}

struct EndCase {
  const char* file;
  bool loop;
  double start;  // clock before the tick
  double dt;
};

class EndOfStream : public ::testing::TestWithParam<EndCase> {
 protected:
  lumo_test::OpenContext context_;
};

TEST_P(EndOfStream, TickEndsOrWrapsAndShowsThePictureDueThen) {
  const EndCase& c = GetParam();
  const std::vector<OracleFrame> frames = frames_of(c.file);
  const int h = oracle::open_player(c.file, nullptr, false, c.loop);
  ASSERT_GE(h, 0);
  const double duration = lumo_player_get_time_length(h);
  ASSERT_GT(duration, 0);
  ASSERT_EQ(lumo_player_time(h, c.start), OK);
  ASSERT_EQ(lumo_player_play(h), OK);
  ASSERT_EQ(lumo_update(c.dt), OK);
  const std::string where = std::string(c.file) + " from " +
                            std::to_string(c.start) + " by " +
                            std::to_string(c.dt);
  const double expect_time =
      c.loop ? std::fmod(c.start + c.dt, duration) : duration;
  EXPECT_DOUBLE_EQ(lumo_player_get_time(h), expect_time) << where;
  EXPECT_EQ(lumo_player_state(h), c.loop ? PLAYER_PLAYING : PLAYER_ENDED)
      << where;
  expect_due_picture(h, frames, expect_time, where);
  if (!c.loop) {
    // Ended players are left alone by later ticks.
    ASSERT_EQ(lumo_update(0.5), OK);
    EXPECT_DOUBLE_EQ(lumo_player_get_time(h), duration) << where;
    expect_due_picture(h, frames, duration, where + ", later tick");
  }
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, EndOfStream,
    ::testing::Values(
        EndCase{"ff_vp8_160x120.webm", false, 0.95, 1.0},
        EndCase{"ff_vp8_160x120.webm", true, 0.5, 0.7},   // wraps to 0.2
        EndCase{"ff_vp8_160x120.webm", true, 0.5, 0.5},   // exactly the end
        EndCase{"ff_vp8_160x120.webm", true, 0.0, 25.3},  // many lengths
        EndCase{"ff_vp8_160x120.webm", false, 1.0, 0.0},  // already at the end
        EndCase{"ff_vp8_160x120.webm", true, 1.0, 0.0},
        EndCase{"vpxenc_vp8_altref.webm", true, 0.0, 25.0},
        EndCase{"vpxenc_vp8_altref.webm", false, 0.9, 0.2},
        EndCase{"ff_vp9_160x120.webm", true, 0.9, 0.25},
        EndCase{"mkvmerge_opus_vp9.webm", false, 0.0, 3.0}));

class Ended : public ::testing::Test {
 protected:
  void SetUp() override {
    frames_ = frames_of("ff_vp8_160x120.webm");
    h_ = oracle::open_player("ff_vp8_160x120.webm", nullptr, true);
    ASSERT_GE(h_, 0);
    ASSERT_EQ(lumo_update(2.0), OK);
    ASSERT_EQ(lumo_player_state(h_), PLAYER_ENDED);
  }
  lumo_test::OpenContext context_;
  std::vector<OracleFrame> frames_;
  int h_ = -1;
};

// Play on an ended player starts again from 0; the next tick rewinds.
TEST_F(Ended, PlayRestartsFromTheFirstPicture) {
  ASSERT_EQ(lumo_player_play(h_), OK);
  EXPECT_EQ(lumo_player_get_time(h_), 0.0);
  EXPECT_EQ(lumo_player_state(h_), PLAYER_PLAYING);
  ASSERT_EQ(lumo_update(0.0), OK);
  expect_due_picture(h_, frames_, 0.0, "first tick after play");
  ASSERT_EQ(lumo_update(0.1), OK);
  expect_due_picture(h_, frames_, 0.1, "second tick after play");
}

// A seek inside the stream pauses an ended player; at or past the end it
// stays ended.
TEST_F(Ended, SeekInsideTheStreamPausesIt) {
  for (double to : {1.0, 12.0}) {
    ASSERT_EQ(lumo_player_time(h_, to), OK);
    EXPECT_EQ(lumo_player_state(h_), PLAYER_ENDED) << to;
    EXPECT_DOUBLE_EQ(lumo_player_get_time(h_), 1.0) << to;
  }
  ASSERT_EQ(lumo_player_time(h_, 0.5), OK);
  EXPECT_EQ(lumo_player_state(h_), PLAYER_PAUSED);
  expect_due_picture(h_, frames_, 0.5, "seek to 0.5");
  EXPECT_EQ(lumo_player_pause(h_), NOTE_NOT_PLAYING);
}

// Without a duration the clock keeps growing and the last picture stays.
TEST(NoDuration, NeverEnds) {
  lumo_test::OpenContext context;
  const std::vector<OracleFrame> frames = frames_of("w_no_duration.webm");
  const int h = oracle::open_player("w_no_duration.webm", nullptr, true, false);
  ASSERT_GE(h, 0);
  for (int i = 0; i < 40; ++i) ASSERT_EQ(lumo_update(0.5), OK);
  EXPECT_EQ(lumo_player_state(h), PLAYER_PLAYING);
  EXPECT_DOUBLE_EQ(lumo_player_get_time(h), 20.0);
  expect_due_picture(h, frames, 20.0, "after 20 s");
  // Looping does not change that: there is no length to wrap at.
  ASSERT_EQ(lumo_player_set_loop(h, true), OK);
  ASSERT_EQ(lumo_update(1.0), OK);
  EXPECT_DOUBLE_EQ(lumo_player_get_time(h), 21.0);
}

// Paused, stopped and ended players keep their clocks across ticks; only the
// playing one moves.
TEST(Ticks, AdvanceOnlyPlayingPlayers) {
  lumo_test::OpenContext context;
  int p[4];
  for (int& h : p)
    h = oracle::open_player("ff_vp8_160x120.webm", nullptr, true);
  ASSERT_EQ(lumo_player_time(p[0], 0.3), OK);
  ASSERT_EQ(lumo_player_pause(p[0]), OK);
  ASSERT_EQ(lumo_player_stop(p[1]), OK);
  ASSERT_EQ(lumo_player_time(p[2], 1.0), OK);
  ASSERT_EQ(lumo_update(0.0), OK);  // p[2] ends at its duration
  ASSERT_EQ(lumo_player_state(p[2]), PLAYER_ENDED);
  for (int i = 0; i < 5; ++i) ASSERT_EQ(lumo_update(0.1), OK);
  EXPECT_DOUBLE_EQ(lumo_player_get_time(p[0]), 0.3);
  EXPECT_EQ(lumo_player_state(p[0]), PLAYER_PAUSED);
  EXPECT_DOUBLE_EQ(lumo_player_get_time(p[1]), 0.0);
  EXPECT_EQ(oracle::picture(p[1]).frame_number, -1);  // stop rewound it
  EXPECT_DOUBLE_EQ(lumo_player_get_time(p[2]), 1.0);
  EXPECT_NEAR(lumo_player_get_time(p[3]), 0.5, 1e-12);
  EXPECT_EQ(oracle::picture(p[3]).frame_number, 12);
  // resume_all wakes the paused one only.
  ASSERT_EQ(lumo_player_resume_all(), OK);
  EXPECT_EQ(lumo_player_state(p[0]), PLAYER_PLAYING);
  EXPECT_EQ(lumo_player_state(p[1]), PLAYER_STOPPED);
  EXPECT_EQ(lumo_player_state(p[2]), PLAYER_ENDED);
}

// The calls on every player touch only the states they name.
TEST(AllPlayers, PauseResumeStopAndCloseAll) {
  lumo_test::OpenContext context;
  int source = -1;
  int p[4];
  for (int& h : p) {
    h = oracle::open_player("ff_vp8_160x120.webm", &source, true);
    ASSERT_GE(h, 0);
  }
  ASSERT_EQ(lumo_source_close(source), ERR_SOURCE_REFUSED);
  // p[0] playing, p[1] paused, p[2] stopped, p[3] ended.
  ASSERT_EQ(lumo_player_pause(p[1]), OK);
  ASSERT_EQ(lumo_player_stop(p[2]), OK);
  ASSERT_EQ(lumo_player_time(p[3], 1.0), OK);
  ASSERT_EQ(lumo_update(0.2), OK);
  ASSERT_EQ(lumo_player_state(p[3]), PLAYER_ENDED);
  ASSERT_EQ(lumo_player_pause_all(), OK);
  const int paused[] = {PLAYER_PAUSED, PLAYER_PAUSED, PLAYER_STOPPED,
                        PLAYER_ENDED};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(lumo_player_state(p[i]), paused[i]) << i;
  ASSERT_EQ(lumo_player_resume_all(), OK);
  const int resumed[] = {PLAYER_PLAYING, PLAYER_PLAYING, PLAYER_STOPPED,
                         PLAYER_ENDED};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(lumo_player_state(p[i]), resumed[i]) << i;
  ASSERT_EQ(lumo_player_stop_all(), OK);
  for (int h : p) {
    EXPECT_EQ(lumo_player_state(h), PLAYER_STOPPED) << h;
    EXPECT_EQ(lumo_player_get_time(h), 0.0) << h;
    EXPECT_EQ(oracle::picture(h).frame_number, -1) << h;
    EXPECT_EQ(oracle::picture(h).y, 0u) << h;
  }
  ASSERT_EQ(lumo_player_close_all(), OK);
  for (int h : p) EXPECT_FALSE(lumo_player_is_open(h)) << h;
  EXPECT_TRUE(lumo_source_is_open(source));
  EXPECT_EQ(lumo_source_close(source), OK);
}

}  // namespace
