// Decoding one stream's video track packet by packet: where decoding stands
// (the cursor over the track's frames, the decoders, the frame fetched but
// not decoded yet) and the steps a call or a worker takes with it. Reads
// only what set-up fixed in the stream.
#ifndef LUMO_VIDEO_DECODE_SESSION_H
#define LUMO_VIDEO_DECODE_SESSION_H

#include <cstdint>
#include <vector>

#include "video/frame_pool.h"
#include "video/picture.h"
#include "vpx/vpx_decoder.h"
#include "webm/block_additions.h"
#include "webm/stream.h"
#include "webm/track_walk.h"

namespace lumo {

struct DecodeSession {
  TrackCursor cursor;
  vpx_codec_ctx_t codec{};
  bool decoder_ready = false;
  int decoded_count = 0;
  std::vector<uint8_t> packet;
  bool packet_pending = false;
  double packet_time = 0;
  // The settings the session (re)started with; its owner sets them before a
  // restart, so that a worker restarting it reads no player's settings.
  int threads = 1;  // libvpx's threads for the decoders this session makes
  bool alpha = false;
  bool convert = false;
  // Pictures go into frame buffers of `pool` (the player's), not the tight
  // planes; the decoders made while this holds decode into it where libvpx
  // can (VP9).
  bool pooled = false;
  FramePool* pool = nullptr;
  bool colour_pooled = false;  // the decoders that do
  bool alpha_pooled = false;
  // The alpha stream: its own decoder, fed the pending packet's alpha frame.
  vpx_codec_ctx_t alpha_codec{};
  bool alpha_ready = false;
  bool alpha_wait_keyframe = false;  // after a failure, until the next one
  std::vector<uint8_t> alpha_packet;
  bool alpha_present = false;  // the pending packet has an alpha frame
  // The pending packet's alpha frame is decoded (beside its colour frame)
  // and its picture is `alpha_image`, valid until the alpha decoder decodes
  // again; it waits there for the colour frame to be accepted.
  bool alpha_decoded = false;
  const vpx_image_t* alpha_image = nullptr;
  AdditionCursor additions;
  std::vector<uint16_t> convert_scratch;
  // Packets handed to the decoder since the player opened, through every
  // restart (what a seek costs), and those that gave no picture it could
  // keep (after which a picture may stay frozen).
  int64_t packets_decoded = 0;
  int64_t packets_failed = 0;

  DecodeSession() = default;
  DecodeSession(const DecodeSession&) = delete;
  DecodeSession& operator=(const DecodeSession&) = delete;
  ~DecodeSession();
};

// libvpx's decoder for the track's codec ("V_VP8" or "V_VP9"), or null.
vpx_codec_iface_t* decoder_interface(const Stream& stream);

enum class Fetch {
  kFrame,     // the session's packet holds the next frame, pending
  kEnd,       // the end of the stream, or entries that cannot be loaded
  kLost,      // a frame whose bytes cannot be read; it is passed over
  kNoMemory,  // no room for the frame; it is taken again next time
};
// Takes the next frame of the track into the session's packet. Call with
// the stream's demux_lock held.
Fetch fetch_packet(Stream& stream, DecodeSession& session);

// A decoder context for the track's codec, with the one configuration every
// decoder of a session gets (`threads` of libvpx's, and frame buffers of
// `pool` where it can: `pooled` says whether it does). `ready` says whether
// `codec` must be destroyed.
bool open_decoder(const Stream& stream, vpx_codec_ctx_t& codec, bool& ready,
                  int threads, FramePool* pool, bool& pooled);
// A fresh decoder context in place of the session's current one, if any.
bool reset_decoder(const Stream& stream, DecodeSession& session);
// A fresh decoder, the cursor at `at` and nothing pending; the pictures
// before it count `shown_before`.
bool restart_session(const Stream& stream, DecodeSession& session,
                     const TrackCursor& at, int shown_before);

// Another thread decoding a packet's alpha frame while the calling thread
// decodes its colour frame: `start` has decode_alpha_half run elsewhere,
// `finish` returns once it has run (running it here if it has not begun).
struct AlphaBeside {
  void (*start)(void* owner) = nullptr;
  void (*finish)(void* owner) = nullptr;
  void* owner = nullptr;
};

// The alpha half of decoding the pending packet: its alpha frame decoded,
// the picture in `alpha_image`. Touches only the session's alpha fields.
void decode_alpha_half(DecodeSession& session, const Stream& stream);

enum class PacketResult { kDecoded, kFailed };
// Decodes the session's pending packet and copies every picture it yields
// into `picture`, numbering them from the session's count. With `beside`,
// the alpha frame decodes on another thread at the same time; the pictures
// are those of decoding it after the colour frame.
PacketResult decode_packet(DecodeSession& session, const Stream& stream,
                           Picture& picture,
                           const AlphaBeside* beside = nullptr);

}  // namespace lumo

#endif
