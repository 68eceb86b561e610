// Asynchronous seeks: what a player says while one is in flight, the clock
// that waits for the picture, seeks that supersede seeks, the calls that
// finish a seek first, closing with seeks in flight, and bad input. (That a
// finished seek leaves exactly the player of a seek in the call is the
// differential test's job.)
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

#include "core/context.h"
#include "lumo.h"
#include "oracle/oracle.h"
#include "player/ahead_internal.h"
#include "player/player.h"
#include "support/held_lock.h"
#include "support/test_support.h"
#include "threads/worker_pool.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

template <typename F>
decltype(auto) with_player(int handle, F&& f) {
  lumo::Context& c = lumo::get_context();
  std::lock_guard<std::recursive_mutex> guard(c.lock);
  return f(*lumo::lookup(c.players, handle));
}

void wait_settled(int player) {
  while (lumo_player_is_seeking(player))
    std::this_thread::sleep_for(std::chrono::microseconds(100));
}

// Until the player's worker has filled every buffer and fetched the packet
// after them: it has nothing left to do, and what it decoded can be read.
void wait_idle(int player) {
  wait_settled(player);
  for (;;) {
    const bool full = with_player(player, [](lumo::Player& p) {
      const lumo::DecodeAhead& a = *p.ahead;
      std::lock_guard<std::mutex> guard(p.ahead->lock);
      int pictures = 0;
      for (size_t i = 0; i < a.count; ++i)
        pictures += a.items[(a.head + i) % a.items.size()].slot >= 0 ? 1 : 0;
      return pictures == a.limit && a.pending && !lumo::has_work(a);
    });
    if (full) return;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

int64_t packets_decoded(int player) {
  return with_player(player,
                     [](lumo::Player& p) { return p.session.packets_decoded; });
}

// Holds the player's file on a thread of its own: the worker stops at its
// next read, so that a seek stays in flight for as long as the test needs.
// (A call that read the file meanwhile would hang the test.)
class HoldFile : public lumo_test::HeldLock {
 public:
  explicit HoldFile(int player)
      : HeldLock(with_player(player, [](lumo::Player& p) -> std::mutex& {
          return p.stream.demux_lock;
        })) {}
};

// A player with every extension a seek uses: fast seeking, pictures decoded
// ahead, asynchronous seeks.
int open_async(const char* file, int* source = nullptr, bool fast = true,
               bool loop = false) {
  const int p = oracle::open_player(file, source, false, loop);
  EXPECT_EQ(lumo_player_set_fast_seek(p, fast), OK);
  EXPECT_EQ(lumo_player_set_decode_ahead(p, 3), OK);
  EXPECT_EQ(lumo_player_set_async_seek(p, true), OK);
  return p;
}

std::vector<oracle::OracleFrame> frames_of(const char* md5_file) {
  return oracle::read_framemd5(lumo_test::corpus_file(md5_file));
}

// The picture ffmpeg shows at time t: the last one at or before it.
int due_at(const std::vector<oracle::OracleFrame>& frames, double t) {
  int due = -1;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].time <= t + 0.001) due = int(i);
  }
  return due;
}

TEST(AsyncSeekSettings, OffWhenOpenedAndBadHandles) {
  lumo_test::OpenContext context;
  const int p = oracle::open_player("ff_vp9_keys.webm");
  EXPECT_FALSE(lumo_player_get_async_seek(p));
  EXPECT_FALSE(lumo_player_is_seeking(p));
  EXPECT_EQ(lumo_player_set_async_seek(p, true), OK);
  EXPECT_TRUE(lumo_player_get_async_seek(p));
  EXPECT_EQ(lumo_player_set_async_seek(p, false), OK);
  EXPECT_FALSE(lumo_player_get_async_seek(p));
  for (const int bad : {-1, 8, 5000, p + 1}) {
    EXPECT_EQ(lumo_player_set_async_seek(bad, true), ERR_PLAYER_HANDLE) << bad;
    EXPECT_FALSE(lumo_player_get_async_seek(bad)) << bad;
    EXPECT_FALSE(lumo_player_is_seeking(bad)) << bad;
  }
}

