// Once the first picture is in, decoding more pictures of the same size
// allocates nothing in the plane and packet buffers.
#include <gtest/gtest.h>

#include <mutex>

#include "core/context.h"
#include "lumo.h"
#include "oracle/oracle.h"
#include "player/player.h"
#include "support/test_support.h"

namespace {

// Snapshots of the address and capacity of a player's three plane vectors and its packet vector
// are taken between decodes and compared, so a reallocation shows as a moved pointer or a changed
// capacity. Planes are held to the snapshot of the first picture, while the packet is held to the
// latest one because it may grow. The pointers serve only for comparison and are not read through,
// so they can be used after the lock is released.
struct Storage {
  const uint8_t* data[4];
  size_t capacity[4];
};

Storage storage(int h) {
  lumo::Context& c = lumo::get_context();
  std::lock_guard<std::recursive_mutex> guard(c.lock);
  const auto p = lumo::lookup(c.players, h);
  Storage s{};
  // This order fixes the indices used below: 0 to 2 are the planes, 3 is the packet, and kBuffer
  // lists its names in the same order.
  const std::vector<uint8_t>* v[4] = {&p->picture.plane_y, &p->picture.plane_u,
                                      &p->picture.plane_v, &p->session.packet};
  for (int i = 0; i < 4; ++i) {
    s.data[i] = v[i]->data();
    s.capacity[i] = v[i]->capacity();
  }
  return s;
}

const char* const kBuffer[4] = {"plane_y", "plane_u", "plane_v", "packet"};

void expect_planes_kept(const Storage& before, const Storage& now,
                        const std::string& where) {
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(now.data[i], before.data[i]) << kBuffer[i] << ", " << where;
    EXPECT_EQ(now.capacity[i], before.capacity[i])
        << kBuffer[i] << ", " << where;
  }
}

// The packet buffer may grow for a larger frame, but never moves otherwise.
void expect_packet_reused(const Storage& before, const Storage& now,
                          const std::string& where) {
  EXPECT_GE(now.capacity[3], before.capacity[3]) << where;
  if (now.capacity[3] == before.capacity[3]) {
    EXPECT_EQ(now.data[3], before.data[3]) << "packet, " << where;
  }
}

TEST(Buffers, AreReusedFromPictureToPictureAndAcrossRewinds) {
  lumo_test::OpenContext context;
  const std::vector<oracle::OracleFrame> frames =
      oracle::read_framemd5(lumo_test::corpus_file("ff_vp8_160x120.md5"));
  const int h = oracle::open_player("ff_vp8_160x120.webm");
  ASSERT_EQ(lumo_player_time(h, 0.0), OK);
  ASSERT_EQ(oracle::picture(h).frame_number, 0);
  const Storage first = storage(h);
  // Without this, planes that were never filled would compare equal as null pointers and the test
  // would prove nothing.
  for (int i = 0; i < 3; ++i) ASSERT_NE(first.data[i], nullptr);
  Storage last = first;
  for (size_t i = 1; i < frames.size(); ++i) {
    ASSERT_EQ(lumo_player_time(h, frames[i].time), OK);
    ASSERT_EQ(oracle::picture(h).frame_number, int(i));
    const Storage now = storage(h);
    expect_planes_kept(first, now, "picture " + std::to_string(i));
    expect_packet_reused(last, now, "picture " + std::to_string(i));
    // Moving the baseline on makes a grown packet buffer the new minimum for later pictures.
    last = now;
  }
  // A rewind empties the buffers but keeps their storage.
  ASSERT_EQ(lumo_player_stop(h), OK);
  ASSERT_EQ(oracle::picture(h).y, 0u);
  Storage stopped = storage(h);
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(stopped.capacity[i], last.capacity[i]) << kBuffer[i];
  }
  ASSERT_EQ(lumo_player_play(h), OK);
  // 30 ticks of 0.04 s advance 1.2 s, enough to run through all 25 pictures of this one-second
  // file again.
  for (int i = 0; i < 30; ++i) ASSERT_EQ(lumo_update(0.04), OK);
  expect_planes_kept(first, storage(h), "second pass");
  expect_packet_reused(last, storage(h), "second pass");
}

// A smaller picture after a larger one fits in the storage already there.
TEST(Buffers, ShrinkingPicturesKeepTheirStorage) {
  lumo_test::OpenContext context;
  const int h = oracle::open_player("w_size_change.webm");
  ASSERT_EQ(lumo_player_time(h, 0.0), OK);
  ASSERT_EQ(lumo_player_get_width(h), 160);
  const Storage large = storage(h);
  ASSERT_EQ(lumo_player_time(h, 1.0), OK);
  ASSERT_EQ(lumo_player_get_width(h), 96);
  ASSERT_EQ(lumo_player_get_height(h), 72);
  // The Y plane now holds 96 * 72 = 6912 bytes, yet its capacity must stay that of the larger
  // picture.
  EXPECT_EQ(oracle::picture(h).y, 96u * 72u);
  expect_planes_kept(large, storage(h), "after the size change");
}

}  // namespace
