// Render event ids that are not the library's are ignored before the
// context lock is touched: the engine's render thread must never wait on the
// script thread for another plug-in's event.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include "core/context.h"
#include "render_support.h"
#include "support/test_support.h"

namespace {

using render_test::LoadedEngine;
using render_test::Stage;

// Holds the library's context lock on its own thread until released.
class LockHolder {
 public:
  LockHolder() : thread_([this] { run(); }) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return held_; });
  }
  ~LockHolder() {
    release();
    thread_.join();
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    release_ = true;
    changed_.notify_all();
  }

 private:
  void run() {
    std::lock_guard<std::recursive_mutex> context(lumo::get_context().lock);
    std::unique_lock<std::mutex> lock(mutex_);
    held_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return release_; });
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool held_ = false;
  bool release_ = false;
  std::thread thread_;
};

constexpr unsigned kForeignIds[] = {
    0x719C0B00u,  // second byte 0x0B
    0x719C0900u,  // second byte 0x09
    0x719C1A00u,  // second byte 0x1A
    0x719CFF00u,  // second byte 0xFF
    0x719D0A00u,  // upper half 0x719D
    0x719B0A00u,  // upper half 0x719B
    0xF19C0A00u,  // upper half 0xF19C
    0x00000A00u,  // upper half 0
    0x00000000u, 0xFFFFFFFFu, 0x80000000u,
};

// Generous enough for any loaded machine; it only turns a hang into a
// failure with a message.
constexpr auto kHang = std::chrono::seconds(60);

class EventIdTest : public ::testing::Test {
 protected:
  LoadedEngine engine;
  lumo_test::OpenContext context;
  Stage stage = render_test::open_stage(*engine, render_test::clip_640x360());
};

TEST_F(EventIdTest, ForeignIdsReturnAtOnceWhileTheLockIsHeld) {
  LockHolder holder;
  for (unsigned id : kForeignIds) {
    auto done =
        std::async(std::launch::async, [id] { GetRenderEventFunc()(int(id)); });
    if (done.wait_for(kHang) != std::future_status::ready) {
      holder.release();
      done.wait();
      FAIL() << std::hex << "event 0x" << id << " waited for the lock";
    }
  }
  EXPECT_EQ(engine->upload_count(), 0u);
}

TEST_F(EventIdTest, ForeignIdsUploadNothing) {
  // Slot 0 is bound and has a picture, so any id read as slot 0 would show.
  for (unsigned id : kForeignIds) GetRenderEventFunc()(int(id));
  EXPECT_EQ(engine->upload_count(), 0u);
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(stage.renderer), -1);
  render_test::render(stage.renderer);
  EXPECT_EQ(engine->upload_count(), 3u);
}

TEST_F(EventIdTest, OwnIdWaitsForTheLock) {
  std::future<void> done;
  {
    LockHolder holder;
    done = std::async(std::launch::async,
                      [this] { render_test::render(stage.renderer); });
    // Whatever the scheduling, nothing may be copied while the lock is held.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(engine->upload_count(), 0u);
  }
  ASSERT_EQ(done.wait_for(kHang), std::future_status::ready);
  EXPECT_EQ(engine->upload_count(), 3u);
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(stage.renderer), 0);
}

}  // namespace
