// Decoding the video track frame by frame and keeping the newest picture as
// three tight I420 planes.
#include <cmath>
#include <cstring>
#include <limits>
#include <new>

#include "player/keyframe_index.h"
#include "player/player.h"
#include "player/track_walk.h"

namespace lumo {
namespace {

// Decoding runs inside the update tick; running out of memory there must be
// an ordinary failure, never an exception escaping half-way through a tick.
bool reserve_buffer(std::vector<uint8_t>& buffer, size_t size) {
  try {
    buffer.reserve(size);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool resize_buffer(std::vector<uint8_t>& buffer, size_t size) {
  if (!reserve_buffer(buffer, size)) return false;
  buffer.resize(size);  // within the capacity: cannot throw
  return true;
}

}  // namespace

// A frame that cannot lie inside the stream is refused before allocating for
// it; one whose bytes cannot be read is consumed. Running out of memory is
// transient: the frame is taken again next time rather than lost, which would
// break the decoding of the frames after it.
bool next_packet(Player& p, DecodeSession& s, std::vector<uint8_t>& out,
                 double& out_time) {
  TrackFrame frame;
  if (!take_video_frame(p, s.cursor, frame)) return false;
  if (!frame_in_stream(p, frame)) return false;
  if (!resize_buffer(out, static_cast<size_t>(frame.len))) {
    untake_frame(s.cursor);
    return false;
  }
  if (!read_frame_bytes(p, frame, 0, frame.len, out.data())) return false;
  out_time = frame.time;
  return true;
}

bool copy_picture(Picture& p, const vpx_image_t* image) {
  if (!image || image->fmt != VPX_IMG_FMT_I420) return false;
  const uint64_t w = image->d_w;
  const uint64_t h = image->d_h;
  if (w == 0 || h == 0) return false;
  if (w > static_cast<uint64_t>(std::numeric_limits<int>::max()) ||
      h > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
    return false;
  }
  const uint64_t cw = (w + 1) / 2;
  const uint64_t ch = (h + 1) / 2;
  // Room for all three first: a picture that cannot be stored leaves the
  // previous one whole, never a Y plane without its U and V.
  if (!reserve_buffer(p.plane_y, w * h) ||
      !reserve_buffer(p.plane_u, cw * ch) ||
      !reserve_buffer(p.plane_v, cw * ch)) {
    return false;
  }
  p.plane_y.resize(w * h);
  p.plane_u.resize(cw * ch);
  p.plane_v.resize(cw * ch);
  for (uint64_t r = 0; r < h; ++r) {
    const uint8_t* row =
        image->planes[0] + static_cast<ptrdiff_t>(r) * image->stride[0];
    std::memcpy(p.plane_y.data() + r * w, row, w);
  }
  for (uint64_t r = 0; r < ch; ++r) {
    const ptrdiff_t rr = static_cast<ptrdiff_t>(r);
    std::memcpy(p.plane_u.data() + r * cw,
                image->planes[1] + rr * image->stride[1], cw);
    std::memcpy(p.plane_v.data() + r * cw,
                image->planes[2] + rr * image->stride[2], cw);
  }
  p.width = static_cast<int>(w);
  p.height = static_cast<int>(h);
  return true;
}

// libvpx can leave a context half set up after a failure: a VP8 context
// whose first keyframe ran out of memory decodes the retried keyframe into
// frame buffers it never allocated. A failed packet therefore costs the
// context; the fresh one waits for a keyframe (or a rewind).
bool reset_decoder(const Player& p, DecodeSession& s) {
  if (s.decoder_ready) vpx_codec_destroy(&s.codec);
  s.decoder_ready = false;
  std::memset(&s.codec, 0, sizeof(s.codec));
  vpx_codec_iface_t* iface = decoder_interface(p);
  if (!iface) return false;
  // vpx_codec_dec_init passes the decoder ABI version of the installed libvpx.
  if (vpx_codec_dec_init(&s.codec, iface, nullptr, 0) != VPX_CODEC_OK)
    return false;
  s.decoder_ready = true;
  return true;
}

DecodeSession::~DecodeSession() {
  if (decoder_ready) vpx_codec_destroy(&codec);
}

bool restart_session(const Player& p, DecodeSession& s, const TrackCursor& at,
                     int shown_before) {
  if (!reset_decoder(p, s)) return false;
  s.cursor = at;
  s.decoded_count = shown_before;
  s.packet.clear();
  s.packet_pending = false;
  s.packet_time = 0;
  return true;
}

bool restart(Player& p, const TrackCursor& at, int shown_before) {
  if (!restart_session(p, p.session, at, shown_before)) return false;
  Picture& pic = p.picture;
  pic.frame_time = -1.0;
  pic.frame_number = -1;
  pic.plane_y.clear();
  pic.plane_u.clear();
  pic.plane_v.clear();
  return true;
}

bool rewind(Player& p) { return restart(p, stream_start(p), 0); }

PacketResult decode_packet(DecodeSession& s, const Player& p, Picture& pic) {
  s.packets_decoded += 1;
  if (vpx_codec_decode(&s.codec, s.packet.data(),
                       static_cast<unsigned int>(s.packet.size()), nullptr,
                       0) != VPX_CODEC_OK) {
    reset_decoder(p, s);
    s.packets_failed += 1;
    return PacketResult::kFailed;
  }
  vpx_codec_iter_t iter = nullptr;
  const vpx_image_t* image = vpx_codec_get_frame(&s.codec, &iter);
  // An accepted packet without a picture is an invisible frame (a VP8
  // alt-ref): it is consumed, or playback would stop at it for good.
  if (!image) return PacketResult::kDecoded;
  bool copied = false;
  for (; image; image = vpx_codec_get_frame(&s.codec, &iter)) {
    if (copy_picture(pic, image)) {
      pic.frame_number = s.decoded_count;
      s.decoded_count += 1;
      pic.frame_time = s.packet_time;
      copied = true;
    }
  }
  if (copied) return PacketResult::kDecoded;
  s.packets_failed += 1;
  return PacketResult::kFailed;
}

bool decode_to(Player& p, double target) {
  const double limit = target + kFrameTimeTolerance;
  DecodeSession& s = p.session;
  // A decoder lost to a failure comes back through a rewind, which decodes
  // from the first frame up to the target again.
  if (p.fast_seek) {
    if (!seek_keyframe(p, limit)) return false;
  } else if ((p.picture.frame_time > limit || !s.decoder_ready) && !rewind(p)) {
    return false;
  }
  for (;;) {
    if (!s.packet_pending) {
      if (!next_packet(p, s, s.packet, s.packet_time)) break;
      s.packet_pending = true;
      if (p.fast_seek)
        learn_taken(p, p.keyframes, s.cursor, s.packet, s.packet_time);
    }
    if (s.packet_time > limit) break;
    if (decode_packet(s, p, p.picture) == PacketResult::kFailed) return false;
    s.packet.clear();
    s.packet_pending = false;
  }
  return !p.picture.plane_y.empty();
}

}  // namespace lumo
