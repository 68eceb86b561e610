// The bookkeeping of a staging buffer that render events fill in order, for
// the graphics APIs where the GPU copies out of it later (Vulkan, Direct3D
// 12). Regions are handed out front to back, wrapping around, each tagged
// with the frame that reads it; a region is free again only once that frame
// has finished on the GPU. Nothing here waits: a ring without room says so,
// and its owner moves to a larger one.
#ifndef LUMO_PLATFORM_UPLOAD_RING_H
#define LUMO_PLATFORM_UPLOAD_RING_H

#include <cstddef>
#include <cstdint>
#include <vector>

namespace lumo::gfx {

// Frames an engine typically has in flight: a new ring holds this many
// events' worth.
inline constexpr uint64_t kRingFrames = 3;

// The capacity of the ring that replaces one of `current` bytes which had
// no room for `needed`.
uint64_t grown_capacity(uint64_t current, uint64_t needed);

class UploadRing {
 public:
  UploadRing() = default;
  explicit UploadRing(uint64_t capacity) : capacity_(capacity) {}

  uint64_t capacity() const { return capacity_; }
  // Some region is still tagged with a frame not known to be finished.
  bool in_use() const { return count_ > 0; }
  // The latest frame any region in use is tagged with (0 when none).
  uint64_t newest_frame() const;

  // Every region of the frames up to `done` is free again. Regions are
  // freed in the order they were taken, so one of a later frame taken
  // earlier keeps the ones after it.
  void retire(uint64_t done);
  // A region of `size` bytes whose offset is a multiple of `alignment` (a
  // power of two), read by `frame`; false when the ring has no room.
  // Allocates only when more frames are in flight than ever before.
  bool take(uint64_t size, uint64_t alignment, uint64_t frame,
            uint64_t* offset);
  // The newest region turns out to be read until `frame`: it is kept
  // until then, if that is later than its tag.
  void hold_newest(uint64_t frame);

 private:
  // The regions of one frame: from `start` up to where the next span
  // starts (or to head, for the newest).
  struct Span {
    uint64_t frame = 0;
    uint64_t start = 0;
  };

  bool place(uint64_t size, uint64_t alignment, uint64_t* start) const;
  void push(uint64_t frame, uint64_t start);

  uint64_t capacity_ = 0;
  uint64_t head_ = 0;  // where the next region may start
  uint64_t tail_ = 0;  // where the oldest region in use starts
  // The regions in use, oldest first, as a circular list; one per frame.
  std::vector<Span> spans_;
  size_t first_ = 0;
  size_t count_ = 0;
};

}  // namespace lumo::gfx

#endif
