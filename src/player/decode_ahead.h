// Decode-ahead: a worker of the pool decodes a player's next pictures into
// buffers of the player's own while the script thread goes on; the player's
// calls take them in the order and at the times decoding in the call would
// have made them, so that every call ends exactly as it would have.
#ifndef LUMO_PLAYER_DECODE_AHEAD_H
#define LUMO_PLAYER_DECODE_AHEAD_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

#include "player/alpha_beside.h"
#include "player/async_seek.h"
#include "player/player.h"
#include "threads/worker_pool.h"

namespace lumo {

inline constexpr int kMaxDecodeAhead = 64;

// What the worker met, in stream order.
enum class AheadKind {
  kPacket,   // a packet decoded: a picture in `slot`, or none (a hidden one)
  kFailed,   // a packet that gave no picture to keep; the worker stopped
  kLost,     // a frame whose bytes could not be read: the call that meets
             // it stops there, once
  kEnd,      // the end of the stream, or of what can be walked: every call
             // that meets it stops there
  kRestart,  // decoding started again from the first frame, ahead of a loop
};

struct AheadItem {
  AheadKind kind = AheadKind::kPacket;
  double time = 0;      // the packet's time
  int64_t ordinal = 0;  // frames taken before it
  int slot = -1;        // kPacket: the picture's buffer, -1 for none
  bool ok = false;      // kRestart: the new decoder was made
  int threads = 1;      // kRestart: its thread count
  bool alpha = false;   // kRestart: its alpha and conversion settings
  bool convert = false;
};

// An asynchronous seek, as the calls record it for the worker.
struct SeekRequest {
  SeekKind kind = SeekKind::kSeek;
  double limit = 0;          // the target plus the frame time tolerance
  double shown_time = -1.0;  // frame_time of the picture the player holds
  bool fast = false;         // fast seeking, when the request was made
  // The settings a restart takes (take_settings), and whether a restart
  // point must be an alpha keyframe too.
  int threads = 1;
  bool alpha = false;
  bool convert = false;
};

// How the worker's seek ended, for the call that takes it.
enum class SeekOutcome {
  kDone,           // the target's picture (or none) is ready
  kFailed,         // a packet gave no picture: decoding goes back to the calls
  kInCall,         // no memory for a frame: the calls decode up to the target
  kRestartFailed,  // no decoder could be made: the calls own the session
};

struct AheadSeek {
  uint64_t requested = 0;  // requests recorded by the calls
  uint64_t started = 0;    // the newest one the worker has begun
  SeekRequest request;     // the newest one, written by the calls
  SeekRequest target;      // the one begun, the worker's copy
  bool active = false;     // the worker works towards `started`'s target
  bool planned = false;    // ... and has decided where decoding goes on
  bool done = false;       // `started`'s target is reached; not taken yet
  SeekOutcome outcome = SeekOutcome::kDone;
  // What the player would hold had the calls taken every picture so far:
  // its own picture, none (`restarted`), or `picture` (`have_picture`).
  bool restarted = false;
  bool have_picture = false;
  Picture picture;
};

struct DecodeAhead {
  PoolTask task;
  AlphaWorker alpha;  // the alpha frames' worker, beside the colour's
  std::mutex lock;
  std::condition_variable ready;  // an item was added, or the worker stopped
  // Everything below is guarded by `lock`.
  Player* player = nullptr;  // null once the player goes
  // The session has been handed to the worker: the calls take items, not
  // decode. Only the calls change it, and take the session back only once
  // no step runs.
  bool worker_owns = false;
  // The worker may run steps. It stops by itself at a packet it could not
  // decode (`failed`), or when the calls stop it.
  bool running = false;
  bool failed = false;
  int limit = 0;  // pictures decoded ahead, at most
  std::vector<Picture> slots;
  std::vector<int> free_slots;
  std::vector<AheadItem> items;  // a ring
  size_t head = 0;
  size_t count = 0;
  // Where the worker's session stands: frames taken, at the end, and whether
  // it has started again from the first frame after that end.
  int64_t taken = 0;
  bool ended = false;
  bool restarted = false;
  // The packet the worker's session holds fetched but not decoded: its time
  // tells a call where to stop without waiting for its picture.
  bool pending = false;
  double pending_time = 0;
  int64_t pending_ordinal = 0;
  AheadSeek seek;
};

// Sets how many pictures a player's workers decode ahead (0 stops them).
// False when the workers cannot be had; the player then decodes in the call.
bool set_decode_ahead(Player& player, int frames);

// The player's items and pictures come from the workers: decoding is theirs
// or not taken over yet.
bool ahead_in_use(const Player& player);

// decode_to and restart for a player with decode-ahead.
bool ahead_decode_to(Player& player, double limit);
bool ahead_restart(Player& player, const TrackCursor& at, int shown_before);

// Stops the player's worker for good; the player is going.
void detach_ahead(Player& player);

// Where decoding stands for the calls, with decode-ahead or without: the
// next frame a call would decode, and the frames taken from the stream so
// far (by the worker, ahead of the calls).
int64_t next_to_decode(Player& player);
int64_t frames_taken(Player& player);

}  // namespace lumo

#endif
