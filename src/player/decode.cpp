// A player's decoding up to its clock: in the call, or through the workers
// decoding ahead, restarting where a seek or the clock needs it.
#include <mutex>

#include "player/decode_ahead.h"
#include "player/keyframe_index.h"
#include "player/player.h"
#include "webm/track_walk.h"

namespace lumo {

void take_settings(const Player& p, DecodeSession& s) {
  s.threads = p.decode_threads;
  s.alpha = p.alpha_enabled && p.stream.has_alpha;
  s.convert = p.convert_enabled;
  s.pooled = p.frames != nullptr;
  s.pool = p.frames.get();
}

bool restart_in_call(Player& p, const TrackCursor& at, int shown_before) {
  take_settings(p, p.session);
  if (!restart_session(p.stream, p.session, at, shown_before)) return false;
  clear_picture(p.picture);
  publish_picture(p);
  return true;
}

bool restart(Player& p, const TrackCursor& at, int shown_before) {
  p.decode_called = false;
  if (p.ahead) return ahead_restart(p, at, shown_before);
  return restart_in_call(p, at, shown_before);
}

bool rewind(Player& p) { return restart(p, stream_start(p.stream), 0); }

namespace {

bool decode_packets_in_call(Player& p, double limit) {
  DecodeSession& s = p.session;
  bool writing = false;
  for (;;) {
    if (!s.packet_pending) {
      std::lock_guard<std::mutex> demux(p.stream.demux_lock);
      if (fetch_packet(p.stream, s) != Fetch::kFrame) break;
      if (p.fast_seek)
        learn_taken(p, p.keyframes, s.cursor, s.packet, s.packet_time);
    }
    if (s.packet_time > limit) break;
    // Tight planes are decoded into in place: render events reading them
    // without the library's lock let go of them first. Frame buffers are
    // written only once nobody holds them.
    if (!writing && !s.pooled) before_writing_picture(p);
    writing = true;
    if (decode_packet(s, p.stream, p.picture) == PacketResult::kFailed)
      return false;
    s.packet.clear();
    s.packet_pending = false;
  }
  return has_planes(p.picture);
}

}  // namespace

bool decode_in_call(Player& p, double limit) {
  const bool shown = decode_packets_in_call(p, limit);
  publish_picture(p);
  return shown;
}

bool decoder_lost(Player& p) {
  return !ahead_in_use(p) && !p.session.decoder_ready;
}

bool decode_to(Player& p, double target) {
  const double limit = target + kFrameTimeTolerance;
  // A decoder lost to a failure comes back through a rewind, which decodes
  // from the first frame up to the target again.
  const bool lost = decoder_lost(p);
  if (p.fast_seek) {
    if (!seek_keyframe(p, limit)) return false;
  } else if ((p.picture.frame_time > limit || lost) && !rewind(p)) {
    return false;
  }
  p.decode_called = true;
  if (ahead_in_use(p)) return ahead_decode_to(p, limit);
  return decode_in_call(p, limit);
}

}  // namespace lumo