// Without decode-ahead there is no worker: the seeks decode in the call, and
// a fraction seek keeps its nominal frame number.
TEST(AsyncSeekSettings, WithoutDecodeAheadSeeksStayInTheCall) {
  lumo_test::OpenContext context;
  const auto frames = frames_of("ff_vp9_keys.md5");
  const int p = oracle::open_player("ff_vp9_keys.webm");
  ASSERT_EQ(lumo_player_set_async_seek(p, true), OK);
  ASSERT_EQ(lumo_player_time(p, 1.0), OK);
  EXPECT_FALSE(lumo_player_is_seeking(p));
  EXPECT_EQ(oracle::picture(p).md5, frames[size_t(due_at(frames, 1.0))].md5);
  ASSERT_EQ(lumo_player_normalize_time(p, 0.5), OK);
  EXPECT_FALSE(lumo_player_is_seeking(p));
  EXPECT_EQ(oracle::picture(p).frame_number,
            int(std::floor(lumo_player_get_frame_per_second(p) *
                           lumo_player_get_time(p))));
  EXPECT_EQ(oracle::picture(p).md5, frames[size_t(due_at(frames, 1.0))].md5);
}

// Refused values start nothing; a handle closed while its seek is in flight
// answers as any closed handle.
TEST(AsyncSeekSettings, BadInputAndAClosedHandle) {
  lumo_test::OpenContext context;
  const int p = open_async("ff_vp9_keys.webm");
  ASSERT_EQ(lumo_player_time(p, 0.5), OK);
  wait_settled(p);
  const oracle::Picture before = oracle::picture(p);
  for (const double bad : {kNaN, std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(lumo_player_time(p, bad), ERR_PLAYER_TIME);
    EXPECT_EQ(lumo_player_normalize_time(p, bad), ERR_PLAYER_NORMALIZE);
    EXPECT_FALSE(lumo_player_is_seeking(p));
    EXPECT_EQ(lumo_player_get_time(p), 0.5);
    EXPECT_EQ(oracle::picture(p).md5, before.md5);
  }
  // A file that gives no duration refuses a fraction seek.
  int source = -1;
  const int open_ended = open_async("w_no_duration.webm", &source);
  EXPECT_EQ(lumo_player_normalize_time(open_ended, 0.5), ERR_PLAYER_NORMALIZE);
  EXPECT_FALSE(lumo_player_is_seeking(open_ended));

  ASSERT_EQ(lumo_player_time(p, 1.9), OK);
  ASSERT_EQ(lumo_player_close(p), OK);
  EXPECT_FALSE(lumo_player_is_seeking(p));
  EXPECT_FALSE(lumo_player_get_async_seek(p));
  EXPECT_EQ(lumo_player_set_async_seek(p, true), ERR_PLAYER_HANDLE);
  EXPECT_EQ(lumo_player_time(p, 0.3), ERR_PLAYER_HANDLE);
  EXPECT_EQ(lumo_player_get_time(p), -1.0);
  EXPECT_EQ(lumo_player_close(p), ERR_PLAYER_CLOSED);
}

// While the worker cannot read the file, the seek stays in flight: the
// clock answers the target, every view of the picture the old one, the
// state what the seek makes it; the ticks neither move a playing clock nor
// wait for the picture. Taken, the picture is ffmpeg's at the target, and
// the clock runs from there.
TEST(AsyncSeekInFlight, OldPictureTargetClockAndAWaitingClock) {
  lumo_test::OpenContext context;
  const auto frames = frames_of("ff_vp9_keys.md5");
  const int p = open_async("ff_vp9_keys.webm");
  ASSERT_EQ(lumo_player_play(p), OK);
  ASSERT_EQ(lumo_update(0.1), OK);
  wait_settled(p);
  const oracle::Picture old = oracle::picture(p);
  ASSERT_EQ(old.frame_number, due_at(frames, 0.1));
  const std::vector<uint8_t> old_y = oracle::plane(p, 0);
  {
    HoldFile hold(p);
    ASSERT_EQ(lumo_player_time(p, 1.45), OK);
    for (int tick = 0; tick < 3; ++tick) {
      EXPECT_TRUE(lumo_player_is_seeking(p));
      EXPECT_EQ(lumo_player_get_time(p), 1.45);
      EXPECT_EQ(lumo_player_state(p), PLAYER_PLAYING);
      const oracle::Picture now = oracle::picture(p);
      EXPECT_EQ(now.frame_number, old.frame_number);
      EXPECT_EQ(now.frame_time, old.frame_time);
      EXPECT_EQ(now.md5, old.md5);
      EXPECT_EQ(lumo_player_get_width(p), old.width);
      EXPECT_EQ(lumo_player_get_buffer_height(p, 1), (old.height + 1) / 2);
      std::vector<uint8_t> copy(old_y.size());
      EXPECT_EQ(lumo_player_copy_plane(p, 0, copy.data(), old.width,
                                       int(copy.size())),
                old.frame_number);
      EXPECT_EQ(copy, old_y);
      ASSERT_EQ(lumo_update(0.04), OK);
    }
  }
  wait_settled(p);
  EXPECT_EQ(lumo_player_get_time(p), 1.45);
  const int due = due_at(frames, 1.45);
  EXPECT_EQ(oracle::picture(p).frame_number, due);
  EXPECT_EQ(oracle::picture(p).md5, frames[size_t(due)].md5);
  ASSERT_EQ(lumo_update(0.04), OK);
  EXPECT_DOUBLE_EQ(lumo_player_get_time(p), 1.49);
  EXPECT_EQ(oracle::picture(p).md5, frames[size_t(due_at(frames, 1.49))].md5);
}

// A tick may take the picture itself; the clock then runs from the target
// in that same tick, as after a seek in the call.
TEST(AsyncSeekInFlight, TheTickThatTakesThePictureRunsTheClockOn) {
  lumo_test::OpenContext context;
  const auto frames = frames_of("ff_vp8_keys.md5");
  const int p = open_async("ff_vp8_keys.webm");
  ASSERT_EQ(lumo_player_play(p), OK);
  ASSERT_EQ(lumo_player_time(p, 1.0), OK);
  // Until the worker has the picture, without taking it.
  for (;;) {
    const bool ready = with_player(p, [](lumo::Player& q) {
      std::lock_guard<std::mutex> guard(q.ahead->lock);
      return q.ahead->seek.done;
    });
    if (ready) break;
    std::this_thread::sleep_for(std::chrono::microseconds(100));
  }
  ASSERT_EQ(lumo_update(0.05), OK);
  EXPECT_FALSE(lumo_player_is_seeking(p));
  EXPECT_DOUBLE_EQ(lumo_player_get_time(p), 1.05);
  EXPECT_EQ(oracle::picture(p).md5, frames[size_t(due_at(frames, 1.05))].md5);
}

// Seeks made while the worker cannot read the file: the last one is the
// only one decoded, and its picture is ffmpeg's.
TEST(AsyncSeekSupersede, OnlyTheLastOfSeveralSeeksIsDecoded) {
  lumo_test::OpenContext context;
  const auto frames = frames_of("ff_vp9_keys.md5");
  int source = -1;
  const int p = open_async("ff_vp9_keys.webm", &source);
  ASSERT_EQ(lumo_player_time(p, 0.0), OK);
  wait_idle(p);
  const int64_t before = packets_decoded(p);
  {
    HoldFile hold(p);
    for (const double t : {1.95, 0.7, 1.6, 1.35}) {
      ASSERT_EQ(lumo_player_time(p, t), OK);
      EXPECT_TRUE(lumo_player_is_seeking(p));
    }
  }
  wait_idle(p);
  const int due = due_at(frames, 1.35);
  EXPECT_EQ(oracle::picture(p).frame_number, due);
  EXPECT_EQ(oracle::picture(p).md5, frames[size_t(due)].md5);
  // From the keyframe of 1.2 s to 1.35 s, and three pictures ahead; a seek
  // in the call to 1.35 s from the same place decodes as many.
  const int q = lumo_player_open_advanced(source, 1, false, false, 0);
  ASSERT_EQ(lumo_player_set_fast_seek(q, true), OK);
  ASSERT_EQ(lumo_player_set_decode_ahead(q, 3), OK);
  ASSERT_EQ(lumo_player_time(q, 0.0), OK);
  wait_idle(q);
  const int64_t reference = packets_decoded(q);
  ASSERT_EQ(lumo_player_time(q, 1.35), OK);
  wait_idle(q);
  EXPECT_EQ(packets_decoded(p) - before, packets_decoded(q) - reference);
}

// Without fast seeking a seek to the end decodes every frame; one that
// comes while the worker is on its way there stops it after its packet.
TEST(AsyncSeekSupersede, ASeekOnItsWayIsDroppedAfterItsPacket) {
  lumo_test::OpenContext context;
  const auto frames = frames_of("ff_vp9_keys.md5");
  const int p = open_async("ff_vp9_keys.webm", nullptr, false);
  ASSERT_EQ(lumo_player_time(p, 0.0), OK);
  wait_idle(p);
  const int64_t before = packets_decoded(p);
  {
    HoldFile hold(p);
    ASSERT_EQ(lumo_player_time(p, 1.95), OK);
    // The worker has begun the seek: it takes the pictures decoded ahead,
    // decodes the packet fetched after them and waits for the file.
    for (;;) {
      const bool begun = with_player(p, [](lumo::Player& q) {
        std::lock_guard<std::mutex> guard(q.ahead->lock);
        return q.ahead->seek.started == q.ahead->seek.requested &&
               q.ahead->seek.planned && q.ahead->count == 0;
      });
      if (begun) break;
      std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    ASSERT_EQ(lumo_player_time(p, 0.1), OK);
  }
  wait_idle(p);
  const int due = due_at(frames, 0.1);
  EXPECT_EQ(oracle::picture(p).frame_number, due);
  EXPECT_EQ(oracle::picture(p).md5, frames[size_t(due)].md5);
  // The first seek would have decoded 55 more packets on its own.
  EXPECT_LT(packets_decoded(p) - before, 20);
}

// Stop, a play from the end and a fraction seek are seeks too.
TEST(AsyncSeekKinds, StopPlayFromTheEndAndFraction) {
  lumo_test::OpenContext context;
  const auto frames = frames_of("ff_vp8_keys.md5");
  const int p = open_async("ff_vp8_keys.webm");
  ASSERT_EQ(lumo_player_time(p, 1.2), OK);
  wait_settled(p);
  const oracle::Picture shown = oracle::picture(p);
  {
    HoldFile hold(p);
    ASSERT_EQ(lumo_player_stop(p), OK);
    EXPECT_EQ(lumo_player_state(p), PLAYER_STOPPED);
    EXPECT_EQ(lumo_player_get_time(p), 0.0);
    // The old picture until the worker has started again.
    EXPECT_EQ(oracle::picture(p).md5, shown.md5);
  }
  wait_settled(p);
  EXPECT_EQ(oracle::picture(p).frame_number, -1);
  EXPECT_EQ(oracle::picture(p).y, 0u);

  // A fraction seek is a seek to that time: the real picture and number.
  ASSERT_EQ(lumo_player_normalize_time(p, 0.5), OK);
  const double half = 0.5 * lumo_player_get_time_length(p);
  EXPECT_EQ(lumo_player_get_time(p), half);
  wait_settled(p);
  EXPECT_EQ(oracle::picture(p).frame_number, due_at(frames, half));
  EXPECT_EQ(oracle::picture(p).md5, frames[size_t(due_at(frames, half))].md5);

  // Played to the end, then played again: the clock waits at 0 for the
  // first picture, decoded by the worker.
  ASSERT_EQ(lumo_player_play(p), OK);
  ASSERT_EQ(lumo_update(5.0), OK);
  ASSERT_EQ(lumo_player_state(p), PLAYER_ENDED);
  const oracle::Picture last = oracle::picture(p);
  ASSERT_EQ(last.frame_number, int(frames.size()) - 1);
  {
    HoldFile hold(p);
    ASSERT_EQ(lumo_player_play(p), OK);
    EXPECT_EQ(lumo_player_state(p), PLAYER_PLAYING);
    EXPECT_EQ(lumo_player_get_time(p), 0.0);
    ASSERT_EQ(lumo_update(0.04), OK);
    EXPECT_EQ(lumo_player_get_time(p), 0.0);
    EXPECT_EQ(oracle::picture(p).md5, last.md5);
  }
  wait_settled(p);
  EXPECT_EQ(oracle::picture(p).frame_number, 0);
  EXPECT_EQ(oracle::picture(p).md5, frames[0].md5);
  ASSERT_EQ(lumo_update(0.1), OK);
  EXPECT_EQ(oracle::picture(p).md5, frames[size_t(due_at(frames, 0.1))].md5);
}

// The calls that change what decoding does finish a seek in flight first:
// the result is that of the seek in the call followed by the same call.
TEST(AsyncSeekKinds, SettingsAfterASeekSeeItsPicture) {
  lumo_test::OpenContext context(2, 8, 2);
  struct Case {
    const char* name;
    int (*call)(int player);
  };
  const Case cases[] = {
      {"alpha on", [](int h) { return lumo_player_set_alpha(h, true); }},
      {"alpha off", [](int h) { return lumo_player_set_alpha(h, false); }},
      {"convert", [](int h) { return lumo_player_set_convert(h, true); }},
      {"decode-ahead 0",
       [](int h) { return lumo_player_set_decode_ahead(h, 0); }},
      {"decode-ahead 5",
       [](int h) { return lumo_player_set_decode_ahead(h, 5); }},
      {"async off", [](int h) { return lumo_player_set_async_seek(h, false); }},
  };
  for (const Case& c : cases) {
    for (const double t : {0.7, 0.2}) {
      int source = -1;
      const int p = open_async("ff_vp8_alpha_160x120.webm", &source);
      const int q = lumo_player_open_advanced(source, 1, false, false, 0);
      for (const int h : {p, q}) {
        ASSERT_EQ(lumo_player_set_alpha(h, true), OK);
        ASSERT_EQ(lumo_player_time(h, 0.5), OK);
      }
      wait_settled(p);
      ASSERT_EQ(lumo_player_time(p, t), OK);
      ASSERT_EQ(c.call(p), OK) << c.name;
      ASSERT_EQ(lumo_player_time(q, t), OK);
      ASSERT_EQ(c.call(q), OK) << c.name;
      wait_settled(p);
      const oracle::Picture a = oracle::picture(p);
      const oracle::Picture b = oracle::picture(q);
      EXPECT_EQ(a.frame_number, b.frame_number) << c.name << " at " << t;
      EXPECT_EQ(a.md5, b.md5) << c.name << " at " << t;
      EXPECT_EQ(a.md5_yuva, b.md5_yuva) << c.name << " at " << t;
      EXPECT_FALSE(a.md5.empty()) << c.name << " at " << t;
      lumo_player_close(p);
      lumo_player_close(q);
      lumo_source_close(source);
    }
  }
}

// Closing a player, the context or the plug-in while seeks are in flight:
// nothing is left running and nothing is freed under a worker (ASan and TSan
// watch).
TEST(AsyncSeekClosing, WhileSeeksAreInFlight) {
  for (int round = 0; round < 8; ++round) {
    ASSERT_EQ(lumo_open(1, 8, 1), OK);
    const std::string path = lumo_test::corpus_file("wk_size_change.webm");
    const int source = lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
    int players[6];
    for (int i = 0; i < 6; ++i) {
      const int p = lumo_player_open_advanced(source, 1, true, true, 0);
      players[i] = p;
      ASSERT_EQ(lumo_player_set_fast_seek(p, i % 2 == 0), OK);
      ASSERT_EQ(lumo_player_set_decode_ahead(p, 1 + i), OK);
      ASSERT_EQ(lumo_player_set_async_seek(p, true), OK);
      ASSERT_EQ(lumo_player_time(p, 0.3 * i + 0.05 * round), OK);
    }
    ASSERT_EQ(lumo_player_stop(players[1]), OK);
    ASSERT_EQ(lumo_player_normalize_time(players[2], 0.9), OK);
    ASSERT_EQ(lumo_update(0.02), OK);
    ASSERT_EQ(lumo_player_close(players[round % 6]), OK);
    switch (round % 4) {
      case 0:
        lumo_close();
        break;
      case 1:
        ASSERT_EQ(lumo_reset(1, 1, 1), OK);
        lumo_close();
        break;
      case 2:
        ASSERT_EQ(lumo_player_close_all(), OK);
        lumo_close();
        break;
      default:
        UnityPluginUnload();
    }
    EXPECT_EQ(lumo::pool_threads(), 0);
  }
}

}  // namespace
