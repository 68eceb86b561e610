#include "player/async_seek.h"

#include <mutex>

#include "player/ahead_internal.h"
#include "player/picture_board.h"
#include "player/player.h"
#include "player/sound_link.h"

namespace lumo {
namespace {

bool taken_yet(const AheadSeek& k) {
  return k.requested == k.started && k.done;
}

// The player becomes what the seek in the call would have left.
void take(Player& p, DecodeAhead& a, std::unique_lock<std::mutex>& guard) {
  AheadSeek& k = a.seek;
  if (k.have_picture) {
    std::swap(p.picture, k.picture);
  } else if (k.restarted) {
    clear_picture(p.picture);
  }
  // Before the seek's buffer, now holding the old picture, can be written.
  publish_picture(p);
  const SeekRequest request = k.target;
  const SeekOutcome outcome = k.outcome;
  k.done = false;
  k.restarted = false;
  k.have_picture = false;
  p.seek_pending = false;
  p.decode_called =
      request.kind == SeekKind::kSeek && outcome != SeekOutcome::kRestartFailed;
  guard.unlock();
  if (outcome != SeekOutcome::kDone) {
    // The worker has stopped: decoding is the calls' again.
    stop_worker(a);
    guard.lock();
    if (outcome == SeekOutcome::kRestartFailed) drop_items(a);
    a.worker_owns = false;
    guard.unlock();
    if (outcome == SeekOutcome::kInCall) decode_in_call(p, request.limit);
  }
  audio_on_state(p);
}

}  // namespace

bool async_seeks(const Player& p) {
  return p.async_seek && p.decode_ahead > 0 && p.ahead;
}

bool request_seek(Player& p, SeekKind kind) {
  if (!async_seeks(p)) return false;
  DecodeAhead& a = *p.ahead;
  std::unique_lock<std::mutex> guard(a.lock);
  if (!a.worker_owns || !a.running || a.failed) {
    // The worker stopped at a failure (ending any seek it had): decoding is
    // the calls' once that seek is taken.
    guard.unlock();
    finish_seek(p);
    return false;
  }
  SeekRequest& r = a.seek.request;
  r.kind = kind;
  r.limit = p.time + kFrameTimeTolerance;
  r.shown_time = p.picture.frame_time;
  r.fast = p.fast_seek;
  r.threads = p.decode_threads;
  r.alpha = p.alpha_enabled && p.stream.has_alpha;
  r.convert = p.convert_enabled;
  a.seek.requested += 1;
  p.seek_pending = true;
  wake(a);
  return true;
}

bool settle_seek(Player& p) {
  if (!p.seek_pending) return true;
  DecodeAhead& a = *p.ahead;
  std::unique_lock<std::mutex> guard(a.lock);
  if (!taken_yet(a.seek)) return false;
  take(p, a, guard);
  return true;
}

void finish_seek(Player& p) {
  if (settle_seek(p)) return;
  DecodeAhead& a = *p.ahead;
  {
    std::unique_lock<std::mutex> guard(a.lock);
    while (!taken_yet(a.seek)) {
      wake(a);
      a.ready.wait(guard);
    }
  }
  p.decode_waits += 1;
  settle_seek(p);
}

void refresh_board(Player& p) {
  const bool live = p.async_seek && p.decode_ahead > 0;
  board_set_live(*p.board, live, picture_view(p));
}

}  // namespace lumo
