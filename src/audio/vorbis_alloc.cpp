/*
 * Puts a linked header in front of each block libvorbis asks for, so that all a decoder holds can
 * be freed in one sweep. malloc and calloc end in adopt(), which records the block in the current
 * thread's arena or, on failure, jumps to that arena's guard if one is set. realloc and free go by
 * the arena stored in the header, so they also work outside a guarded call.
 */
#include "audio/vorbis_alloc.h"

#include <cstdlib>
#include <cstring>

namespace lumo::audio {

// Each block carries its links in front, padded to keep the caller's data
// aligned as malloc's would be.
struct alignas(std::max_align_t) VorbisBlock {
  VorbisBlock* prev;
  VorbisBlock* next;
  VorbisArena* arena;
};

VorbisArena*& current_vorbis_arena() {
  thread_local VorbisArena* arena = nullptr;
  return arena;
}

namespace {

void link(VorbisBlock* b, VorbisArena* arena) {
  b->arena = arena;
  b->prev = nullptr;
  b->next = arena ? arena->blocks : nullptr;
  if (arena) {
    if (arena->blocks) arena->blocks->prev = b;
    arena->blocks = b;
  }
}

void unlink(VorbisBlock* b) {
  // A block made while no arena was current is in no list.
  if (!b->arena) return;
  if (b->prev) b->prev->next = b->next;
  if (b->next) b->next->prev = b->prev;
  if (b->arena->blocks == b) b->arena->blocks = b->next;
}

[[noreturn]] void fail(VorbisArena* arena) { std::longjmp(*arena->guard, 1); }

void* adopt(void* raw) {
  if (!raw) {
    VorbisArena* arena = current_vorbis_arena();
    if (arena && arena->guard) fail(arena);
    return nullptr;
  }
  auto* b = static_cast<VorbisBlock*>(raw);
  link(b, current_vorbis_arena());
  return b + 1;
}

}  // namespace

void VorbisArena::release_all() {
  while (blocks) {
    VorbisBlock* b = blocks;
    // The next link has to be read before the free that destroys it.
    blocks = b->next;
    std::free(b);
  }
}

}  // namespace lumo::audio

using lumo::audio::VorbisBlock;

extern "C" {

void* lumo_vorbis_malloc(size_t size) {
  // Adding the header must not wrap: with a 32-byte header, a size 31 below the maximum would ask
  // malloc for 0 bytes.
  if (size > static_cast<size_t>(-1) - sizeof(VorbisBlock))
    return lumo::audio::adopt(nullptr);
  return lumo::audio::adopt(std::malloc(sizeof(VorbisBlock) + size));
}

void* lumo_vorbis_calloc(size_t count, size_t size) {
  // The zero test keeps the division defined.
  if (size != 0 &&
      count > (static_cast<size_t>(-1) - sizeof(VorbisBlock)) / size)
    return lumo::audio::adopt(nullptr);
  void* p = lumo_vorbis_malloc(count * size);
  if (p) std::memset(p, 0, count * size);
  return p;
}

void lumo_vorbis_free(void* p) {
  if (!p) return;
  VorbisBlock* b = static_cast<VorbisBlock*>(p) - 1;
  lumo::audio::unlink(b);
  std::free(b);
}

void* lumo_vorbis_realloc(void* p, size_t size) {
  if (!p) return lumo_vorbis_malloc(size);
  if (size > static_cast<size_t>(-1) - sizeof(VorbisBlock))
    return lumo::audio::adopt(nullptr);
  VorbisBlock* b = static_cast<VorbisBlock*>(p) - 1;
  lumo::audio::VorbisArena* arena = b->arena;
  // Taken off the list first: realloc may move the block, which would leave its neighbours
  // pointing at freed memory.
  lumo::audio::unlink(b);
  void* moved = std::realloc(b, sizeof(VorbisBlock) + size);
  if (!moved) {
    lumo::audio::link(b, arena);  // still valid, still the decoder's
    return lumo::audio::adopt(nullptr);
  }
  auto* nb = static_cast<VorbisBlock*>(moved);
  lumo::audio::link(nb, arena);
  return nb + 1;
}

}  // extern "C"
