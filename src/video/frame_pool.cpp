/*
 * Lends counted memory blocks to libvpx and to the code that stores pictures, and reuses a block
 * once its count is back at zero. take_frame_buffer picks, grows or adds a block under the pool's
 * lock and sets its count to one; hold_frame and drop_frame then change the count without the
 * lock, and FrameRef pairs them by lifetime. In checking mode a finished picture is sealed with a
 * digest and a block is overwritten when its last hold goes; mismatches found at later steps add
 * to one process-wide counter.
 */
#include "video/frame_pool.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "vpx/vpx_frame_buffer.h"

namespace lumo {
namespace {

std::atomic<bool> g_checking{false};
std::atomic<long> g_violations{0};

void violation() { g_violations.fetch_add(1, std::memory_order_relaxed); }

// Not a cryptographic digest: any write into the planes changes it.
uint64_t digest_of(const FrameBuffer& b, const SealedPlanes& planes) {
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (int i = 0; i < planes.count; ++i) {
    const uint8_t* row = b.data + planes.offset[i];
    // Only the visible width of each row counts, so bytes in the stride padding may change freely.
    // A width of 20 is read as words at 0 and 8, then bytes 16 to 19.
    for (int r = 0; r < planes.height[i]; ++r, row += planes.stride[i]) {
      const int w = planes.width[i];
      int x = 0;
      for (; x + 8 <= w; x += 8) {
        uint64_t v;
        std::memcpy(&v, row + x, 8);
        h = (h ^ v) * 0x100000001B3ull;
        // Multiplying carries a difference only towards the high bits; the shift brings it back
        // down.
        h ^= h >> 29;
      }
      for (; x < w; ++x) h = (h ^ row[x]) * 0x100000001B3ull;
    }
  }
  return h;
}

bool planes_fit(const FrameBuffer& b, const SealedPlanes& p) {
  for (int i = 0; i < p.count; ++i) {
    if (p.width[i] < 0 || p.height[i] < 0 || p.stride[i] < p.width[i])
      return false;
    // An empty plane has no last row: height - 1 would turn into a huge size_t below.
    if (p.height[i] == 0) continue;
    // The last row needs its width, not a full stride: offset 0, stride 64, width 50 and height 10
    // end at 64 * 9 + 50 = 626.
    const size_t end = p.offset[i] +
                       size_t(p.stride[i]) * size_t(p.height[i] - 1) +
                       size_t(p.width[i]);
    if (end > b.size) return false;
  }
  return true;
}

void verify_seal(const FrameBuffer& b) {
  if (!b.sealed.load(std::memory_order_acquire)) return;
  if (digest_of(b, b.planes) != b.digest) violation();
}

bool still_filled(const FrameBuffer& b) {
  for (size_t i = 0; i < b.size; ++i) {
    if (b.data[i] != kFreeByte) return false;
  }
  return true;
}

// The last hold goes: the sole holder fills the buffer before anyone can be
// handed it, so that a reader left behind reads the fill, and a writer left
// behind is found at the next hand-out.
void release_checked(FrameBuffer& b) {
  verify_seal(b);
  b.sealed.store(false, std::memory_order_relaxed);
  std::memset(b.data, kFreeByte, b.size);
  b.filled = true;
}

void drop_checked(FrameBuffer& b) {
  verify_seal(b);
  // The count is not lowered up front: at one, the fill has to finish while the hold still keeps
  // free_buffer away from the buffer.
  int h = b.holds.load(std::memory_order_acquire);
  for (;;) {
    if (h <= 0) {
      violation();  // a hold let go of twice
      return;
    }
    if (h == 1) {
      // Nobody else holds it, so nobody can take a hold meanwhile.
      release_checked(b);
      b.holds.store(0, std::memory_order_release);
      return;
    }
    // A failed exchange reloads h, so of two holders letting go at 2, the later one comes round
    // again with 1 and does the fill.
    if (b.holds.compare_exchange_weak(h, h - 1, std::memory_order_acq_rel,
                                      std::memory_order_acquire))
      return;
  }
}

// The smallest free buffer that is large enough; else the largest free one,
// to be grown; else none.
FrameBuffer* free_buffer(FramePool& pool, size_t size, bool& fits) {
  FrameBuffer* best = nullptr;
  FrameBuffer* largest = nullptr;
  for (const auto& b : pool.buffers) {
    if (b->holds.load(std::memory_order_acquire) != 0) continue;
    // With 80, 120 and 200 bytes free, a request for 100 gets 120; a request for 300 gets 200 with
    // fits false.
    if (b->size >= size && (!best || b->size < best->size)) best = b.get();
    if (!largest || b->size > largest->size) largest = b.get();
  }
  fits = best != nullptr;
  return best ? best : largest;
}

bool allocate(FrameBuffer& b, size_t size) {
  // Allocated before the old block is freed, so that a failure leaves the buffer usable at its old
  // size.
  auto* fresh = static_cast<uint8_t*>(std::calloc(size, 1));
  if (!fresh) return false;
  std::free(b.data);
  b.data = fresh;
  b.size = size;
  b.filled = false;
  b.sealed.store(false, std::memory_order_relaxed);
  return true;
}

FrameBuffer* new_buffer(FramePool& pool, size_t size) {
  try {
    // Room in the list comes first: a push_back that threw after allocate would leak the data,
    // which FrameBuffer does not free itself.
    pool.buffers.reserve(pool.buffers.size() + 1);
    auto b = std::make_unique<FrameBuffer>();
    b->pool = &pool;
    if (!allocate(*b, size)) return nullptr;
    pool.buffers.push_back(std::move(b));
    return pool.buffers.back().get();
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

int vpx_get(void* priv, size_t min_size, vpx_codec_frame_buffer_t* fb) {
  FrameBuffer* b = take_frame_buffer(*static_cast<FramePool*>(priv), min_size);
  if (!b) return -1;
  fb->data = b->data;
  fb->size = b->size;
  fb->priv = b;
  return 0;
}

int vpx_release(void*, vpx_codec_frame_buffer_t* fb) {
  drop_frame(static_cast<FrameBuffer*>(fb->priv));
  return 0;
}

}  // namespace

FramePool::~FramePool() {
  for (const auto& b : buffers) {
    if (b->holds.load(std::memory_order_acquire) != 0) violation();
    std::free(b->data);
  }
}

std::shared_ptr<FramePool> make_frame_pool() {
  try {
    auto pool = std::make_shared<FramePool>();
    pool->checking = g_checking.load(std::memory_order_relaxed);
    return pool;
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
}

FrameBuffer* take_frame_buffer(FramePool& pool, size_t size) {
  // calloc may return null for zero bytes, which would pass for running out of memory.
  if (size == 0) size = 1;
  // Held until the count is one; otherwise two threads could pick the same free buffer.
  std::lock_guard<std::mutex> guard(pool.lock);
  bool fits = false;
  FrameBuffer* b = free_buffer(pool, size, fits);
  // Tested before allocate, which discards the old bytes and clears the flag.
  if (b && pool.checking && b->filled && !still_filled(*b)) violation();
  if (b && !fits && !allocate(*b, size)) return nullptr;
  if (!b) b = new_buffer(pool, size);
  if (!b) return nullptr;
  b->filled = false;
  b->holds.store(1, std::memory_order_relaxed);
  return b;
}

void hold_frame(FrameBuffer* b) {
  // Relaxed is enough because the caller relies on a hold that already exists, so the count cannot
  // reach zero meanwhile.
  if (b) b->holds.fetch_add(1, std::memory_order_relaxed);
}

void drop_frame(FrameBuffer* b) {
  if (!b) return;
  if (b->pool->checking) return drop_checked(*b);
  b->holds.fetch_sub(1, std::memory_order_acq_rel);
}

bool sole_holder(const FrameBuffer& b) {
  return b.holds.load(std::memory_order_acquire) == 1;
}

void seal_frame(FrameBuffer& b, const SealedPlanes& planes) {
  if (!b.pool->checking) return;
  if (!planes_fit(b, planes)) {
    violation();
    return;
  }
  if (b.sealed.load(std::memory_order_acquire)) {
    // A frame shown again (VP9's show_existing_frame): already complete.
    verify_seal(b);
    return;
  }
  b.planes = planes;
  b.digest = digest_of(b, planes);
  // Stored last, with release, so that whoever sees the seal also sees the planes and digest it
  // stands for.
  b.sealed.store(true, std::memory_order_release);
}

void unseal_frame(FrameBuffer& b) {
  if (!b.pool->checking) return;
  verify_seal(b);
  b.sealed.store(false, std::memory_order_relaxed);
}

int frame_pool_count(FramePool& pool) {
  std::lock_guard<std::mutex> guard(pool.lock);
  return static_cast<int>(pool.buffers.size());
}

// Leaves the count alone; sharing a buffer fresh from take_frame_buffer instead would leave one
// hold that nobody lets go.
FrameRef FrameRef::adopt(FrameBuffer* buffer) {
  FrameRef r;
  r.buffer_ = buffer;
  return r;
}

FrameRef FrameRef::share(FrameBuffer* buffer) {
  hold_frame(buffer);
  return adopt(buffer);
}

FrameRef::FrameRef(const FrameRef& other) : buffer_(other.buffer_) {
  hold_frame(buffer_);
}

FrameRef::FrameRef(FrameRef&& other) noexcept : buffer_(other.buffer_) {
  other.buffer_ = nullptr;
}

FrameRef& FrameRef::operator=(const FrameRef& other) {
  if (this != &other) {
    hold_frame(other.buffer_);
    drop_frame(buffer_);
    buffer_ = other.buffer_;
  }
  return *this;
}

FrameRef& FrameRef::operator=(FrameRef&& other) noexcept {
  if (this != &other) {
    drop_frame(buffer_);
    buffer_ = other.buffer_;
    other.buffer_ = nullptr;
  }
  return *this;
}

FrameRef::~FrameRef() { drop_frame(buffer_); }

void FrameRef::reset() {
  drop_frame(buffer_);
  buffer_ = nullptr;
}

bool use_frame_pool(vpx_codec_ctx_t& codec, FramePool& pool) {
  // The decoder keeps the pool's address for its callbacks, so the pool must outlive the decoder.
  return vpx_codec_set_frame_buffer_functions(&codec, vpx_get, vpx_release,
                                              &pool) == VPX_CODEC_OK;
}

FrameBuffer* image_frame(const vpx_image_t& image, const FramePool* pool) {
  auto* b = static_cast<FrameBuffer*>(image.fb_priv);
  return b && b->pool == pool ? b : nullptr;
}

void set_frame_pool_checking(bool on) {
  g_checking.store(on, std::memory_order_relaxed);
}

long frame_pool_violations() {
  return g_violations.load(std::memory_order_relaxed);
}

}  // namespace lumo
