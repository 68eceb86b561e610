// A second thread reads the planes while the host's thread ticks, seeks and
// stops: under the context lock it only ever sees whole, right pictures.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "lumo.h"
#include "oracle/oracle.h"
#include "support/test_support.h"

namespace {

TEST(Threads, ReaderSeesOnlyWholePicturesWhileTheHostPlays) {
  lumo_test::OpenContext context;
  const auto frames =
      oracle::read_framemd5(lumo_test::corpus_file("w_size_change.md5"));
  const int h = oracle::open_player("w_size_change.webm", nullptr, true, true);
  ASSERT_GE(h, 0);
  std::atomic<bool> done{false};
  std::atomic<int> pictures{0};
  std::atomic<int> wrong{0};
  std::atomic<int> attempts{0};
  std::thread reader([&] {
    while (!done.load()) {
      const oracle::Picture pic = oracle::picture(h);
      attempts += 1;
      if (pic.y == 0) {
        std::this_thread::yield();
        continue;
      }
      const bool right = pic.frame_number >= 0 &&
                         size_t(pic.frame_number) < frames.size() &&
                         pic.md5 == frames[size_t(pic.frame_number)].md5 &&
                         pic.y == size_t(pic.width) * size_t(pic.height);
      wrong += right ? 0 : 1;
      pictures += 1;
      std::this_thread::yield();  // the mutex is not fair
    }
  });
  // Stops and joins the reader on every way out, failed assertions included.
  struct Join {
    std::atomic<bool>& done;
    std::thread& thread;
    ~Join() {
      done = true;
      thread.join();
    }
  };
  {
    Join join{done, reader};
    for (int i = 0; i < 400; ++i) {
      ASSERT_EQ(lumo_update(0.011), OK);
      if (i % 97 == 0) {
        ASSERT_EQ(lumo_player_time(h, 0.1), OK);
      }
      if (i % 151 == 0) {
        ASSERT_EQ(lumo_player_stop(h), OK);
        ASSERT_EQ(lumo_player_play(h), OK);
        continue;  // no picture until the next tick
      }
      // The lock is not fair: make sure the reader gets in between ticks.
      const int before = attempts.load();
      while (attempts.load() == before) std::this_thread::yield();
    }
    // The player still shows a picture: wait until the reader has seen one.
    while (pictures.load() == 0) std::this_thread::yield();
  }
  RecordProperty("pictures_read", pictures.load());
  EXPECT_GT(pictures.load(), 0);
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
