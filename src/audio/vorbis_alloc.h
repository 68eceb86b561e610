// libvorbis's allocator (its malloc, calloc, realloc and free are renamed to
// lumo_vorbis_* when it is built). libvorbis does not check what they
// return, so a failed allocation never returns to it: it jumps back to the
// guard of the decoder call in progress, and the decoder's blocks, all
// recorded in its arena, are released with it.
#ifndef LUMO_AUDIO_VORBIS_ALLOC_H
#define LUMO_AUDIO_VORBIS_ALLOC_H

#include <csetjmp>
#include <cstddef>

namespace lumo::audio {

struct VorbisBlock;

// Every block allocated for one decoder.
struct VorbisArena {
  VorbisBlock* blocks = nullptr;
  std::jmp_buf* guard = nullptr;

  VorbisArena() = default;
  VorbisArena(const VorbisArena&) = delete;
  VorbisArena& operator=(const VorbisArena&) = delete;
  ~VorbisArena() { release_all(); }
  // Frees every block, for a decoder abandoned after a failed allocation.
  void release_all();
};

// The arena the current thread's libvorbis calls allocate in.
VorbisArena*& current_vorbis_arena();

// Runs `call` (libvorbis calls only: C frames, no destructors) with
// allocations going to `arena`; false when one of them failed, which leaves
// the decoder unusable.
template <typename Call>
bool vorbis_guarded(VorbisArena& arena, Call&& call) {
  std::jmp_buf env;
  VorbisArena* const outer = current_vorbis_arena();
  arena.guard = &env;
  current_vorbis_arena() = &arena;
  if (setjmp(env) != 0) {
    current_vorbis_arena() = outer;
    arena.guard = nullptr;
    return false;
  }
  call();
  current_vorbis_arena() = outer;
  arena.guard = nullptr;
  return true;
}

}  // namespace lumo::audio

// The allocator libvorbis is built to call.
extern "C" {
void* lumo_vorbis_malloc(size_t size);
void* lumo_vorbis_calloc(size_t count, size_t size);
void* lumo_vorbis_realloc(void* block, size_t size);
void lumo_vorbis_free(void* block);
}

#endif
