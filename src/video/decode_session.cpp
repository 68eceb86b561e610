// The decode session: fetching the track's frames, the decoders, and the
// pictures they give, as they are, converted or with their alpha plane.
#include "video/decode_session.h"

#include <cstring>

#include "core/buffer.h"
#include "video/alpha.h"
#include "video/convert.h"
#include "video/frame_store.h"
#include "vpx/vp8dx.h"

namespace lumo {

vpx_codec_iface_t* decoder_interface(const Stream& s) {
  if (!s.video_track) return nullptr;
  const char* id = s.video_track->GetCodecId();
  if (!id) return nullptr;
  if (std::strcmp(id, "V_VP8") == 0) return vpx_codec_vp8_dx();
  if (std::strcmp(id, "V_VP9") == 0) return vpx_codec_vp9_dx();
  return nullptr;
}

// A frame that cannot lie inside the stream is refused before allocating for
// it; one whose bytes cannot be read is consumed. Running out of memory is
// transient: the frame is taken again next time rather than lost, which would
// break the decoding of the frames after it. With alpha, a block's alpha
// frame goes with its first frame.
Fetch fetch_packet(Stream& st, DecodeSession& s) {
  TrackFrame frame;
  if (!take_video_frame(st, s.cursor, frame)) return Fetch::kEnd;
  if (!frame_in_stream(st, frame)) return Fetch::kLost;
  if (!resize_buffer(s.packet, static_cast<size_t>(frame.len))) {
    untake_frame(s.cursor);
    return Fetch::kNoMemory;
  }
  if (!read_frame_bytes(st, frame, 0, frame.len, s.packet.data()))
    return Fetch::kLost;
  const Addition alpha = s.alpha && s.cursor.frame_index == 1
                             ? read_alpha_addition(st.reader, *s.cursor.cluster,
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

// libvpx can leave a context half set up after a failure: a VP8 context
// whose first keyframe ran out of memory decodes the retried keyframe into
// frame buffers it never allocated. A failed packet therefore costs the
// context; the fresh one waits for a keyframe (or a rewind).
bool open_decoder(const Stream& st, vpx_codec_ctx_t& codec, bool& ready,
                  int threads, FramePool* pool, bool& pooled) {
  if (ready) vpx_codec_destroy(&codec);
  ready = false;
  pooled = false;
  std::memset(&codec, 0, sizeof(codec));
  vpx_codec_iface_t* iface = decoder_interface(st);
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
  // Before its first frame, or never: libvpx takes the functions only then.
  if (pool) pooled = use_frame_pool(codec, *pool);
  if (threads > 1 && iface == vpx_codec_vp9_dx())
    vpx_codec_control(&codec, VP9D_SET_ROW_MT, 1);
  return true;
}

bool reset_decoder(const Stream& st, DecodeSession& s) {
  return open_decoder(st, s.codec, s.decoder_ready, s.threads,
                      s.pooled ? s.pool : nullptr, s.colour_pooled);
}

DecodeSession::~DecodeSession() {
  if (decoder_ready) vpx_codec_destroy(&codec);
  if (alpha_ready) vpx_codec_destroy(&alpha_codec);
}

bool restart_session(const Stream& st, DecodeSession& s, const TrackCursor& at,
                     int shown_before) {
  if (!reset_decoder(st, s)) return false;
  // Both streams start over together: the alpha decoder is fresh too.
  if (s.alpha && !reset_alpha_decoder(st, s)) {
    // Without its alpha decoder the session cannot start: the next decode
    // tries the whole restart again.
    vpx_codec_destroy(&s.codec);
    s.decoder_ready = false;
    return false;
  }
  s.alpha_wait_keyframe = false;
  s.alpha_present = false;
  s.alpha_decoded = false;
  s.alpha_image = nullptr;
  s.alpha_packet.clear();
  s.additions = AdditionCursor{};
  s.cursor = at;
  s.decoded_count = shown_before;
  s.packet.clear();
  s.packet_pending = false;
  s.packet_time = 0;
  return true;
}

namespace {

// One decoded picture into the planes: as it is, or converted when the
// session converts; with its alpha plane when the session has alpha.
bool store_tight(DecodeSession& s, Picture& pic, const vpx_image_t* image,
                 const vpx_image_t* alpha) {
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
  return true;
}

bool store_picture(DecodeSession& s, const Stream& st, Picture& pic,
                   const vpx_image_t* image, const vpx_image_t* alpha) {
  if (!image) return false;
  FrameSource from;
  from.pool = s.pool;
  from.colour_pooled = s.colour_pooled;
  from.alpha_pooled = s.alpha_pooled;
  from.convert = s.convert;
  const bool stored = s.pooled ? store_in_pool(pic, *image, s.alpha, alpha,
                                               from, s.convert_scratch)
                               : store_tight(s, pic, image, alpha);
  if (!stored) return false;
  const PictureColour colour = picture_colour(st.colour, *image);
  pic.color_matrix = colour.matrix;
  pic.full_range = colour.full_range;
  return true;
}

// The alpha picture of an accepted colour frame: decoded beside it
// already, or now.
const vpx_image_t* take_alpha(DecodeSession& s, const Stream& st) {
  if (!s.alpha) return nullptr;
  if (!s.alpha_decoded) decode_alpha_half(s, st);
  s.alpha_decoded = false;
  return s.alpha_image;
}

}  // namespace

void decode_alpha_half(DecodeSession& s, const Stream& st) {
  s.alpha_image = decode_alpha(s, st);
  s.alpha_decoded = true;
}

PacketResult decode_packet(DecodeSession& s, const Stream& st, Picture& pic,
                           const AlphaBeside* beside) {
  s.packets_decoded += 1;
  // Beside the colour frame only once per packet: after a refused colour
  // frame the alpha frame's picture waits for the packet's next attempt,
  // exactly as if it were decoded after the colour frame is accepted.
  const bool apart = beside && s.alpha && !s.alpha_decoded;
  if (apart) beside->start(beside->owner);
  const bool accepted =
      vpx_codec_decode(&s.codec, s.packet.data(),
                       static_cast<unsigned int>(s.packet.size()), nullptr,
                       0) == VPX_CODEC_OK;
  if (apart) beside->finish(beside->owner);
  if (!accepted) {
    reset_decoder(st, s);
    s.packets_failed += 1;
    return PacketResult::kFailed;
  }
  // The alpha frame is decoded with every accepted colour frame, shown or
  // not, so that the alpha decoder's references stay those of the colour's.
  const vpx_image_t* alpha = take_alpha(s, st);
  vpx_codec_iter_t iter = nullptr;
  const vpx_image_t* image = vpx_codec_get_frame(&s.codec, &iter);
  // An accepted packet without a picture is an invisible frame (a VP8
  // alt-ref): it is consumed, or playback would stop at it for good.
  if (!image) return PacketResult::kDecoded;
  bool copied = false;
  for (; image; image = vpx_codec_get_frame(&s.codec, &iter)) {
    if (store_picture(s, st, pic, image, alpha)) {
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

}  // namespace lumo
