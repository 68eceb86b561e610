// The largest and smallest numbers a script can hand the clock calls, and the
// largest table a context allows, all on one source.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <vector>

#include "lumo.h"
#include "oracle/oracle.h"
#include "support/test_support.h"

namespace {

using oracle::OracleFrame;

// 36 pictures of 96x72, 25 per second; the second one has no duration.
constexpr const char* kFile = "w_plain.webm";
constexpr const char* kNoDuration = "w_no_duration.webm";

std::vector<OracleFrame> plain_frames() {
  return oracle::read_framemd5(lumo_test::corpus_file("w_plain.md5"));
}

void expect_picture(int player, const OracleFrame& frame, const char* what) {
  const oracle::Picture pic = oracle::picture(player);
  EXPECT_EQ(pic.md5, frame.md5) << what;
  EXPECT_DOUBLE_EQ(pic.frame_time, frame.time) << what;
}

// Huge steps end a stream at its last picture, wrap a looping one inside its
// duration, and leave an open-ended clock finite.
TEST(Extremes, HugeUpdateSteps) {
  lumo_test::OpenContext context;
  const std::vector<OracleFrame> frames = plain_frames();
  ASSERT_FALSE(frames.empty());
  struct Case {
    const char* file;
    bool loop;
    double dt;
  } const cases[] = {
      {kFile, false, 1e308},       {kFile, false, DBL_MAX},
      {kFile, true, 1e308},        {kFile, true, DBL_MAX},
      {kNoDuration, false, 1e308}, {kNoDuration, false, DBL_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.loop ? " looping" : "") + " dt " +
                 std::to_string(c.dt));
    int source = -1;
    const int h = oracle::open_player(c.file, &source, true, c.loop);
    ASSERT_GE(h, 0);
    const double length = lumo_player_get_time_length(h);
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(lumo_update(c.dt), OK);
      const double t = lumo_player_get_time(h);
      ASSERT_TRUE(std::isfinite(t)) << "tick " << i;
      EXPECT_EQ(lumo_player_time(h, t), OK) << "the clock read back seeks";
      if (length > 0 && c.loop) {
        EXPECT_GE(t, 0.0);
        EXPECT_LT(t, length);
        EXPECT_EQ(lumo_player_state(h), PLAYER_PLAYING);
      } else if (length > 0) {
        EXPECT_EQ(t, length);
        EXPECT_EQ(lumo_player_state(h), PLAYER_ENDED);
        expect_picture(h, frames.back(), "ended");
      } else {
        EXPECT_EQ(lumo_player_state(h), PLAYER_PLAYING);
        expect_picture(h, frames.back(), "open-ended");
      }
    }
    ASSERT_EQ(lumo_player_close(h), OK);
    ASSERT_EQ(lumo_source_close(source), OK);
  }
}

// Start and seek times at the ends of the double range land on the first or
// the last picture; a fraction seek at the same ends gives a nominal frame
// number in range.
TEST(Extremes, StartAndSeekTimesAtTheEndsOfTheDoubleRange) {
  lumo_test::OpenContext context;
  const std::vector<OracleFrame> frames = plain_frames();
  ASSERT_FALSE(frames.empty());
  const int source =
      lumo_source_open_from_uri(lumo_test::corpus_file(kFile).c_str(), 0, 0, 0);
  ASSERT_GE(source, 0);
  struct Case {
    double seconds;
    bool last;  // the last picture, else the first
  } const cases[] = {
      {DBL_MAX, true},  {1e308, true},     {-DBL_MAX, false},
      {DBL_MIN, false}, {-DBL_MIN, false}, {DBL_TRUE_MIN, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.seconds);
    const OracleFrame& want = c.last ? frames.back() : frames.front();
    const int h = lumo_player_open_advanced(source, BACKEND_SOFTWARE, true,
                                            false, c.seconds);
    ASSERT_GE(h, 0);
    expect_picture(h, want, "start time");
    const double length = lumo_player_get_time_length(h);
    const double clock = std::clamp(c.seconds, 0.0, length);
    EXPECT_EQ(lumo_player_get_time(h), clock);
    ASSERT_EQ(lumo_player_time(h, 0.5), OK);
    ASSERT_EQ(lumo_player_time(h, c.seconds), OK);
    expect_picture(h, want, "seek");
    EXPECT_EQ(lumo_player_get_time(h), clock);
    ASSERT_EQ(lumo_player_normalize_time(h, c.seconds), OK);
    const double fraction = std::clamp(c.seconds, 0.0, 1.0);
    EXPECT_EQ(lumo_player_get_time(h), fraction * length);
    EXPECT_EQ(lumo_player_get_normalize_time(h), fraction * length / length);
    const double fps = lumo_player_get_frame_per_second(h);
    EXPECT_EQ(oracle::picture(h).frame_number,
              static_cast<int>(std::floor(fps * fraction * length)));
    ASSERT_EQ(lumo_player_close(h), OK);
  }
  ASSERT_EQ(lumo_source_close(source), OK);
}

// A full table of players reading one source: each decodes on its own
// cursor and decoder, and the shared reader serves them all.
TEST(Extremes, AFullTableOfPlayersOnOneSource) {
  constexpr int kCount = LUMO_MAX_TABLE_SIZE;
  lumo_test::OpenContext context(1, kCount, 1);
  const std::vector<OracleFrame> frames = plain_frames();
  ASSERT_GT(frames.size(), 3u);
  const int source =
      lumo_source_open_from_uri(lumo_test::corpus_file(kFile).c_str(), 0, 0, 0);
  ASSERT_GE(source, 0);
  std::vector<int> players;
  for (int i = 0; i < kCount; ++i) {
    // Every player starts one picture later than the one before, so
    // neighbours read different parts of the file; none reaches the end.
    const double start = frames[size_t(i) % (frames.size() - 2)].time;
    const int h =
        lumo_player_open_advanced(source, BACKEND_SOFTWARE, true, false, start);
    ASSERT_EQ(h, i);
    players.push_back(h);
  }
  EXPECT_EQ(
      lumo_player_open_advanced(source, BACKEND_SOFTWARE, true, true, 0.0),
      ERR_PLAYER_TABLE_FULL);
  const double step = frames[1].time - frames[0].time;
  for (int tick = 1; tick <= 2; ++tick) {
    ASSERT_EQ(lumo_update(step), OK);
    for (int i = 0; i < kCount; ++i) {
      const size_t want = size_t(i) % (frames.size() - 2) + size_t(tick);
      const oracle::Picture pic = oracle::picture(players[size_t(i)]);
      ASSERT_EQ(pic.md5, frames[want].md5)
          << "player " << i << " tick " << tick;
    }
  }
  EXPECT_EQ(lumo_source_close(source), ERR_SOURCE_REFUSED) << "in use";
  EXPECT_EQ(lumo_player_close_all(), OK);
  EXPECT_EQ(lumo_source_close(source), OK);
}

}  // namespace
