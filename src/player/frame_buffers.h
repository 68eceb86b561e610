// Frame buffers for a player's pictures (video/frame_pool.h): libvpx's VP9
// decoders decode into a pool of the player's, and the newest picture is
// the decoder's own frame, held and uploaded with its stride, never copied
// into tight planes. Switched on for good by the first call that switches
// decode-ahead on; the pictures, queries and uploads stay exactly those of
// the tight planes.
#ifndef LUMO_PLAYER_FRAME_BUFFERS_H
#define LUMO_PLAYER_FRAME_BUFFERS_H

#include "player/player.h"

namespace lumo {

// The player's pictures go into frame buffers from now on; the picture it
// holds moves into one. A session that has taken no frame yet gets
// decoders that decode into the pool at once; one that has goes on with
// its decoder, whose pictures are copied, until its next restart. False,
// with nothing changed, when memory runs out.
bool use_frame_buffers(Player& player);

// Buffers in the player's pool; 0 without frame buffers.
int frame_buffer_count(const Player& player);

}  // namespace lumo

#endif
