// The staging ring's bookkeeping under long random runs of frames: no
// region is handed out while a region it overlaps may still be read, every
// region lies inside the ring at its alignment, and a ring that is free
// again is used from its front.
#include "platform/upload_ring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using lumo::gfx::UploadRing;

struct Region {
  uint64_t start = 0;
  uint64_t end = 0;
  uint64_t frame = 0;
};

bool overlap(const Region& a, const Region& b) {
  return a.start < b.end && b.start < a.end;
}

struct RingRun {
  const char* name;
  uint64_t capacity;
  uint64_t alignment;
  uint64_t max_size;
  int max_events;  // per frame
  int lag;         // frames between use and the GPU finishing it, at most
};

TEST(UploadRing, NeverHandsOutMemoryAFrameInFlightStillReads) {
  const RingRun runs[] = {
      {"planes of one size, three frames late", 4096, 16, 700, 2, 3},
      {"sizes from 1 byte, alignment of a placed footprint", 1 << 16, 512, 5000,
       4, 5},
      {"regions nearly as large as the ring", 1000, 4, 990, 1, 2},
      {"many small regions, a long lag", 1 << 12, 1, 64, 8, 9},
  };
  for (const RingRun& run : runs) {
    SCOPED_TRACE(run.name);
    std::mt19937_64 random(0x5eed);
    UploadRing ring(run.capacity);
    std::vector<Region> live;
    uint64_t done = 0;
    int refused = 0;
    for (uint64_t frame = 1; frame < 4000; ++frame) {
      // The GPU finishes frames in order, a random distance behind.
      const uint64_t lag = random() % (run.lag + 1);
      if (frame > lag && frame - lag > done) done = frame - lag;
      if (frame == 1 || random() % 4 == 0) {
        ring.retire(done);
        std::vector<Region> kept;
        for (const Region& r : live) {
          if (r.frame > done) kept.push_back(r);
        }
        live.swap(kept);
      }
      const int events = 1 + int(random() % run.max_events);
      for (int e = 0; e < events; ++e) {
        const uint64_t size = 1 + random() % run.max_size;
        uint64_t offset = 0;
        if (!ring.take(size, run.alignment, frame, &offset)) {
          ++refused;
          continue;
        }
        const Region region{offset, offset + size, frame};
        ASSERT_EQ(offset % run.alignment, 0u) << "frame " << frame;
        ASSERT_LE(region.end, run.capacity) << "frame " << frame;
        for (const Region& other : live) {
          ASSERT_FALSE(overlap(region, other))
              << "frame " << frame << " got [" << region.start << ", "
              << region.end << ") while frame " << other.frame
              << " still reads [" << other.start << ", " << other.end
              << "); done up to " << done;
        }
        live.push_back(region);
        EXPECT_TRUE(ring.in_use());
        EXPECT_EQ(ring.newest_frame(), frame);
      }
    }
    // The runs fill the ring at times, but it is mostly usable.
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, 4000);
    ring.retire(UINT64_MAX);
    EXPECT_FALSE(ring.in_use());
    uint64_t offset = 1;
    ASSERT_TRUE(ring.take(run.capacity, 1, 1, &offset));
    EXPECT_EQ(offset, 0u) << "a free ring is used from its front";
  }
}

TEST(UploadRing, RefusesWhatCannotFitAndHoldsARegionUntilItsLatestReader) {
  UploadRing ring(1024);
  uint64_t offset = 0;
  EXPECT_FALSE(ring.take(1025, 1, 1, &offset));
  EXPECT_FALSE(ring.take(8, 3, 1, &offset)) << "alignment not a power of two";
  ASSERT_TRUE(ring.take(600, 1, 5, &offset));
  // A later reader of the newest region keeps it past its own frame.
  ring.hold_newest(9);
  ring.retire(8);
  EXPECT_TRUE(ring.in_use());
  EXPECT_FALSE(ring.take(600, 1, 10, &offset));
  ring.retire(9);
  EXPECT_FALSE(ring.in_use());
  EXPECT_TRUE(ring.take(1024, 1, 10, &offset));

  // Wrapping round: the front is free up to the oldest region in use, to
  // the byte.
  UploadRing wrap(1000);
  ASSERT_TRUE(wrap.take(400, 1, 1, &offset));
  ASSERT_TRUE(wrap.take(400, 1, 2, &offset));
  EXPECT_EQ(offset, 400u);
  wrap.retire(1);
  EXPECT_FALSE(wrap.take(401, 1, 3, &offset));
  ASSERT_TRUE(wrap.take(400, 1, 3, &offset));
  EXPECT_EQ(offset, 0u);
  EXPECT_FALSE(wrap.take(1, 1, 3, &offset)) << "the ring is full";
  wrap.retire(2);
  ASSERT_TRUE(wrap.take(600, 1, 4, &offset));
  EXPECT_EQ(offset, 400u);

  EXPECT_EQ(lumo::gfx::grown_capacity(1024, 100), 2048u);
  EXPECT_EQ(lumo::gfx::grown_capacity(1024, 1000), 3000u)
      << "room for three frames of the event that did not fit";
}

}  // namespace
