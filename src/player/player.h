// One WebM video track bound to one source, with its decoder and the planes
// of the newest picture.
#ifndef LUMO_PLAYER_PLAYER_H
#define LUMO_PLAYER_PLAYER_H

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "player/sound_link.h"

#include "lumo.h"
#include "player/keyframe_index.h"
#include "player/picture_board.h"
#include "video/decode_session.h"
#include "video/frame_pool.h"
#include "video/picture.h"
#include "webm/stream.h"
#include "webm/track_walk.h"

namespace lumo {

struct Context;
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
  std::shared_ptr<FileSource> source;
  Stream stream;
  // decode_to has run since the last restart: the player is showing (or
  // trying to show) the picture at its clock. Set and read by the calls only.
  bool decode_called = false;
  // Per-player settings, taken by a session when it (re)starts.
  bool alpha_enabled = false;
  bool convert_enabled = false;
  // The frame buffers of the pictures (frame_buffers.h), once switched on.
  // Before everything that holds them, so that it goes last.
  std::shared_ptr<FramePool> frames;
  Picture picture;
  DecodeSession session;
  bool fast_seek = false;
  KeyframeIndex keyframes;
  int decode_threads = 1;
  int decode_ahead = 0;
  int decode_waits = 0;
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
        stream(from),
        board(std::make_shared<PictureBoard>()) {}
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;
  ~Player();
};

// Opening (player_open.cpp): the stream set up, then the player placed in
// the lowest free slot of the table. Answers the slot, or a result code.
bool setup_stream(Player& player);
int open_player(Context& context, int source, int backend, bool autoplay,
                bool loop, double start_time);

// Decoding (decode.cpp).
// The player's settings a session restarts with: decoder threads, alpha and
// conversion. The thread that owns the session takes them before a restart,
// so a worker restarting it never reads the player's settings.
void take_settings(const Player& player, DecodeSession& session);
bool decode_to(Player& player, double target);
// The calls decode, and the session's decoder was lost to a failure (no
// memory to make a fresh one): only a restart brings it back.
bool decoder_lost(Player& player);
// A fresh decoder at `at` and no picture; `rewind` restarts at the first
// frame of the stream.
bool restart(Player& player, const TrackCursor& at, int shown_before);
bool rewind(Player& player);
// Without decode-ahead, or where it hands decoding back to the calls: the
// restart and the decoding up to the limit, in the calling thread.
bool restart_in_call(Player& player, const TrackCursor& at, int shown_before);
bool decode_in_call(Player& player, double limit);

// Fast seeking (fast_seek.cpp).
// With alpha on, a restart point must be a keyframe of both streams: the
// last one at or before `k` whose alpha frame is a keyframe too, or null.
const Keyframe* alpha_restart_point(Stream& stream, const KeyframeIndex& index,
                                    const Keyframe* k);
// Moves decoding to the last keyframe at or before the limit where that
// gives the pictures that decoding on would. False when no fresh decoder
// could be made.
bool seek_keyframe(Player& player, double limit);

}  // namespace lumo

#endif
