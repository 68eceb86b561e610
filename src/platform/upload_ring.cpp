#include "platform/upload_ring.h"

#include <algorithm>

namespace lumo::gfx {
namespace {

constexpr size_t kFirstSpans = 8;

uint64_t align_up(uint64_t value, uint64_t alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

}  // namespace

uint64_t grown_capacity(uint64_t current, uint64_t needed) {
  const uint64_t doubled = current > UINT64_MAX / 2 ? UINT64_MAX : current * 2;
  const uint64_t frames =
      needed > UINT64_MAX / kRingFrames ? UINT64_MAX : needed * kRingFrames;
  return std::max(doubled, frames);
}

uint64_t UploadRing::newest_frame() const {
  if (count_ == 0) return 0;
  return spans_[(first_ + count_ - 1) % spans_.size()].frame;
}

void UploadRing::retire(uint64_t done) {
  while (count_ > 0 && spans_[first_].frame <= done) {
    first_ = (first_ + 1) % spans_.size();
    --count_;
  }
  if (count_ > 0) {
    tail_ = spans_[first_].start;
  } else {
    // An empty ring starts again at its front, the longest free run.
    head_ = tail_ = first_ = 0;
  }
}

// The free bytes are [head, capacity) and [0, tail) while the regions in
// use lie between tail and head, and [head, tail) once they wrap around.
bool UploadRing::place(uint64_t size, uint64_t alignment,
                       uint64_t* start) const {
  if (size > capacity_) return false;
  const uint64_t at = align_up(head_, alignment);
  if (count_ == 0 || head_ > tail_) {
    if (at >= head_ && at <= capacity_ - size) {
      *start = at;
      return true;
    }
    if (size <= tail_) {
      *start = 0;
      return true;
    }
    return false;
  }
  // Full when head has caught up with tail.
  if (at >= head_ && at < tail_ && size <= tail_ - at) {
    *start = at;
    return true;
  }
  return false;
}

void UploadRing::push(uint64_t frame, uint64_t start) {
  // One span per frame: a later region of the same frame (or of an earlier
  // one, which cannot be freed before it anyway) extends the newest.
  if (count_ > 0 &&
      spans_[(first_ + count_ - 1) % spans_.size()].frame >= frame)
    return;
  if (count_ == spans_.size()) {
    std::vector<Span> larger(std::max(kFirstSpans, spans_.size() * 2));
    for (size_t i = 0; i < count_; ++i) {
      larger[i] = spans_[(first_ + i) % spans_.size()];
    }
    spans_.swap(larger);
    first_ = 0;
  }
  spans_[(first_ + count_) % spans_.size()] = Span{frame, start};
  ++count_;
}

bool UploadRing::take(uint64_t size, uint64_t alignment, uint64_t frame,
                      uint64_t* offset) {
  if (size == 0) size = 1;
  if (alignment == 0 || (alignment & (alignment - 1)) != 0) return false;
  uint64_t start = 0;
  if (!place(size, alignment, &start)) return false;
  // The list grows before anything changes: out of memory, the ring is as
  // it was.
  push(frame, start);
  head_ = start + size;
  *offset = start;
  return true;
}

void UploadRing::hold_newest(uint64_t frame) {
  if (count_ == 0) return;
  Span& last = spans_[(first_ + count_ - 1) % spans_.size()];
  if (last.frame < frame) last.frame = frame;
}

}  // namespace lumo::gfx
