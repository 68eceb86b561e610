// The script thread plays, seeks and stops while the render thread uploads:
// every upload must be one whole decoded picture, never planes of two. With
// frame buffers (decode-ahead on) the pool checks every buffer: none that an
// event still uploads is written, none is written once let go of.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "host/md5.h"
#include "render_support.h"
#include "support/test_support.h"
#include "video/frame_pool.h"

namespace {

using render_test::LoadedEngine;
using render_test::Stage;

// The script side: ticks, with seeks and transport calls mixed in from a
// fixed pseudo-random sequence.
// Runs until both enough ticks and enough checked uploads have happened (or
// a hard bound of ticks, should uploads stop coming).
void drive(int player, const std::atomic<long>& checked) {
  uint32_t state = 12345;
  auto next = [&state] {
    state = state * 1103515245u + 12345u;
    return (state >> 16) & 0x7FFF;
  };
  const double length = lumo_player_get_time_length(player);
  for (int i = 0; i < 100000 && (i < 3000 || checked.load() < 500); ++i) {
    lumo_update(1.0 / 60);
    std::this_thread::yield();  // let the render thread in between ticks
    switch (next() % 16) {
      case 0:
        lumo_player_time(player, length * (next() % 100) / 100.0);
        break;
      case 1:
        lumo_player_pause(player);
        break;
      case 2:
        lumo_player_play(player);
        break;
      case 3:
        if (next() % 4 == 0) lumo_player_stop(player);
        lumo_player_play(player);
        break;
      case 4:
        lumo_player_normalize_time(player, (next() % 100) / 100.0);
        break;
      default:
        break;
    }
  }
}

struct Path {
  const char* name;
  const char* file;  // and its .md5 beside it
  bool lockless;     // decode-ahead and asynchronous seeks: no lock taken
};

// Under the library's lock, and for a player whose events take none, its
// pictures in frame buffers: copied once (VP8) or the decoder's own (VP9).
const Path kPaths[] = {
    {"under_the_lock", "ff_vp8_160x120", false},
    {"without_the_lock", "ff_vp8_160x120", true},
    {"without_the_lock_vp9", "ff_vp9_160x120", true},
};

class RenderThreads : public ::testing::TestWithParam<Path> {};

// The pools' checking mode for the length of a test.
struct Checking {
  Checking() { lumo::set_frame_pool_checking(true); }
  ~Checking() { lumo::set_frame_pool_checking(false); }
};

TEST_P(RenderThreads, EveryUploadIsOneWholePicture) {
  lumo_host::EngineOptions options;
  options.record_uploads = false;
  // Events that hold their picture long enough for a worker to reach it.
  options.upload_delay_us = GetParam().lockless ? 300 : 0;
  LoadedEngine engine(options);
  Checking checking;
  const long violations = lumo::frame_pool_violations();
  lumo_test::OpenContext context;
  const std::string file = std::string(GetParam().file) + ".webm";
  std::set<std::string> pictures;
  for (const auto& f : oracle::read_framemd5(
           lumo_test::corpus_file(std::string(GetParam().file) + ".md5"))) {
    pictures.insert(f.md5);
  }
  ASSERT_FALSE(pictures.empty());
  Stage s = render_test::open_stage(*engine, lumo_test::corpus_file(file));
  ASSERT_EQ(lumo_player_set_loop(s.player, true), OK);
  if (GetParam().lockless) {
    ASSERT_EQ(lumo_player_set_fast_seek(s.player, true), OK);
    ASSERT_EQ(lumo_player_set_decode_ahead(s.player, 3), OK);
    ASSERT_EQ(lumo_player_set_async_seek(s.player, true), OK);
  }

  std::atomic<bool> playing{true};
  std::atomic<long> whole{0};
  std::atomic<long> checked{0};
  std::vector<std::string> foreign;
  // Only this thread makes the library upload, so between two of its events
  // the textures hold exactly what the last event copied.
  std::thread render_thread([&] {
    uint64_t seen = 0;
    while (playing.load()) {
      render_test::render(s.renderer);
      uint64_t counts[3];
      for (int p = 0; p < 3; ++p)
        counts[p] = engine->update_count(s.textures[p]);
      if (counts[0] == seen) continue;
      if (counts[1] != counts[0] || counts[2] != counts[0]) {
        foreign.push_back("planes uploaded unevenly");
        break;
      }
      seen = counts[0];
      ++checked;
      std::string md5 = render_test::texture_md5(*engine, s);
      if (pictures.count(md5) != 0) {
        ++whole;
      } else {
        foreign.push_back(md5);
      }
    }
  });
  drive(s.player, checked);
  playing = false;
  render_thread.join();
  EXPECT_TRUE(foreign.empty()) << foreign.size() << " uploads matched no "
                               << "decoded picture, first: " << foreign[0];
  EXPECT_GT(whole.load(), 0);
  if (GetParam().lockless) {
    EXPECT_GT(lumo_player_debug_get_frame_buffer_count(s.player), 0);
  }
  // Every hold is let go of by the time the pool goes with the library.
  lumo_close();
  EXPECT_EQ(lumo::frame_pool_violations(), violations);
}

INSTANTIATE_TEST_SUITE_P(Paths, RenderThreads, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<Path>& info) {
                           return info.param.name;
                         });

}  // namespace
