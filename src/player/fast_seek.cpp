// Fast seeking: decoding goes on from a keyframe instead of from the first
// frame or from every frame in between, with the same pictures.
#include <mutex>

#include "player/decode_ahead.h"
#include "player/keyframe_index.h"
#include "player/player.h"
#include "video/alpha.h"

namespace lumo {
namespace {

// The alpha frame of the block at `at` is a keyframe too, so that both
// decoders can start afresh there.
bool alpha_keyframe_at(Stream& st, const TrackCursor& at) {
  TrackCursor c = at;
  TrackFrame frame;
  if (!take_video_frame(st, c, frame) || c.frame_index != 1) return false;
  AdditionCursor additions;
  std::vector<uint8_t> alpha;
  return read_alpha_addition(st.reader, *c.cluster, *c.block_entry, additions,
                             alpha) == Addition::kFound &&
         is_keyframe(st, alpha);
}

}  // namespace

const Keyframe* alpha_restart_point(Stream& stream, const KeyframeIndex& index,
                                    const Keyframe* k) {
  if (!k) return nullptr;
  const Keyframe* first = index.keyframes.data();
  for (const Keyframe* at = k;; --at) {
    if (alpha_keyframe_at(stream, at->at)) return at;
    if (at == first) return nullptr;
  }
}

bool seek_keyframe(Player& p, double limit) {
  Keyframe k{};
  bool found = false;
  {
    std::lock_guard<std::mutex> demux(p.stream.demux_lock);
    learn_until(p, p.keyframes, limit);
    const Keyframe* at = restart_point(p.keyframes, limit);
    // With alpha, a restart point must be a keyframe of both streams.
    if (p.alpha_enabled && p.stream.has_alpha)
      at = alpha_restart_point(p.stream, p.keyframes, at);
    if (at) {
      k = *at;
      found = true;
    }
  }
  // Where decoding would start again from the first frame, a keyframe at or
  // before the limit gives the same pictures.
  const bool lost = decoder_lost(p);
  if (p.picture.frame_time > limit || lost)
    return found ? restart(p, k.at, k.shown_before) : rewind(p);
  // Going on: every frame up to the keyframe would be decoded, and none of
  // them matters once it is. One a worker has taken already is decoded or
  // being decoded: going on is as quick.
  if (found && k.at.taken > next_to_decode(p) && k.at.taken >= frames_taken(p))
    return restart(p, k.at, k.shown_before);
  return true;
}

}  // namespace lumo
