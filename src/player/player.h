// One WebM video track bound to one source, with its decoder and the planes
// of the newest picture.
#ifndef LUMO_PLAYER_PLAYER_H
#define LUMO_PLAYER_PLAYER_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "audio/audio.h"

#include "lumo.h"
#include "player/keyframe_index.h"
#include "player/picture_board.h"
#include "video/colour.h"
#include "vpx/vpx_decoder.h"
#include "webm/block_additions.h"
#include "webm/mkv_reader.h"
#include "webm/track_walk.h"

namespace lumo {

struct FileSource;
struct DecodeAhead;
struct DecodeAheadDeleter {
  void operator()(DecodeAhead* ahead) const;
};
struct SoundAhead;
struct SoundAheadDeleter {
  void operator()(SoundAhead* ahead) const;
};

inline constexpr double kFrameTimeTolerance = 0.001;  // seconds
inline constexpr double kDefaultFrameRate = 30.0;

// The newest picture: three tight I420 planes and which picture they hold.
// The planes are all empty when there is no picture. With alpha on, plane_a
// holds its tight width x height alpha plane too.
struct Picture {
  std::vector<uint8_t> plane_y;
  std::vector<uint8_t> plane_u;
  std::vector<uint8_t> plane_v;
  std::vector<uint8_t> plane_a;
  int width = 0;
  int height = 0;
  int frame_number = -1;
  double frame_time = -1.0;
  int color_matrix = kMatrixUnspecified;
  bool full_range = false;
};

// Where decoding stands: the cursor over the track's frames, the decoder and
// the frame fetched but not decoded yet.
struct DecodeSession {
  TrackCursor cursor;
  vpx_codec_ctx_t codec{};
  bool decoder_ready = false;
  int decoded_count = 0;
  std::vector<uint8_t> packet;
  bool packet_pending = false;
  double packet_time = 0;
  int threads = 1;  // libvpx's threads for the decoders this session makes
  // The player's settings as they were when the session (re)started
  // (take_settings).
  bool alpha = false;
  bool convert = false;
  // The alpha stream: its own decoder, fed the pending packet's alpha frame.
  vpx_codec_ctx_t alpha_codec{};
  bool alpha_ready = false;
  bool alpha_wait_keyframe = false;  // after a failure, until the next one
  std::vector<uint8_t> alpha_packet;
  bool alpha_present = false;  // the pending packet has an alpha frame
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

struct Player {
  int source_index;
  bool loop = false;
  bool prepared = false;
  int state = PLAYER_STOPPED;
  double time = 0;
  double duration = 0;
  double rate = 1.0;  // the tick advances `time` by dt x rate
  // The last tick that found the player playing had dt 0 (the engine
  // paused): the clock holds (player_clock.h).
  bool tick_held_clock = false;
  double frame_rate = 0;
  std::shared_ptr<FileSource> source;
  MkvReader reader;
  mkvparser::Segment* segment = nullptr;
  const mkvparser::Track* video_track = nullptr;
  bool has_alpha = false;  // the track declares an alpha stream
  StreamColour stream_colour;
  // decode_to has run since the last restart: the player is showing (or
  // trying to show) the picture at its clock. Set and read by the calls only.
  bool decode_called = false;
  // Per-player settings, taken by a session when it (re)starts.
  bool alpha_enabled = false;
  bool convert_enabled = false;
  Picture picture;
  DecodeSession session;
  bool fast_seek = false;
  KeyframeIndex keyframes;
  int decode_threads = 1;
  int decode_ahead = 0;
  int decode_waits = 0;
  // Guards the segment, the reader's use by the track walk, and the keyframe
  // index, which a worker decoding ahead uses too; never held while decoding.
  std::mutex demux_lock;
  std::unique_ptr<DecodeAhead, DecodeAheadDeleter> ahead;
  // Asynchronous seeks (async_seek.h): switched on, and a seek recorded
  // whose picture the player has not taken yet. Calls only.
  bool async_seek = false;
  bool seek_pending = false;
  // The newest picture as render events read it without the library's lock;
  // shared with the player's renderers.
  std::shared_ptr<PictureBoard> board;
  AudioLink audio;
  // With sound and decode-ahead on: the worker task that produces the sound.
  std::unique_ptr<SoundAhead, SoundAheadDeleter> sound_ahead;

