// Per-player settings of the extensions; each is off when a player opens.
#include "ahead/decode_ahead.h"
#include "player/player_call.h"

using namespace lumo;

namespace {

// A player that has taken no frame yet gets a decoder with the new thread
// count at once rather than at its first restart: nothing depends on the
// one it has.
void apply_to_unused_decoder(Player& p) {
  DecodeSession& s = p.session;
  if (ahead_in_use(p) || s.cursor.taken != 0 || !s.decoder_ready ||
      s.threads == p.decode_threads) {
    return;
  }
  s.threads = p.decode_threads;
  reset_decoder(p, s);
}

}  // namespace

extern "C" {

LUMO_API int lumo_player_set_fast_seek(int player, bool enabled) {
  return with_player(player, static_cast<int>(ERR_PLAYER_HANDLE),
                     [enabled](Player& p) {
                       p.fast_seek = enabled;
                       return static_cast<int>(OK);
                     });
}

LUMO_API bool lumo_player_get_fast_seek(int player) {
  return with_player(player, false,
                     [](const Player& p) { return p.fast_seek; });
}

LUMO_API int lumo_player_set_decode_threads(int player, int threads) {
  return with_player(player, static_cast<int>(ERR_PLAYER_HANDLE),
                     [threads](Player& p) {
                       if (threads < 1 || threads > 16)
                         return static_cast<int>(ERR_PLAYER_VALUE);
                       p.decode_threads = threads;
                       apply_to_unused_decoder(p);
                       return static_cast<int>(OK);
                     });
}

// Workers that cannot be had (no thread, no memory) leave the player
// decoding in the call: the setting answers OK all the same.
LUMO_API int lumo_player_set_decode_ahead(int player, int frames) {
  return with_player(player, static_cast<int>(ERR_PLAYER_HANDLE),
                     [frames](Player& p) {
                       if (frames < 0 || frames > kMaxDecodeAhead)
                         return static_cast<int>(ERR_PLAYER_VALUE);
                       set_decode_ahead(p, frames);
                       return static_cast<int>(OK);
                     });
}

LUMO_API int lumo_player_get_decode_waits(int player) {
  return with_player(player, static_cast<int>(ERR_PLAYER_HANDLE),
                     [](const Player& p) { return p.decode_waits; });
}

}  // extern "C"
