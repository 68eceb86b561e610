// The exported call of the frame buffers.
#include "api/call.h"
#include "player/frame_buffers.h"

using namespace lumo;

extern "C" {

LUMO_API int lumo_player_debug_get_frame_buffer_count(int player) {
  return with_player(player, static_cast<int>(ERR_PLAYER_HANDLE),
                     [](const Player& p) { return frame_buffer_count(p); });
}

}  // extern "C"
