// Decoding the video track frame by frame and keeping the newest picture as
// three tight I420 planes.
#include <cmath>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "core/buffer.h"
#include "video/convert.h"
#include "vpx/vp8dx.h"

#include "player/decode_ahead.h"
#include "player/keyframe_index.h"
#include "player/player.h"
#include "webm/track_walk.h"

namespace lumo {

// A frame that cannot lie inside the stream is refused before allocating for
// it; one whose bytes cannot be read is consumed. Running out of memory is
// transient: the frame is taken again next time rather than lost, which would
// break the decoding of the frames after it. With alpha, a block's alpha
// frame goes with its first frame.
Fetch fetch_packet(Player& p, DecodeSession& s) {
  TrackFrame frame;
  if (!take_video_frame(p, s.cursor, frame)) return Fetch::kEnd;
  if (!frame_in_stream(p, frame)) return Fetch::kLost;
  if (!resize_buffer(s.packet, static_cast<size_t>(frame.len))) {
    untake_frame(s.cursor);
    return Fetch::kNoMemory;
  }
  if (!read_frame_bytes(p, frame, 0, frame.len, s.packet.data()))
    return Fetch::kLost;
  const Addition alpha = s.alpha && s.cursor.frame_index == 1
                             ? read_alpha_addition(p.reader, *s.cursor.cluster,
                                                   *s.cursor.block_entry,
                                                   s.additions, s.alpha_packet)
                             : Addition::kNone;
  if (alpha == Addition::kNoMemory) {
    untake_frame(s.cursor);
    return Fetch::kNoMemory;
  }
  s.alpha_present = alpha == Addition::kFound;
  s.packet_time = frame.time;
  s.packet_pending = true;
  return Fetch::kFrame;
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
bool open_decoder(const Player& p, vpx_codec_ctx_t& codec, bool& ready,
                  int threads) {
  if (ready) vpx_codec_destroy(&codec);
  ready = false;
  std::memset(&codec, 0, sizeof(codec));
  vpx_codec_iface_t* iface = decoder_interface(p);
  if (!iface) return false;
  // One thread is libvpx's default configuration; more split a picture's
  // work (VP9 tiles and rows, VP8 partitions), with the same pictures.
  vpx_codec_dec_cfg_t config{};
  config.threads = static_cast<unsigned>(threads);
  // vpx_codec_dec_init passes the decoder ABI version of the installed libvpx.
  if (vpx_codec_dec_init(&codec, iface, threads > 1 ? &config : nullptr, 0) !=
      VPX_CODEC_OK) {
    return false;
  }
  ready = true;
  if (threads > 1 && iface == vpx_codec_vp9_dx())
    vpx_codec_control(&codec, VP9D_SET_ROW_MT, 1);
  return true;
}

bool reset_decoder(const Player& p, DecodeSession& s) {
  return open_decoder(p, s.codec, s.decoder_ready, s.threads);
}

DecodeSession::~DecodeSession() {
  if (decoder_ready) vpx_codec_destroy(&codec);
  if (alpha_ready) vpx_codec_destroy(&alpha_codec);
}

bool restart_session(const Player& p, DecodeSession& s, const TrackCursor& at,
                     int shown_before) {
  if (!reset_decoder(p, s)) return false;
  // Both streams start over together: the alpha decoder is fresh too.
  if (s.alpha && !reset_alpha_decoder(p, s)) {
    // Without its alpha decoder the session cannot start: the next decode
    // tries the whole restart again.
    vpx_codec_destroy(&s.codec);
    s.decoder_ready = false;
    return false;
  }
  s.alpha_wait_keyframe = false;
  s.alpha_present = false;
  s.alpha_packet.clear();
  s.additions = AdditionCursor{};
  s.cursor = at;
  s.decoded_count = shown_before;
  s.packet.clear();
  s.packet_pending = false;
  s.packet_time = 0;
  return true;
}

void take_settings(const Player& p, DecodeSession& s) {
  s.threads = p.decode_threads;
  s.alpha = p.alpha_enabled && p.has_alpha;
  s.convert = p.convert_enabled;
}

bool restart_in_call(Player& p, const TrackCursor& at, int shown_before) {
  take_settings(p, p.session);
  if (!restart_session(p, p.session, at, shown_before)) return false;
  Picture& pic = p.picture;
  pic.frame_time = -1.0;
  pic.frame_number = -1;
  pic.plane_y.clear();
  pic.plane_u.clear();
  pic.plane_v.clear();
  pic.plane_a.clear();
  publish_picture(p);
  return true;
}

namespace {

// One decoded picture into the planes: as it is, or converted when the
// session converts; with its alpha plane when the session has alpha.
bool store_picture(DecodeSession& s, const Player& p, Picture& pic,
                   const vpx_image_t* image, const vpx_image_t* alpha) {
  if (!image) return false;
  // Room for the alpha plane first: a picture is stored whole or not at all.
  if (s.alpha && !reserve_alpha(pic, *image)) return false;
  const bool stored =
      image->fmt == VPX_IMG_FMT_I420
          ? copy_picture(pic, image)
          : s.convert && convert_picture(pic, *image, s.convert_scratch);
  if (!stored) return false;
  // A picture stored without alpha has no alpha plane, also in a buffer that
  // held one before (decode-ahead reuses its buffers).
  if (s.alpha) {
    copy_alpha(pic, alpha);
  } else {
    pic.plane_a.clear();
  }
  const PictureColour colour = picture_colour(p.stream_colour, *image);
  pic.color_matrix = colour.matrix;
  pic.full_range = colour.full_range;
  return true;
}

}  // namespace

bool restart(Player& p, const TrackCursor& at, int shown_before) {
  p.decode_called = false;
  if (p.ahead) return ahead_restart(p, at, shown_before);
  return restart_in_call(p, at, shown_before);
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
  // The alpha frame is decoded with every accepted colour frame, shown or
  // not, so that the alpha decoder's references stay those of the colour's.
  const vpx_image_t* alpha = s.alpha ? decode_alpha(s, p) : nullptr;
  vpx_codec_iter_t iter = nullptr;
  const vpx_image_t* image = vpx_codec_get_frame(&s.codec, &iter);
  // An accepted packet without a picture is an invisible frame (a VP8
  // alt-ref): it is consumed, or playback would stop at it for good.
  if (!image) return PacketResult::kDecoded;
  bool copied = false;
  for (; image; image = vpx_codec_get_frame(&s.codec, &iter)) {
    if (store_picture(s, p, pic, image, alpha)) {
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

namespace {

bool decode_packets_in_call(Player& p, double limit) {
  DecodeSession& s = p.session;
  bool writing = false;
  for (;;) {
    if (!s.packet_pending) {
      std::lock_guard<std::mutex> demux(p.demux_lock);
      if (fetch_packet(p, s) != Fetch::kFrame) break;
      if (p.fast_seek)
        learn_taken(p, p.keyframes, s.cursor, s.packet, s.packet_time);
    }
    if (s.packet_time > limit) break;
    // The picture is decoded into in place: render events reading it
    // without the library's lock let go of it first.
    if (!writing) before_writing_picture(p);
    writing = true;
    if (decode_packet(s, p, p.picture) == PacketResult::kFailed) return false;
    s.packet.clear();
    s.packet_pending = false;
  }
  return !p.picture.plane_y.empty();
}

}  // namespace

bool decode_in_call(Player& p, double limit) {
  const bool shown = decode_packets_in_call(p, limit);
  publish_picture(p);
  return shown;
}

bool decode_to(Player& p, double target) {
  const double limit = target + kFrameTimeTolerance;
  // A decoder lost to a failure comes back through a rewind, which decodes
  // from the first frame up to the target again.
  const bool lost = !ahead_in_use(p) && !p.session.decoder_ready;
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
