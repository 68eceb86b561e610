// Result codes of player open, of the transport and query calls on bad
// handles, and of the update tick.
#include <gtest/gtest.h>

#include <cmath>

#include "core/context.h"
#include "lumo.h"
#include "oracle/oracle.h"
#include "support/test_support.h"

namespace {

std::string good_file() {
  return lumo_test::corpus_file("ff_vp8_160x120.webm");
}

int open_source(const std::string& path) {
  return lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
}

// Each row breaks one more precondition than the checks before it can see:
// the first failing check decides, in the documented order.
TEST(PlayerOpen, ChecksRunInOrderAndTheFirstFailureDecides) {
  lumo_close();
  EXPECT_EQ(lumo_player_open_advanced(0, 7, true, false, 0), ERR_NOT_OPEN);
  EXPECT_EQ(lumo_player_open_advanced(-1, BACKEND_SOFTWARE, false, false, 0),
            ERR_NOT_OPEN);

  lumo_test::OpenContext context(/*sources=*/3, /*players=*/2, 1);
  const int good = open_source(good_file());
  ASSERT_EQ(good, 0);
  const int junk = open_source(lumo_test::corpus_file("w_zero_width.webm"));
  ASSERT_EQ(junk, 1);
  const struct {
    int source, backend, result;
  } rows[] = {
      {good, 0, ERR_PLAYER_BACKEND},
      {good, 2, ERR_PLAYER_BACKEND},
      {good, BACKEND_D3D11, ERR_PLAYER_BACKEND},
      {-1, 0, ERR_PLAYER_BACKEND},
      {-1, BACKEND_SOFTWARE, ERR_SOURCE_HANDLE},
      {3, BACKEND_SOFTWARE, ERR_SOURCE_HANDLE},
      {2, BACKEND_SOFTWARE, ERR_SOURCE_CLOSED},
      {junk, BACKEND_SOFTWARE, ERR_PLAYER_SETUP},
  };
  for (const auto& r : rows) {
    EXPECT_EQ(lumo_player_open_advanced(r.source, r.backend, true, false, 0),
              r.result)
        << "source " << r.source << " backend " << r.backend;
  }
  // Nothing above took a slot.
  EXPECT_EQ(lumo_player_open_advanced(good, BACKEND_SOFTWARE, false, false, 0),
            0);
  EXPECT_EQ(lumo_player_open_advanced(good, BACKEND_SOFTWARE, false, false, 0),
            1);
  // A full table: source checks still come first, set-up is not even tried.
  EXPECT_EQ(lumo_player_open_advanced(good, BACKEND_SOFTWARE, false, false, 0),
            ERR_PLAYER_TABLE_FULL);
  EXPECT_EQ(lumo_player_open_advanced(junk, BACKEND_SOFTWARE, false, false, 0),
            ERR_PLAYER_TABLE_FULL);
  EXPECT_EQ(lumo_player_open_advanced(2, BACKEND_SOFTWARE, false, false, 0),
            ERR_SOURCE_CLOSED);
  EXPECT_EQ(lumo_player_open_advanced(good, 0, false, false, 0),
            ERR_PLAYER_BACKEND);
  // A failed set-up leaves nothing that names its source.
  EXPECT_EQ(lumo_source_close(junk), OK);
  // A source with players is refused; the lowest free player slot is reused.
  EXPECT_EQ(lumo_source_close(good), ERR_SOURCE_REFUSED);
  ASSERT_EQ(lumo_player_close(0), OK);
  EXPECT_EQ(lumo_player_open_advanced(good, BACKEND_SOFTWARE, false, false, 0),
            0);
}

// Every transport call and query on handles that name no player.
TEST(PlayerCalls, BadHandlesGetTheirFixedAnswers) {
  lumo_test::OpenContext context(2, 3, 1);
  const int s = open_source(good_file());
  ASSERT_EQ(lumo_player_open_advanced(s, BACKEND_SOFTWARE, false, false, 0), 0);
  for (int h : {-1, 1, 2, 3, 1000}) {  // 1 and 2: in range but empty
    SCOPED_TRACE(h);
    EXPECT_EQ(lumo_player_play(h), ERR_PLAYER_HANDLE);
    EXPECT_EQ(lumo_player_pause(h), ERR_PLAYER_HANDLE);
    EXPECT_EQ(lumo_player_stop(h), ERR_PLAYER_HANDLE);
    EXPECT_EQ(lumo_player_set_loop(h, true), ERR_PLAYER_HANDLE);
    EXPECT_EQ(lumo_player_time(h, 0.5), ERR_PLAYER_HANDLE);
    EXPECT_EQ(lumo_player_time(h, NAN), ERR_PLAYER_HANDLE);
    EXPECT_EQ(lumo_player_normalize_time(h, 0.5), ERR_PLAYER_HANDLE);
    EXPECT_EQ(lumo_player_state(h), ERR_PLAYER_HANDLE);
    EXPECT_EQ(lumo_player_debug_get_io_buffer_in_count(h), ERR_PLAYER_HANDLE);
    EXPECT_EQ(lumo_player_debug_get_io_buffer_out_count(h), ERR_PLAYER_HANDLE);
    EXPECT_FALSE(lumo_player_is_open(h));
    EXPECT_FALSE(lumo_player_is_prepare(h));
    EXPECT_EQ(lumo_player_get_time(h), -1.0);
    EXPECT_EQ(lumo_player_get_time_length(h), 0.0);
    EXPECT_EQ(lumo_player_get_normalize_time(h), -1.0);
    EXPECT_EQ(lumo_player_get_frame_per_second(h), 0.0);
    EXPECT_EQ(lumo_player_get_width(h), 0);
    EXPECT_EQ(lumo_player_get_height(h), 0);
    EXPECT_EQ(lumo_player_get_buffer_width(h, 0), 0);
    EXPECT_EQ(lumo_player_get_buffer_height(h, 0), 0);
    EXPECT_EQ(lumo_player_get_pixel_format(h), 0);
    EXPECT_EQ(lumo_player_close(h),
              (h == 1 || h == 2) ? ERR_PLAYER_CLOSED : ERR_PLAYER_HANDLE);
  }
  // The open player answers real values, so the checks above can tell.
  EXPECT_EQ(lumo_player_state(0), PLAYER_STOPPED);
  EXPECT_EQ(lumo_player_get_pixel_format(0), PIXEL_FORMAT_I420);
  EXPECT_EQ(lumo_player_debug_get_io_buffer_in_count(0), 0);
  EXPECT_EQ(lumo_player_close(0), OK);
  EXPECT_EQ(lumo_player_close(0), ERR_PLAYER_CLOSED);
}

// Plane sizes of an odd picture; planes outside 0..2 answer 0.
TEST(PlayerCalls, BufferSizesOfAnOddPicture) {
  lumo_test::OpenContext context;
  const int h = oracle::open_player("ff_vp8_321x241.webm", nullptr, true);
  ASSERT_GE(h, 0);
  const struct {
    int plane, width, height;
  } planes[] = {
      {0, 321, 241}, {1, 161, 121}, {2, 161, 121}, {3, 0, 0}, {-1, 0, 0}};
  for (const auto& p : planes) {
    EXPECT_EQ(lumo_player_get_buffer_width(h, p.plane), p.width) << p.plane;
    EXPECT_EQ(lumo_player_get_buffer_height(h, p.plane), p.height) << p.plane;
  }
  const oracle::Picture pic = oracle::picture(h);
  EXPECT_EQ(pic.y, 321u * 241u);
  EXPECT_EQ(pic.u, 161u * 121u);
  EXPECT_EQ(pic.v, 161u * 121u);
}

// Transport notices: the call is accepted and changes nothing.
TEST(PlayerCalls, PlayAndPauseNotices) {
  lumo_test::OpenContext context;
  const int h = oracle::open_player("ff_vp8_160x120.webm", nullptr, true);
  ASSERT_EQ(lumo_player_time(h, 0.4), OK);
  EXPECT_EQ(lumo_player_play(h), NOTE_ALREADY_PLAYING);
  EXPECT_DOUBLE_EQ(lumo_player_get_time(h), 0.4);
  EXPECT_EQ(lumo_player_pause(h), OK);
  EXPECT_EQ(lumo_player_pause(h), NOTE_NOT_PLAYING);
  EXPECT_EQ(lumo_player_stop(h), OK);
  EXPECT_EQ(lumo_player_pause(h), NOTE_NOT_PLAYING);
  EXPECT_EQ(lumo_player_state(h), PLAYER_STOPPED);
  EXPECT_EQ(lumo_player_get_time(h), 0.0);
}

// After the context is closed every handle is gone.
TEST(PlayerCalls, NothingAnswersAfterClose) {
  {
    lumo_test::OpenContext context;
    ASSERT_EQ(oracle::open_player("ff_vp8_160x120.webm", nullptr, true), 0);
  }
  EXPECT_FALSE(lumo_player_is_open(0));
  EXPECT_EQ(lumo_player_play(0), ERR_PLAYER_HANDLE);
  EXPECT_EQ(lumo_player_state(0), ERR_PLAYER_HANDLE);
  EXPECT_EQ(lumo_player_close(0), ERR_PLAYER_HANDLE);
  EXPECT_EQ(lumo_player_pause_all(), OK);
  EXPECT_EQ(lumo_player_stop_all(), OK);
  EXPECT_EQ(lumo_player_close_all(), OK);
}

TEST(UpdateTick, ResultCodes) {
  lumo_close();
  lumo_update_lock(true);
  EXPECT_EQ(lumo_update(0.1), ERR_NOT_OPEN);  // the open check comes first
  {
    ASSERT_EQ(lumo_open(4, 4, 4), OK);
    const int h = oracle::open_player("ff_vp8_160x120.webm", nullptr, true);
    // The suspension set while closed is still in force.
    EXPECT_EQ(lumo_update(0.5), NOTE_UPDATE_LOCKED);
    EXPECT_EQ(lumo_player_get_time(h), 0.0);
    lumo_update_lock(false);
    EXPECT_EQ(lumo_update(0.5), OK);
    EXPECT_DOUBLE_EQ(lumo_player_get_time(h), 0.5);
    EXPECT_FALSE(lumo_is_updating());
    // A tick re-entered on the ticking thread is refused; the library never
    // calls out during a tick, so the flag is raised by hand.
    {
      lumo::Context& c = lumo::get_context();
      std::lock_guard<std::recursive_mutex> guard(c.lock);
      c.updating = true;
      EXPECT_EQ(lumo_update(0.5), NOTE_UPDATE_BUSY);
      EXPECT_TRUE(lumo_is_updating());
      c.updating = false;
    }
    EXPECT_DOUBLE_EQ(lumo_player_get_time(h), 0.5);
    lumo_update_lock(true);
    lumo_close();
  }
  // Closing lifts the suspension.
  lumo_test::OpenContext again;
  EXPECT_EQ(lumo_update(0.1), OK);
}

}  // namespace
