#include "player/player.h"

#include "source/file_source.h"

namespace lumo {

Player::~Player() {
  if (decoder_ready) vpx_codec_destroy(&codec);
  // The segment reads through `reader`, so it must go first. The buffers, the
  // reader and then `source` follow as members, in reverse declaration order.
  delete segment;
  segment = nullptr;
}

}  // namespace lumo
