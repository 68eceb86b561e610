// Where the audio thread finds a player's ring without the context lock: one
// entry per player slot, each behind a lock of its own that is held only to
// publish, withdraw or read one ring, never while anything decodes.
#ifndef LUMO_AUDIO_RING_TABLE_H
#define LUMO_AUDIO_RING_TABLE_H

#include <memory>

namespace lumo::audio {

struct AudioRing;

// Marks slot `slot` as holding a player (`owner` identifies it) with no ring.
void table_player_opened(int slot, const void* owner);
// Clears the slot if `owner` still holds it.
void table_player_closed(int slot, const void* owner);
// Publishes (or, with null, withdraws) the ring of the player in the slot.
void table_set_ring(int slot, const void* owner,
                    std::shared_ptr<AudioRing> ring);

// Runs ring.jump(time, speed) under the slot's lock, where no read of the
// ring is under way.
void table_jump(int slot, AudioRing& ring, double time, double speed);

enum class ReadStatus { kRead, kNoPlayer, kNoRing };
// Reads from the ring of the player in `slot`, under the slot's own lock.
ReadStatus table_read(int slot, float* out, int frames, int* real_frames);

}  // namespace lumo::audio

#endif
