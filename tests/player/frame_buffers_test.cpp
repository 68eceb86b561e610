// Frame buffers: the pool's hand-out and its checking mode, and a player's
// pictures in them (VP9: the decoder's own frames, never copied). That the
// pictures are the same is the differential test's job; that nothing
// writes a buffer still uploaded is the render threads test's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "core/context.h"
#include "lumo.h"
#include "oracle/oracle.h"
#include "player/player.h"
#include "support/test_support.h"
#include "video/frame_pool.h"

namespace {

using lumo::FrameBuffer;
using lumo::FramePool;
using lumo::FrameRef;

// Switches the pools' checking mode on for the length of a test.
struct Checking {
  Checking() { lumo::set_frame_pool_checking(true); }
  ~Checking() { lumo::set_frame_pool_checking(false); }
};

lumo::SealedPlanes one_plane(int width, int height) {
  lumo::SealedPlanes p;
  p.count = 1;
  p.stride[0] = width;
  p.width[0] = width;
  p.height[0] = height;
  return p;
}

TEST(FramePool, HandsOutOnlyBuffersNobodyHolds) {
  std::shared_ptr<FramePool> pool = lumo::make_frame_pool();
  ASSERT_TRUE(pool);
  FrameRef a = FrameRef::adopt(lumo::take_frame_buffer(*pool, 1000));
  FrameRef b = FrameRef::adopt(lumo::take_frame_buffer(*pool, 1000));
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  // A second hold keeps `a` from the hand-out after its first goes.
  FrameRef shared = a;
  FrameBuffer* const first = a.get();
  a.reset();
  FrameRef c = FrameRef::adopt(lumo::take_frame_buffer(*pool, 1000));
  EXPECT_NE(c.get(), first);
  EXPECT_EQ(lumo::frame_pool_count(*pool), 3);
  // Let go of by everyone: handed out again, grown where it must be.
  shared.reset();
  FrameRef d = FrameRef::adopt(lumo::take_frame_buffer(*pool, 5000));
  EXPECT_EQ(d.get(), first);
  EXPECT_GE(d.get()->size, 5000u);
  EXPECT_EQ(lumo::frame_pool_count(*pool), 3);
}

// The checking mode finds each fault it exists for: a write into a buffer
// a holder counts on, a write into a buffer nobody holds, and a hold that
// is never let go of.
TEST(FramePool, CheckingFindsWritesIntoHeldAndFreeBuffersAndLostHolds) {
  Checking checking;
  {
    std::shared_ptr<FramePool> pool = lumo::make_frame_pool();
    FrameRef a = FrameRef::adopt(lumo::take_frame_buffer(*pool, 64 * 8));
    std::memset(a.get()->data, 7, 64 * 8);
    lumo::seal_frame(*a.get(), one_plane(64, 8));
    FrameRef reader = a;
    long before = lumo::frame_pool_violations();
    reader.reset();  // nothing wrote: no fault
    EXPECT_EQ(lumo::frame_pool_violations(), before);
    reader = a;
    a.get()->data[64 * 3 + 5] = 8;  // written while `reader` holds it
    reader.reset();
    EXPECT_EQ(lumo::frame_pool_violations(), before + 1);

    FrameBuffer* loose = a.get();
    a.reset();
    EXPECT_EQ(loose->data[0], lumo::kFreeByte) << "a released buffer is filled";
    before = lumo::frame_pool_violations();
    loose->data[10] = 0;  // a writer left behind
    FrameRef again = FrameRef::adopt(lumo::take_frame_buffer(*pool, 64 * 8));
    EXPECT_EQ(again.get(), loose);
    EXPECT_EQ(lumo::frame_pool_violations(), before + 1);

    before = lumo::frame_pool_violations();
    lumo::hold_frame(again.get());  // never let go of
    again.reset();
    pool.reset();
    EXPECT_EQ(lumo::frame_pool_violations(), before + 1);
  }
}

template <typename F>
auto with_player(int handle, F&& f) {
  lumo::Context& c = lumo::get_context();
  std::lock_guard<std::recursive_mutex> guard(c.lock);
  return f(*lumo::lookup(c.players, handle));
}

void play_to_the_end(int p, double dt) {
  ASSERT_EQ(lumo_player_play(p), OK);
  for (int i = 0; i < 2000 && lumo_player_state(p) == PLAYER_PLAYING; ++i)
    ASSERT_EQ(lumo_update(dt), OK);
}

// With decode-ahead a VP9 player's picture is the decoder's own frame: it
// lies in a buffer the decoder holds too (as its reference), rows of its
// stride, and no tight plane exists. The pool stays as large as what the
// decoder keeps and the pictures ahead need, however long it plays.
TEST(FrameBuffers, AVp9PictureIsTheDecodersOwnFrame) {
  lumo_test::OpenContext context;
  const int p = oracle::open_player("ff_vp9_keys.webm", nullptr, false, true);
  EXPECT_EQ(lumo_player_debug_get_frame_buffer_count(p), 0);
  ASSERT_EQ(lumo_player_set_decode_ahead(p, 3), OK);
  ASSERT_EQ(lumo_player_play(p), OK);
  int most = 0;
  for (int i = 0; i < 300; ++i) {
    ASSERT_EQ(lumo_update(0.04), OK);
    most = std::max(most, lumo_player_debug_get_frame_buffer_count(p));
  }
  // The session back from the workers, to be read; the pictures stay in
  // frame buffers.
  ASSERT_EQ(lumo_player_set_decode_ahead(p, 0), OK);
  with_player(p, [](lumo::Player& q) {
    EXPECT_TRUE(q.session.colour_pooled);
    ASSERT_TRUE(q.picture.frame);
    EXPECT_TRUE(q.picture.plane_y.empty());
    EXPECT_GT(q.picture.stride[0], q.picture.width);
    EXPECT_GE(q.picture.frame.get()->holds.load(), 2);
  });
  // libvpx keeps at most 8 references and the frame it decodes into; the
  // player 3 pictures ahead and the one it shows.
  EXPECT_GT(most, 0);
  EXPECT_LE(most, 9 + 3 + 1);
  EXPECT_EQ(lumo_player_debug_get_frame_buffer_count(-1), ERR_PLAYER_HANDLE);
}

// VP8's decoder keeps its frames to itself: each picture is copied once,
// tight, into a buffer of the pool. A player that never switches
// decode-ahead on keeps its tight planes.
TEST(FrameBuffers, Vp8PicturesAreCopiedOnceAndDefaultPlayersKeepTightPlanes) {
  lumo_test::OpenContext context;
  const int ahead = oracle::open_player("ff_vp8_160x120.webm");
  const int plain = oracle::open_player("ff_vp8_160x120.webm");
  ASSERT_EQ(lumo_player_set_decode_ahead(ahead, 2), OK);
  ASSERT_NO_FATAL_FAILURE(play_to_the_end(ahead, 0.04));
  ASSERT_NO_FATAL_FAILURE(play_to_the_end(plain, 0.04));
  ASSERT_EQ(lumo_player_set_decode_ahead(ahead, 0), OK);
  with_player(ahead, [](lumo::Player& q) {
    EXPECT_FALSE(q.session.colour_pooled);
    ASSERT_TRUE(q.picture.frame);
    EXPECT_EQ(q.picture.stride[0], q.picture.width);
  });
  with_player(plain, [](lumo::Player& q) {
    EXPECT_FALSE(q.picture.frame);
    EXPECT_EQ(q.picture.plane_y.size(), size_t(160 * 120));
  });
  EXPECT_EQ(lumo_player_debug_get_frame_buffer_count(plain), 0);
  EXPECT_GT(lumo_player_debug_get_frame_buffer_count(ahead), 0);
  EXPECT_EQ(oracle::picture(ahead).md5, oracle::picture(plain).md5);
}

}  // namespace
