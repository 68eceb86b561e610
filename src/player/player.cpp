#include "player/player.h"

#include "platform/file_source.h"
#include "player/decode_ahead.h"
#include "player/sound_ahead.h"

namespace lumo {

Player::~Player() {
  // Render events may be reading the picture's buffers: they finish first.
  if (board) board_set_live(*board, false, PictureView());
  // A worker decoding ahead reads everything below: it stops first.
  detach_ahead(*this);
  detach_sound_ahead(*this);
  // The members follow in reverse declaration order: the session (and its
  // decoder) and the picture, then the stream (its segment before its
  // reader), then `source`.
}

}  // namespace lumo
