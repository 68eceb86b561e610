// Opening, resetting and closing the context; handles, slots and the lock.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

#include "core/context.h"
#include "lumo.h"
#include "platform/file_source.h"
#include "support/test_support.h"

namespace {

class ContextTest : public ::testing::Test {
 protected:
  // The context is shared by the whole process. Closing before each test as well as after it gives
  // a closed start even when earlier code left it open.
  void SetUp() override { lumo_close(); }
  void TearDown() override { lumo_close(); }
};

struct Counts {
  int sources, players, renderers;
};

// 1 and 4096 are the smallest and largest counts accepted. The invalid rows go one step past them
// (0 and 4097) or below zero, mostly in one position with good counts beside it, so one bad count
// must be enough to refuse the open.
const Counts kValid[] = {{1, 1, 1}, {4096, 4096, 4096}, {3, 1, 4096}};
const Counts kInvalid[] = {
    {0, 1, 1}, {1, 4097, 1}, {1, 1, -5}, {-1, -1, -1}, {1, 1, 0}};

TEST_F(ContextTest, OpenChecksTheCounts) {
  for (const Counts& c : kValid) {
    EXPECT_EQ(lumo_open(c.sources, c.players, c.renderers), OK);
    EXPECT_TRUE(lumo_is_open());
    EXPECT_EQ(lumo::get_context().sources.size(),
              static_cast<size_t>(c.sources));
    EXPECT_EQ(lumo::get_context().players.size(),
              static_cast<size_t>(c.players));
    EXPECT_EQ(lumo::get_context().renderers.size(),
              static_cast<size_t>(c.renderers));
    // Without this close the next row would get ERR_ALREADY_OPEN instead of having its counts
    // checked.
    lumo_close();
  }
  for (const Counts& c : kInvalid) {
    EXPECT_EQ(lumo_open(c.sources, c.players, c.renderers), ERR_NOT_OPEN);
    EXPECT_FALSE(lumo_is_open());
    // A refused open must not leave tables that were sized before the bad count was noticed.
    EXPECT_TRUE(lumo::get_context().players.empty());
  }
}

TEST_F(ContextTest, SecondOpenChangesNothing) {
  ASSERT_EQ(lumo_open(2, 3, 4), OK);
  EXPECT_EQ(lumo_open(2, 3, 4), ERR_ALREADY_OPEN);
  // These counts would be refused on a closed context, so this code shows that the open check runs
  // before the count check.
  EXPECT_EQ(lumo_open(0, 0, 0), ERR_ALREADY_OPEN);
  EXPECT_TRUE(lumo_is_open());
  EXPECT_EQ(lumo::get_context().players.size(), 3u);
}

TEST_F(ContextTest, ResetReleasesEverythingAndReopens) {
  const std::string file = lumo_test::scratch_dir() + "ctx.bin";
  lumo_test::write_file(file, std::vector<uint8_t>(16, 0));
  ASSERT_EQ(lumo_open(4, 4, 4), OK);
  ASSERT_EQ(lumo_source_open_from_uri(file.c_str(), 0, 0, 0), 0);
  ASSERT_EQ(lumo_source_open_from_uri(file.c_str(), 0, 0, 0), 1);
  // A weak pointer does not keep the record alive, so its expiry after the reset proves that the
  // last owner let go, not merely that the slot was emptied.
  std::weak_ptr<lumo::FileSource> watch = lumo::get_context().sources[1];

  EXPECT_EQ(lumo_reset(8, 2, 2), OK);
  EXPECT_TRUE(lumo_is_open());
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(lumo_source_is_open(0));
  EXPECT_FALSE(lumo_source_is_open(1));
  EXPECT_EQ(lumo::get_context().sources.size(), 8u);

  ASSERT_EQ(lumo_source_open_from_uri(file.c_str(), 0, 0, 0), 0);
  // Reset closes before it checks the new counts. A refused count therefore leaves the context
  // closed with empty tables, and the source opened just above is gone too.
  EXPECT_EQ(lumo_reset(1, 4097, 1), ERR_NOT_OPEN);
  EXPECT_FALSE(lumo_is_open());
  EXPECT_FALSE(lumo_source_is_open(0));
  EXPECT_TRUE(lumo::get_context().sources.empty());
  // From closed, a valid reset opens.
  EXPECT_EQ(lumo_reset(1, 1, 1), OK);
  EXPECT_TRUE(lumo_is_open());
}

TEST_F(ContextTest, CloseIsHarmlessAndEveryHandleIsThenInvalid) {
  lumo_close();
  lumo_close();
  EXPECT_FALSE(lumo_is_open());
  // A closed context has no slots, so 0 and 1 are out of range just like -1. That is why close
  // answers with the handle codes here and not with ERR_SOURCE_CLOSED.
  for (int h : {-1, 0, 1}) {
    EXPECT_EQ(lumo_source_close(h), ERR_SOURCE_HANDLE);
    EXPECT_EQ(lumo_player_play(h), ERR_PLAYER_HANDLE);
    EXPECT_EQ(lumo_player_close(h), ERR_PLAYER_HANDLE);
    EXPECT_EQ(lumo_player_state(h), ERR_PLAYER_HANDLE);
    // The two time queries return doubles and have no error code: an invalid handle gives -1.0 for
    // the position but 0.0 for the length.
    EXPECT_EQ(lumo_player_get_time(h), -1.0);
    EXPECT_EQ(lumo_player_get_time_length(h), 0.0);
    EXPECT_EQ(lumo_renderer_close(h), ERR_RENDERER_HANDLE);
    EXPECT_EQ(lumo_renderer_get_frame(h), ERR_RENDERER_HANDLE);
    EXPECT_FALSE(lumo_renderer_is_open(h));
  }
  EXPECT_EQ(lumo_source_open_from_uri("x.webm", 0, 0, 0), ERR_NOT_OPEN);
  EXPECT_EQ(lumo_player_open_advanced(0, BACKEND_SOFTWARE, true, false, 0),
            ERR_NOT_OPEN);
  EXPECT_EQ(lumo_renderer_open_advanced(0, 0, BACKEND_D3D11, 0), ERR_NOT_OPEN);
  EXPECT_EQ(lumo_update(0.1), ERR_NOT_OPEN);
  // The calls for all players take no handle and report OK on a closed context, unlike the update
  // above.
  EXPECT_EQ(lumo_player_pause_all(), OK);
  EXPECT_EQ(lumo_player_close_all(), OK);
}

TEST_F(ContextTest, FreeSlotSearchAndStaleHandles) {
  const std::string file = lumo_test::scratch_dir() + "slots.bin";
  lumo_test::write_file(file, std::vector<uint8_t>(16, 0));
  ASSERT_EQ(lumo_open(4, 1, 1), OK);
  // The offset equals the slot number here, so slot 2 first holds offset 2. The later open uses
  // offset 9, which still fits the 16-byte file and tells the new record from the old one in the
  // same slot.
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(lumo_source_open_from_uri(file.c_str(), 0, i, 0), i);
  EXPECT_EQ(lumo_source_open_from_uri(file.c_str(), 0, 0, 0),
            ERR_SOURCE_TABLE_FULL);
  ASSERT_EQ(lumo_source_close(2), OK);
  EXPECT_FALSE(lumo_source_is_open(2));  // stale until the slot is taken again
  EXPECT_EQ(lumo_source_open_from_uri(file.c_str(), 0, 9, 0), 2);
  EXPECT_EQ(lumo::get_context().sources[2]->offset,
            9);  // the handle names the new record
}

TEST_F(ContextTest, UpdateLockSurvivesOpeningUntilCleared) {
  // The lock flag can be set while the context is closed, and opening does not clear it. Only the
  // explicit unlock, a close or a reset does so in this test.
  lumo_update_lock(true);
  EXPECT_EQ(lumo_update(0.1), ERR_NOT_OPEN);  // the open check comes first
  ASSERT_EQ(lumo_open(1, 1, 1), OK);
  EXPECT_EQ(lumo_update(0.1), NOTE_UPDATE_LOCKED);
  lumo_update_lock(false);
  EXPECT_EQ(lumo_update(0.1), OK);
  lumo_update_lock(true);
  lumo_close();
  ASSERT_EQ(lumo_open(1, 1, 1), OK);
  EXPECT_EQ(lumo_update(0.1), OK);  // close cleared it
  lumo_update_lock(true);
  ASSERT_EQ(lumo_reset(1, 1, 1), OK);
  EXPECT_EQ(lumo_update(0.1), OK);  // and so does reset
  EXPECT_FALSE(lumo_is_updating());
}

// A call from another thread waits for the lock instead of racing the holder.
TEST_F(ContextTest, LockSerialisesTwoThreads) {
  ASSERT_EQ(lumo_open(1, 1, 1), OK);
  std::atomic<bool> held{false}, returned{false};
  std::thread holder([&] {
    std::lock_guard<std::recursive_mutex> guard(lumo::get_context().lock);
    // Set only once the mutex is taken, so the main thread cannot ask lumo_is_open before the
    // holder owns the lock.
    held = true;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // If lumo_is_open did not wait for the mutex, the main thread would set this flag during the
    // 200 ms sleep and the check would fail.
    EXPECT_FALSE(returned.load());
    lumo::get_context().is_open = false;  // changed under the lock...
  });
  while (!held) std::this_thread::yield();
  EXPECT_FALSE(lumo_is_open());  // ...and seen whole by the waiting caller
  returned = true;
  holder.join();
  // The holder changed only the flag and left the tables in place. Putting it back lets TearDown
  // close a context that is marked open again.
  lumo::get_context().is_open = true;
}

TEST_F(ContextTest, ConcurrentCallsKeepTheTablesConsistent) {
  const std::string file = lumo_test::scratch_dir() + "race.bin";
  lumo_test::write_file(file, std::vector<uint8_t>(16, 0));
  ASSERT_EQ(lumo_open(64, 1, 1), OK);
  // Each round opens a source, checks it and closes it. Two threads hold at most two of the 64
  // slots at once, so a full table cannot explain a failure; a slot handed to both threads could.
  auto churn = [&](int rounds, std::atomic<int>& failures) {
    for (int i = 0; i < rounds; ++i) {
      const int h = lumo_source_open_from_uri(file.c_str(), 0, 0, 0);
      if (h < 0 || !lumo_source_is_open(h) || lumo_source_close(h) != OK)
        ++failures;
    }
  };
  std::atomic<int> failures{0};
  std::thread a(churn, 300, std::ref(failures));
  std::thread b(churn, 300, std::ref(failures));
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  // Each successful open was paired with a close, so no slot may still be taken after both threads
  // have joined.
  for (int h = 0; h < 64; ++h) EXPECT_FALSE(lumo_source_is_open(h));
}

}  // namespace
