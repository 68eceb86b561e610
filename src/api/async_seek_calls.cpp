// The exported calls of asynchronous seeks.
#include "player/async_seek.h"
#include "player/player_call.h"

using namespace lumo;

extern "C" {

// Sets and reads a player's asynchronous-seek flag and tells whether a seek is still pending.
// Switching it off finishes the seek in flight before the flag drops, and the board is refreshed
// after the flag changes, so that order must stay.
LUMO_API int lumo_player_set_async_seek(int player, bool enabled) {
  return with_player(player, static_cast<int>(ERR_PLAYER_HANDLE),
                     [enabled](Player& p) {
                       // Off, nothing may be left in flight.
                       if (!enabled) finish_seek(p);
                       p.async_seek = enabled;
                       refresh_board(p);
                       return static_cast<int>(OK);
                     });
}

LUMO_API bool lumo_player_get_async_seek(int player) {
  return with_player(player, false,
                     [](const Player& p) { return p.async_seek; });
}

LUMO_API bool lumo_player_is_seeking(int player) {
  // The question itself does work: settle_seek runs on the player first, and its answer is
  // negated, so a bad handle and a settled seek both read as false.
  return with_player(player, false, [](Player& p) { return !settle_seek(p); });
}

}  // extern "C"