  Player(int index, const std::shared_ptr<FileSource>& from)
      : source_index(index),
        source(from),
        reader(from),
        board(std::make_shared<PictureBoard>()) {}
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
  ~Player();
};

// Stream set-up and the decoder choice (player_open.cpp).
bool setup_stream(Player& player);
vpx_codec_iface_t* decoder_interface(const Player& player);

// Decoding (decode.cpp). The session and picture functions read only what
// set-up fixed in the player: its segment, track, reader and frame rate.
enum class Fetch {
  kFrame,     // the session's packet holds the next frame, pending
  kEnd,       // the end of the stream, or entries that cannot be loaded
  kLost,      // a frame whose bytes cannot be read; it is passed over
  kNoMemory,  // no room for the frame; it is taken again next time
};
// Takes the next frame of the track into the session's packet. Call with
// the player's demux_lock held.
Fetch fetch_packet(Player& player, DecodeSession& session);
bool copy_picture(Picture& picture, const vpx_image_t* image);
// A decoder context for the track's codec, with the one configuration every
// decoder of a player gets (`threads` of libvpx's). `ready` says whether
// `codec` must be destroyed.
bool open_decoder(const Player& player, vpx_codec_ctx_t& codec, bool& ready,
                  int threads);
// The player's settings a session restarts with: decoder threads, alpha and
// conversion. The thread that owns the session takes them before a restart,
// so a worker restarting it never reads the player's settings.
void take_settings(const Player& player, DecodeSession& session);
// A fresh decoder context in place of the session's current one, if any.
bool reset_decoder(const Player& player, DecodeSession& session);
// A fresh decoder, the cursor at `at` and nothing pending; the pictures
// before it count `shown_before`.
bool restart_session(const Player& player, DecodeSession& session,
                     const TrackCursor& at, int shown_before);

enum class PacketResult { kDecoded, kFailed };
// Decodes the session's pending packet and copies every picture it yields
// into `picture`, numbering them from the session's count.
PacketResult decode_packet(DecodeSession& session, const Player& player,
                           Picture& picture);

bool decode_to(Player& player, double target);
// A fresh decoder at `at` and no picture; `rewind` restarts at the first
// frame of the stream.
bool restart(Player& player, const TrackCursor& at, int shown_before);
bool rewind(Player& player);
// Without decode-ahead, or where it hands decoding back to the calls: the
// restart and the decoding up to the limit, in the calling thread.
bool restart_in_call(Player& player, const TrackCursor& at, int shown_before);
bool decode_in_call(Player& player, double limit);

// Alpha (alpha.cpp): the alpha decoder of a session, and the alpha plane of
// a picture from the image it gives (opaque when there is none).
bool reset_alpha_decoder(const Player& player, DecodeSession& session);
// The alpha picture of the pending packet; null when there is none to show
// (the picture is then opaque).
const vpx_image_t* decode_alpha(DecodeSession& session, const Player& player);
bool reserve_alpha(Picture& picture, const vpx_image_t& colour);
// With alpha on, a restart point must be a keyframe of both streams: the
// last one at or before `k` whose alpha frame is a keyframe too, or null.
const Keyframe* alpha_restart_point(Player& player, const KeyframeIndex& index,
                                    const Keyframe* k);
void copy_alpha(Picture& picture, const vpx_image_t* alpha);
// With fast seeking: moves decoding to the last keyframe at or before the
// limit where that gives the pictures that decoding on would (fast_seek.cpp).
// False when no fresh decoder could be made.
bool seek_keyframe(Player& player, double limit);

}  // namespace lumo

#endif
