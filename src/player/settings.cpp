// Per-player settings of the extensions, each off when a player opens:
// decoder threads, decode-ahead, asynchronous seeks, the alpha stream, the
// conversion of other sample formats.
#include "player/settings.h"

#include "player/async_seek.h"
#include "player/decode_ahead.h"
#include "player/picture_board.h"
#include "player/player.h"
#include "video/alpha.h"

namespace lumo {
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

}  // namespace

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

int set_decode_threads(Player& p, int threads) {
  if (threads < 1 || threads > kMaxDecodeThreads) return ERR_PLAYER_VALUE;
  p.decode_threads = threads;
  apply_to_unused_decoder(p);
  return OK;
}

// Workers that cannot be had (no thread, no memory) leave the player
// decoding in the call: the setting answers OK all the same.
int change_decode_ahead(Player& p, int frames) {
  if (frames < 0 || frames > kMaxDecodeAhead) return ERR_PLAYER_VALUE;
  // A seek in flight needs its worker to the end.
  finish_seek(p);
  set_decode_ahead(p, frames);
  audio_on_settings(p);
  refresh_board(p);
  return OK;
}

int set_async_seek(Player& p, bool enabled) {
  // Off, nothing may be left in flight.
  if (!enabled) finish_seek(p);
  p.async_seek = enabled;
  refresh_board(p);
  return OK;
}

}  // namespace lumo
