// Render events for a player with decode-ahead and asynchronous seeks take
// no lock that a call or a worker holds while decoding, seeking or reading
// the file: they upload while the library's lock is held by another thread
// and while the worker waits for the file in the middle of a seek, and then
// upload the player's old picture, never a blank one. After a renderer is
// rebound or closed, no event touches its old textures.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "core/context.h"
#include "lumo.h"
#include "oracle/oracle.h"
#include "player/player.h"
#include "render_support.h"
#include "support/held_lock.h"
#include "support/test_support.h"

namespace {

using render_test::LoadedEngine;
using render_test::Stage;

void make_async(int player) {
  ASSERT_EQ(lumo_player_set_fast_seek(player, true), OK);
  ASSERT_EQ(lumo_player_set_decode_ahead(player, 3), OK);
  ASSERT_EQ(lumo_player_set_async_seek(player, true), OK);
}

void wait_settled(int player) {
  while (lumo_player_is_seeking(player))
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

int due_at(const std::vector<oracle::OracleFrame>& frames, double t) {
  int due = -1;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].time <= t + 0.001) due = int(i);
  }
  return due;
}

// Were the event to take the library's lock it would never return: the
// test would hang, not pass.
TEST(BoardEvent, UploadsWhileTheLibraryLockAndTheFileAreHeld) {
  LoadedEngine engine;
  lumo_test::OpenContext context;
  const auto frames =
      oracle::read_framemd5(lumo_test::corpus_file("ff_vp9_keys.md5"));
  Stage s = render_test::open_stage(
      *engine, lumo_test::corpus_file("ff_vp9_keys.webm"), false);
  make_async(s.player);
  ASSERT_EQ(lumo_player_time(s.player, 0.5), OK);
  wait_settled(s.player);
  const int shown = due_at(frames, 0.5);
  std::mutex& file = [&]() -> std::mutex& {
    lumo::Context& c = lumo::get_context();
    std::lock_guard<std::recursive_mutex> guard(c.lock);
    return lumo::lookup(c.players, s.player)->stream.demux_lock;
  }();
  {
    // The worker waits for the file in the middle of the seek.
    lumo_test::HeldLock reading(file);
    ASSERT_EQ(lumo_player_time(s.player, 1.5), OK);
    {
      lumo_test::HeldLock calling(lumo::get_context().lock);
      render_test::render(s.renderer);
    }
    EXPECT_EQ(lumo_renderer_get_uploaded_frame(s.renderer), shown);
    EXPECT_EQ(render_test::texture_md5(*engine, s), frames[size_t(shown)].md5);
    EXPECT_TRUE(lumo_player_is_seeking(s.player));
    EXPECT_EQ(lumo_renderer_get_frame(s.renderer), shown);
  }
  wait_settled(s.player);
  const int due = due_at(frames, 1.5);
  EXPECT_EQ(lumo_renderer_get_frame(s.renderer), due);
  {
    lumo_test::HeldLock calling(lumo::get_context().lock);
    render_test::render(s.renderer);
  }
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(s.renderer), due);
  EXPECT_EQ(render_test::texture_md5(*engine, s), frames[size_t(due)].md5);
}

// Events come from a thread of their own all the time; once the binding
// call, the renderer's close or the player's close has returned, the old
// textures receive nothing more. Each case ends with a round that changes
// nothing, so that a late upload would have time to land.
TEST(BoardEvent, NothingReachesTexturesOnceReboundOrClosed) {
  lumo_host::EngineOptions options;
  options.record_uploads = false;
  LoadedEngine engine(options);
  lumo_test::OpenContext context;
  const std::string path = lumo_test::corpus_file("ff_vp8_160x120.webm");
  enum Change { kRebind, kCloseRenderer, kClosePlayer };
  for (const Change change : {kRebind, kCloseRenderer, kClosePlayer}) {
    for (int round = 0; round < 20; ++round) {
      Stage s = render_test::open_stage(*engine, path);
      make_async(s.player);
      ASSERT_EQ(lumo_player_set_loop(s.player, true), OK);
      std::atomic<bool> running{true};
      std::atomic<long> events{0};
      std::thread render_thread([&] {
        while (running.load()) {
          render_test::render(s.renderer);
          ++events;
        }
      });
      const auto events_pass = [&](long n) {
        const long from = events.load();
        while (events.load() < from + n) std::this_thread::yield();
      };
      for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(lumo_update(0.04), OK);
        events_pass(2);
      }
      uint64_t before[3];
      for (int p = 0; p < 3; ++p)
        before[p] = engine->update_count(s.textures[p]);
      if (change == kRebind) {
        for (int p = 0; p < 3; ++p) {
          lumo_host::Texture* fresh = engine->create_texture(
              s.textures[p]->width, s.textures[p]->height);
          LumoRendererUnity_SetUnityTexture(s.renderer, p, fresh, fresh->width,
                                            fresh->height);
          before[p] = engine->update_count(s.textures[p]);
        }
      } else if (change == kCloseRenderer) {
        ASSERT_EQ(lumo_renderer_close(s.renderer), OK);
      } else {
        ASSERT_EQ(lumo_player_close(s.player), OK);
      }
      uint64_t after[3];
      for (int p = 0; p < 3; ++p)
        after[p] = engine->update_count(s.textures[p]);
      ASSERT_EQ(lumo_update(0.04), OK);
      events_pass(20);
      running = false;
      render_thread.join();
      for (int p = 0; p < 3; ++p) {
        EXPECT_EQ(engine->update_count(s.textures[p]), after[p])
            << "change " << change << " round " << round << " plane " << p;
      }
      if (change == kRebind) {
        for (int p = 0; p < 3; ++p) EXPECT_EQ(after[p], before[p]);
      }
      lumo_player_close(s.player);
      lumo_source_close(s.source);
    }
  }
}

}  // namespace
