// Decode-ahead's settings, its one pool of threads and their lifetime, the
// loop decoded ahead of time, and closing everything while workers decode.
// (That it gives the same pictures is the differential test's job.)
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "core/context.h"
#include "lumo.h"
#include "oracle/oracle.h"
#include "player/decode_ahead.h"
#include "support/test_support.h"
#include "threads/worker_pool.h"

namespace {

int expected_threads() {
  const unsigned hardware = std::thread::hardware_concurrency();
  return int(std::max(1u, hardware > 1 ? hardware - 1 : 1u));
}

template <typename F>
auto with_player(int handle, F&& f) {
  lumo::Context& c = lumo::get_context();
  std::lock_guard<std::recursive_mutex> guard(c.lock);
  return f(*lumo::lookup(c.players, handle));
}

TEST(DecodeAheadSettings, RangesAndBadHandles) {
  lumo_test::OpenContext context;
  const int p = oracle::open_player("ff_vp9_keys.webm");
  const struct {
    int value;
    int threads_result;
    int ahead_result;
  } cases[] = {{-1, ERR_PLAYER_VALUE, ERR_PLAYER_VALUE},
               {0, ERR_PLAYER_VALUE, OK},
               {1, OK, OK},
               {16, OK, OK},
               {17, ERR_PLAYER_VALUE, OK},
               {64, ERR_PLAYER_VALUE, OK},
               {65, ERR_PLAYER_VALUE, ERR_PLAYER_VALUE}};
  for (const auto& c : cases) {
    EXPECT_EQ(lumo_player_set_decode_threads(p, c.value), c.threads_result)
        << c.value;
    EXPECT_EQ(lumo_player_set_decode_ahead(p, c.value), c.ahead_result)
        << c.value;
  }
  // A refused value changes nothing.
  EXPECT_EQ(with_player(p, [](lumo::Player& q) { return q.decode_threads; }),
            16);
  EXPECT_EQ(with_player(p, [](lumo::Player& q) { return q.decode_ahead; }), 64);
  EXPECT_EQ(lumo_player_get_decode_waits(p), 0);
  for (const int bad : {-1, 8, 5000}) {
    EXPECT_EQ(lumo_player_set_decode_threads(bad, 2), ERR_PLAYER_HANDLE);
    EXPECT_EQ(lumo_player_set_decode_ahead(bad, 2), ERR_PLAYER_HANDLE);
    EXPECT_EQ(lumo_player_get_decode_waits(bad), ERR_PLAYER_HANDLE);
  }
}

// Any number of players share the machine's threads; the threads end with
// the context, whichever way it ends, and come back with the next player
// that asks for them.
TEST(DecodeAheadPool, OnePoolForAllPlayersJoinedWithTheContext) {
  const auto play_many = [](int players) {
    ASSERT_EQ(lumo_open(1, 4096, 1), OK);
    const std::string path = lumo_test::corpus_file("ff_vp8_keys.webm");
    const int source = lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
    for (int i = 0; i < players; ++i) {
      const int p = lumo_player_open_advanced(source, 1, true, true, 0);
      ASSERT_GE(p, 0);
      ASSERT_EQ(lumo_player_set_decode_ahead(p, 2), OK);
    }
    for (int i = 0; i < 5; ++i) ASSERT_EQ(lumo_update(0.04), OK);
  };
  ASSERT_EQ(lumo::pool_threads(), 0);
  play_many(256);
  EXPECT_EQ(lumo::pool_threads(), expected_threads());
  lumo_close();
  EXPECT_EQ(lumo::pool_threads(), 0);

  play_many(3);
  EXPECT_EQ(lumo::pool_threads(), expected_threads());
  ASSERT_EQ(lumo_reset(1, 1, 1), OK);
  EXPECT_EQ(lumo::pool_threads(), 0);
  lumo_close();

  // The engine unloads the plug-in: nothing of the library may run after.
  play_many(8);
  UnityPluginUnload();
  EXPECT_FALSE(lumo_is_open());
  EXPECT_EQ(lumo::pool_threads(), 0);
}

// Steady work reaches the pool quietly: the thread that looks for it must
// look as soon as a task is attached, also when it had gone to sleep for
// good while none was (it once slept on, and the work waited for the next
// wake-up of another kind). Were it missed, this would never end.
TEST(DecodeAheadPool, QuietWorkIsFoundOnceATaskIsAttached) {
  ASSERT_TRUE(lumo::pool_start());
  // Every thread asleep, the looking one among them, with nothing attached.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::atomic<int> steps{0};
  lumo::PoolTask task;
  task.owner = &steps;
  task.step = [](void* owner) {
    static_cast<std::atomic<int>*>(owner)->fetch_add(1);
    return false;
  };
  lumo::pool_attach(task);
  // The threads the attach woke are asleep again before the work comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  lumo::pool_schedule(task, false);
  while (steps.load() == 0)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  lumo::pool_detach(task);
  lumo::pool_stop();
  EXPECT_EQ(steps.load(), 1);
}

// Closing a player, the context or the plug-in while workers decode: nothing
// is left running, nothing is freed under a worker (ASan and TSan watch).
TEST(DecodeAheadPool, ClosingWhileWorkersDecode) {
  for (int round = 0; round < 6; ++round) {
    ASSERT_EQ(lumo_open(1, 8, 1), OK);
    const std::string path = lumo_test::corpus_file("wk_size_change.webm");
    const int source = lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
    int players[8];
    for (int& p : players) {
      p = lumo_player_open_advanced(source, 1, false, true, 0);
      ASSERT_EQ(lumo_player_set_decode_ahead(p, 16), OK);
      ASSERT_EQ(lumo_player_set_decode_threads(p, 1 + round % 3), OK);
      ASSERT_EQ(lumo_player_play(p), OK);
    }
    ASSERT_EQ(lumo_player_time(players[0], 0.5), OK);
    ASSERT_EQ(lumo_player_close(players[round % 8]), OK);
    switch (round % 3) {
      case 0:
        lumo_close();
        break;
      case 1:
        ASSERT_EQ(lumo_reset(1, 1, 1), OK);
        lumo_close();
        break;
      default:
        UnityPluginUnload();
    }
    EXPECT_EQ(lumo::pool_threads(), 0);
  }
}

// The worker that meets the end of a looping stream decodes on into the
// next pass, so that the tick at the loop takes pictures, not a decoder.
TEST(DecodeAheadLoop, TheNextPassIsReadyBeforeTheLoop) {
  lumo_test::OpenContext context;
  const auto frames =
      oracle::read_framemd5(lumo_test::corpus_file("ff_vp9_keys.md5"));
  const int p = oracle::open_player("ff_vp9_keys.webm", nullptr, false, true);
  ASSERT_EQ(lumo_player_set_decode_ahead(p, 3), OK);
  const double length = lumo_player_get_time_length(p);
  ASSERT_EQ(lumo_player_time(p, length - 0.05), OK);
  ASSERT_EQ(lumo_player_play(p), OK);
  // Until the worker has nothing left to do: the last pictures of this pass
  // and the first of the next one are decoded, every buffer is full and the
  // packet after them is fetched.
  const auto next_pass_ready = [&] {
    return with_player(p, [](lumo::Player& q) {
      lumo::DecodeAhead& a = *q.ahead;
      std::lock_guard<std::mutex> guard(a.lock);
      bool restart = false;
      int pictures = 0, after = 0;
      for (size_t i = 0; i < a.count; ++i) {
        const lumo::AheadItem& item = a.items[(a.head + i) % a.items.size()];
        if (item.kind == lumo::AheadKind::kRestart) restart = item.ok;
        if (item.slot >= 0) pictures += 1;
        if (restart && item.slot >= 0) after += 1;
      }
      return restart && after > 0 && pictures == a.limit && a.pending;
    });
  };
  for (int i = 0; i < 2000 && !next_pass_ready(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_TRUE(next_pass_ready());
  const int waits = lumo_player_get_decode_waits(p);
  ASSERT_EQ(lumo_update(0.1), OK);  // across the loop point
  EXPECT_EQ(lumo_player_get_decode_waits(p), waits);
  EXPECT_EQ(lumo_player_state(p), PLAYER_PLAYING);
  const oracle::Picture pic = oracle::picture(p);
  const double t = lumo_player_get_time(p);
  ASSERT_LT(t, 0.1);
  int due = -1;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].time <= t + 0.001) due = int(i);
  }
  ASSERT_GE(due, 0);
  EXPECT_EQ(pic.frame_number, due);
  EXPECT_EQ(pic.md5, frames[size_t(due)].md5);
}

}  // namespace
