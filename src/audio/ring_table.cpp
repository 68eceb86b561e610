#include "audio/ring_table.h"

#include <mutex>
#include <new>

#include "audio/audio_ring.h"
#include "lumo.h"

namespace lumo::audio {
namespace {

struct Entry {
  std::mutex lock;
  const void* owner = nullptr;
  std::shared_ptr<AudioRing> ring;
};

// Never destroyed: the audio thread may still read while the library is
// unloaded, and the players released by the context's own destruction come
// here after any ordinary static would be gone. Static storage, so that
// making it allocates nothing.
Entry* entries() {
  alignas(
      Entry) static unsigned char storage[sizeof(Entry) * LUMO_MAX_TABLE_SIZE];
  static Entry* const table = [] {
    Entry* first = reinterpret_cast<Entry*>(storage);
    for (int i = 0; i < LUMO_MAX_TABLE_SIZE; ++i) new (first + i) Entry();
    return first;
  }();
  return table;
}

Entry* entry(int slot) {
  if (slot < 0 || slot >= LUMO_MAX_TABLE_SIZE) return nullptr;
  return &entries()[slot];
}

}  // namespace

void table_player_opened(int slot, const void* owner) {
  Entry* e = entry(slot);
  if (!e) return;
  std::lock_guard<std::mutex> guard(e->lock);
  e->owner = owner;
  e->ring.reset();
}

void table_player_closed(int slot, const void* owner) {
  Entry* e = entry(slot);
  if (!e) return;
  std::shared_ptr<AudioRing> released;
  {
    std::lock_guard<std::mutex> guard(e->lock);
    if (e->owner != owner) return;
    e->owner = nullptr;
    released.swap(e->ring);
  }
}

void table_set_ring(int slot, const void* owner,
                    std::shared_ptr<AudioRing> ring) {
  Entry* e = entry(slot);
  if (!e) return;
  std::lock_guard<std::mutex> guard(e->lock);
  if (e->owner != owner) return;
  // The old ring, if any, is released by the caller's thread once `ring`
  // goes out of scope, never by the audio thread.
  e->ring.swap(ring);
}

void table_jump(int slot, AudioRing& ring, double time, double speed) {
  Entry* e = entry(slot);
  if (!e) {
    ring.jump(time, speed);
    return;
  }
  // Whether or not the ring is the one published here, no read of it is
  // under way while the slot's lock is held.
  std::lock_guard<std::mutex> guard(e->lock);
  ring.jump(time, speed);
}

ReadStatus table_read(int slot, float* out, int frames, int* real_frames) {
  Entry* e = entry(slot);
  if (!e) return ReadStatus::kNoPlayer;
  std::lock_guard<std::mutex> guard(e->lock);
  if (!e->owner) return ReadStatus::kNoPlayer;
  if (!e->ring) return ReadStatus::kNoRing;
  *real_frames = e->ring->read(out, frames);
  return ReadStatus::kRead;
}

}  // namespace lumo::audio
