// Per-player settings of the extensions, each off when a player opens: fast
// seeking, decoder threads, decode-ahead, the alpha stream, the conversion of
// other sample formats; and what the pictures say about their colours.
#include "player/async_seek.h"
#include "player/decode_ahead.h"
#include "player/picture_board.h"
#include "player/player_call.h"
#include "video/alpha.h"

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
  reset_decoder(p.stream, s);
  if (s.alpha) reset_alpha_decoder(p.stream, s);
}

constexpr int kBadHandle = ERR_PLAYER_HANDLE;

// A changed setting applies to the picture on show as well: a player that
// has been decoding decodes again up to its clock under the new setting, so
// the alpha plane (or the converted picture) is that of the same picture. A
// player that has not decoded since its last restart (opened without
// autoplay, stopped) stays without a picture.
void apply(Player& p) {
  const bool decoding = p.decode_called;
  rewind(p);
  if (decoding) decode_to(p, p.time);
}

int set_alpha(Player& p, bool enabled) {
  if (enabled && !p.stream.has_alpha) return ERR_PLAYER_NO_ALPHA;
  if (p.alpha_enabled == enabled) return OK;
  // Decoding again starts from the picture a seek in flight would show.
  finish_seek(p);
  p.alpha_enabled = enabled;
  // Off, the alpha plane goes at once, also where decoding again fails.
  if (!enabled) drop_alpha_plane(p.picture);
  apply(p);
  publish_picture(p);
  return OK;
}

int set_convert(Player& p, bool enabled) {
  if (p.convert_enabled == enabled) return OK;
  finish_seek(p);
  p.convert_enabled = enabled;
  apply(p);
  return OK;
}

}  // namespace

extern "C" {

LUMO_API int lumo_player_set_fast_seek(int player, bool enabled) {
  return with_player(player, kBadHandle, [enabled](Player& p) {
    p.fast_seek = enabled;
    return static_cast<int>(OK);
  });
}

LUMO_API bool lumo_player_get_fast_seek(int player) {
  return with_player(player, false,
                     [](const Player& p) { return p.fast_seek; });
}

LUMO_API bool lumo_player_has_alpha(int player) {
  return with_player(player, false,
                     [](const Player& p) { return p.stream.has_alpha; });
}

LUMO_API int lumo_player_set_alpha(int player, bool enabled) {
  return with_player(player, kBadHandle,
                     [enabled](Player& p) { return set_alpha(p, enabled); });
}

LUMO_API int lumo_player_set_convert(int player, bool enabled) {
  return with_player(player, kBadHandle,
                     [enabled](Player& p) { return set_convert(p, enabled); });
}

LUMO_API int lumo_player_get_color_matrix(int player) {
  return with_player(player, kBadHandle,
                     [](const Player& p) { return p.picture.color_matrix; });
}

LUMO_API bool lumo_player_get_full_range(int player) {
  return with_player(player, false,
                     [](const Player& p) { return p.picture.full_range; });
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
                       // A seek in flight needs its worker to the end.
                       finish_seek(p);
                       set_decode_ahead(p, frames);
                       audio_on_settings(p);
                       refresh_board(p);
                       return static_cast<int>(OK);
                     });
}

LUMO_API int lumo_player_get_decode_waits(int player) {
  return with_player(player, static_cast<int>(ERR_PLAYER_HANDLE),
                     [](const Player& p) { return p.decode_waits; });
}

}  // extern "C"
