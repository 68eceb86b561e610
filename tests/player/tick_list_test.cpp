// The tick visits only the players that want it: every way a player comes
// to play (or to wait for a seek's picture) puts it on the tick's list once,
// and a tick advances it by exactly its step; paused, stopped and ended
// players and empty slots are not visited at all.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "core/context.h"
#include "lumo.h"
#include "oracle/oracle.h"
#include "player/tick_list.h"
#include "support/test_support.h"

namespace {

const char kFile[] = "ff_vp8_160x120.webm";

size_t listed() {
  std::lock_guard<std::recursive_mutex> guard(lumo::get_context().lock);
  return lumo::tick_list().slots.size();
}

struct Way {
  const char* name;
  // Leaves player `p` (opened paused at 0, not looping) playing.
  std::function<void(int p)> start;
};

// Each way starts the player from a state the tick has already dropped it
// in, so that only the call that starts it can list it again.
const Way kWays[] = {
    {"play", [](int p) { EXPECT_EQ(lumo_player_play(p), OK); }},
    {"resume_all",
     [](int p) {
       EXPECT_EQ(lumo_player_play(p), OK);
       EXPECT_EQ(lumo_player_pause_all(), OK);
       EXPECT_EQ(lumo_update(0.0), OK);
       EXPECT_EQ(listed(), 0u);
       EXPECT_EQ(lumo_player_resume_all(), OK);
     }},
    {"play_after_the_end",
     [](int p) {
       EXPECT_EQ(lumo_player_play(p), OK);
       EXPECT_EQ(lumo_update(1000.0), OK);
       EXPECT_EQ(lumo_player_state(p), PLAYER_ENDED);
       EXPECT_EQ(lumo_update(0.0), OK);
       EXPECT_EQ(listed(), 0u);
       EXPECT_EQ(lumo_player_play(p), OK);
     }},
    {"play_after_stop",
     [](int p) {
       EXPECT_EQ(lumo_player_play(p), OK);
       EXPECT_EQ(lumo_player_stop(p), OK);
       EXPECT_EQ(lumo_update(0.0), OK);
       EXPECT_EQ(listed(), 0u);
       EXPECT_EQ(lumo_player_play(p), OK);
     }},
    {"played_twice", [](int p) {
       EXPECT_EQ(lumo_player_play(p), OK);
       lumo_player_play(p);  // a note: playing already
     }}};

class TickList : public ::testing::TestWithParam<Way> {};

TEST_P(TickList, AStartedPlayerTicksOnceATick) {
  lumo_test::OpenContext context;
  const int p = oracle::open_player(kFile);
  ASSERT_GE(p, 0);
  EXPECT_EQ(lumo_update(0.0), OK);
  EXPECT_EQ(listed(), 0u);
  GetParam().start(p);
  ASSERT_EQ(lumo_player_state(p), PLAYER_PLAYING);
  const double from = lumo_player_get_time(p);
  ASSERT_EQ(lumo_update(0.125), OK);
  // Listed twice, it would advance twice.
  EXPECT_DOUBLE_EQ(lumo_player_get_time(p), from + 0.125);
  EXPECT_EQ(listed(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Ways, TickList, ::testing::ValuesIn(kWays),
                         [](const ::testing::TestParamInfo<Way>& info) {
                           return std::string(info.param.name);
                         });

TEST(TickListOf, ManyPausedPlayersAreNotVisited) {
  lumo_test::OpenContext context(1, 4096, 1);
  int source = -1;
  const int first = oracle::open_player(kFile, &source, true);
  for (int i = 1; i < 4096; ++i) {
    ASSERT_EQ(
        lumo_player_open_advanced(source, BACKEND_SOFTWARE, true, false, 0.0),
        i);
  }
  EXPECT_EQ(listed(), 4096u);
  ASSERT_EQ(lumo_player_pause_all(), OK);
  ASSERT_EQ(lumo_update(0.04), OK);
  EXPECT_EQ(listed(), 0u);
  // One of them played again, and a slot closed and opened again playing.
  ASSERT_EQ(lumo_player_play(first + 7), OK);
  ASSERT_EQ(lumo_player_close(first + 9), OK);
  ASSERT_EQ(
      lumo_player_open_advanced(source, BACKEND_SOFTWARE, true, false, 0.0),
      first + 9);
  EXPECT_EQ(listed(), 2u);
  ASSERT_EQ(lumo_update(0.04), OK);
  EXPECT_EQ(listed(), 2u);
  EXPECT_DOUBLE_EQ(lumo_player_get_time(first + 9), 0.04);
  EXPECT_DOUBLE_EQ(lumo_player_get_time(first + 8), 0.0);
}

// A paused player's asynchronous seek: the tick takes its picture.
TEST(TickListOf, APausedPlayersSeekIsTakenByTheTick) {
  lumo_test::OpenContext context;
  const int p = oracle::open_player(kFile);
  ASSERT_EQ(lumo_player_set_decode_ahead(p, 1), OK);
  ASSERT_EQ(lumo_player_set_async_seek(p, true), OK);
  ASSERT_EQ(lumo_player_time(p, 0.5), OK);
  EXPECT_EQ(listed(), 1u);
  int frame = -1;
  for (int i = 0; i < 5000 && frame < 0; ++i) {
    ASSERT_EQ(lumo_update(0.0), OK);
    if (oracle::picture(p).frame_number > 0) frame = i;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_GE(frame, 0) << "the seek's picture never taken";
  EXPECT_NE(lumo_player_state(p), PLAYER_PLAYING);
  EXPECT_EQ(listed(), 0u);
}

}  // namespace
