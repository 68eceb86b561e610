// Asynchronous seeks: with them switched on and decode-ahead on, a seek
// (lumo_player_time, lumo_player_normalize_time, lumo_player_stop, a play
// from the end) records its target and returns; the player's worker decodes
// up to it, and a later call takes the target's picture. Until then the
// player keeps its old picture (and renderers keep uploading it) while its
// clock stands at the target: a playing player's clock waits there. Once
// taken, the player is what the seek in the call would have made it.
#ifndef LUMO_PLAYER_ASYNC_SEEK_H
#define LUMO_PLAYER_ASYNC_SEEK_H

#include "player/player.h"

namespace lumo {

// A seek is in flight: recorded, its picture not taken yet. While this is
// true the player's clock does not run (the update tick leaves it at the
// target), so that what follows the clock starts from the target when the
// target's picture shows. Read under the library's lock.
inline bool seek_in_flight(const Player& player) { return player.seek_pending; }

// Seeks are asynchronous for this player: switched on, with decode-ahead.
bool async_seeks(const Player& player);

enum class SeekKind {
  kSeek,  // to the clock: decode up to it, as decode_to would
  kStop,  // back to the first frame, with no picture
};
// Records a seek to the player's clock (kSeek) or back to the first frame
// (kStop) for the worker, superseding one in flight. False when the worker
// cannot take it (none, or it handed decoding back to the calls after a
// failure): the caller then seeks in the call.
bool request_seek(Player& player, SeekKind kind);

// Takes the seek in flight if the worker is done with it; true when none is
// in flight afterwards. Never waits for decoding.
bool settle_seek(Player& player);
// Waits for the seek in flight, if any, and takes it: for the calls that
// change what decoding does.
void finish_seek(Player& player);

// Render events read the player's published picture while its seeks are
// asynchronous, and take the library's lock otherwise: after a change of
// either setting.
void refresh_board(Player& player);

}  // namespace lumo

#endif
