// Fast seeking: decoding goes on from a keyframe instead of from the first
// frame or from every frame in between, with the same pictures.
#include "player/keyframe_index.h"
#include "player/player.h"

namespace lumo {
namespace {

// The frame decoding would take next: the pending one, or the one after.
int64_t next_to_decode(const DecodeSession& s) {
  return s.cursor.taken - (s.packet_pending ? 1 : 0);
}

}  // namespace

bool seek_keyframe(Player& p, double limit) {
  learn_until(p, p.keyframes, limit);
  const Keyframe* k = restart_point(p.keyframes, limit);
  // Where decoding would start again from the first frame, a keyframe at or
  // before the limit gives the same pictures.
  if (p.picture.frame_time > limit || !p.session.decoder_ready)
    return k ? restart(p, k->at, k->shown_before) : rewind(p);
  // Going on: every frame up to the keyframe would be decoded, and none of
  // them matters once it is.
  if (k && k->at.taken > next_to_decode(p.session))
    return restart(p, k->at, k->shown_before);
  return true;
}

}  // namespace lumo
