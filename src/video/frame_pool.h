// A player's frame buffers: the memory its pictures live in when they are
// handed on without a copy. libvpx's VP9 decoders decode into them (its
// external frame buffers); a picture that has to be copied (VP8's decoder
// keeps its own buffers; a converted picture; an alpha plane of VP8) is
// copied into one. Every holder counts a hold: a decoder that keeps the
// frame as a reference, a picture, a published view, a render event that
// uploads it. A buffer is handed out again, and so written, only once
// nobody holds it.
#ifndef LUMO_VIDEO_FRAME_POOL_H
#define LUMO_VIDEO_FRAME_POOL_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "vpx/vpx_decoder.h"

namespace lumo {

struct FramePool;

// Where the planes of a picture lie in its buffer, for the checking mode.
struct SealedPlanes {
  int count = 0;
  size_t offset[3] = {};
  int stride[3] = {};
  int width[3] = {};
  int height[3] = {};
};

struct FrameBuffer {
  std::atomic<int> holds{0};
  uint8_t* data = nullptr;
  size_t size = 0;
  FramePool* pool = nullptr;
  // Checking mode only. A buffer whose picture is complete is sealed with a
  // digest of its planes, verified whenever a holder lets go; one that
  // nobody holds is filled with kFreeByte, verified when handed out again.
  std::atomic<bool> sealed{false};
  uint64_t digest = 0;
  SealedPlanes planes;
  bool filled = false;
};

struct FramePool {
  std::mutex lock;  // the list and the hand-out; never held while decoding
  std::vector<std::unique_ptr<FrameBuffer>> buffers;  // under `lock`
  bool checking = false;  // fixed when the pool is made
  ~FramePool();
};

// The byte a released buffer is filled with in checking mode.
inline constexpr uint8_t kFreeByte = 0xA5;

// A new pool, in checking mode when that is switched on; null when memory
// runs out.
std::shared_ptr<FramePool> make_frame_pool();

// A buffer of at least `size` bytes that nobody holds, with one hold for the
// caller; null when memory runs out. A buffer allocated (or grown) for it is
// zeroed, as libvpx's own frame buffers are.
FrameBuffer* take_frame_buffer(FramePool& pool, size_t size);

void hold_frame(FrameBuffer* buffer);
void drop_frame(FrameBuffer* buffer);

// Only the caller holds the buffer: it may write into it.
bool sole_holder(const FrameBuffer& buffer);

// The picture in the buffer is complete (checking mode: its planes are
// sealed with a digest; a buffer sealed already is verified instead).
void seal_frame(FrameBuffer& buffer, const SealedPlanes& planes);
// About to be written by its sole holder: no digest holds any more.
void unseal_frame(FrameBuffer& buffer);

// Buffers in the pool.
int frame_pool_count(FramePool& pool);

// A counted hold on a buffer, let go of when the reference goes.
class FrameRef {
 public:
  FrameRef() = default;
  // Adopts a hold the caller has (take_frame_buffer's).
  static FrameRef adopt(FrameBuffer* buffer);
  // Takes a hold of its own.
  static FrameRef share(FrameBuffer* buffer);
  FrameRef(const FrameRef& other);
  FrameRef(FrameRef&& other) noexcept;
  FrameRef& operator=(const FrameRef& other);
  FrameRef& operator=(FrameRef&& other) noexcept;
  ~FrameRef();
  void reset();
  FrameBuffer* get() const { return buffer_; }
  explicit operator bool() const { return buffer_ != nullptr; }

 private:
  FrameBuffer* buffer_ = nullptr;
};

// libvpx's VP9 decoder decodes into the pool's buffers from its first
// frame on. False (the decoder keeps its own buffers) for a codec without
// external frame buffers (VP8), or one that has decoded already.
bool use_frame_pool(vpx_codec_ctx_t& codec, FramePool& pool);

// The buffer a decoded image lies in, when it is one of the pool's.
FrameBuffer* image_frame(const vpx_image_t& image, const FramePool* pool);

// ---- the checking mode, for the tests ---------------------------------------

// Pools made from now on check their buffers (or stop checking).
void set_frame_pool_checking(bool on);
// Writes into a buffer that a holder still counted on, writes into a buffer
// nobody held, and holds never let go when a pool went, since the process
// started.
long frame_pool_violations();

}  // namespace lumo

#endif
