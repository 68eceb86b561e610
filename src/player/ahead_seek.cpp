// The worker's side of an asynchronous seek. The worker makes the decisions
// a seek in the call would make (start again from the first frame or from a
// keyframe, or go on), with the player's state as the call left it, and then
// takes what a call would take: the pictures decoded ahead up to the target,
// and then packet after packet, each picture into the seek's own buffer, up
// to where decoding in the call would have stopped. The calls take the
// result later (async_seek.h). A newer request supersedes the one in hand
// after the packet or the stretch of index walking being done.
#include <utility>

#include "player/ahead_internal.h"
#include "player/keyframe_index.h"
#include "player/picture_board.h"

namespace lumo {
namespace {

// Frames of the keyframe index walked in one step: about a millisecond.
constexpr long kLearnPerStep = 512;

void complete(AheadSeek& k, SeekOutcome outcome) {
  k.active = false;
  k.done = true;
  k.outcome = outcome;
}

// The frame time of the picture the player would hold now.
double shown_time(const AheadSeek& k) {
  if (k.have_picture) return k.picture.frame_time;
  return k.restarted ? -1.0 : k.target.shown_time;
}

// As a call's take (ahead_decode_to): the items up to the limit, their
// pictures into the seek's buffer, until one of the stops a call makes.
// Leaves the seek active when it needs more pictures than are decoded.
void take_items(DecodeAhead& a) {
  AheadSeek& k = a.seek;
  const double limit = k.target.limit;
  for (;;) {
    if (!a.count) {
      if (a.pending && a.pending_time > limit)
        return complete(k, SeekOutcome::kDone);
      // Memory ran out for a frame, with nothing recorded: a call would
      // decode from there itself.
      if (a.failed) return complete(k, SeekOutcome::kInCall);
      return;
    }
    AheadItem& item = front(a);
    if (item.kind == AheadKind::kEnd || item.kind == AheadKind::kRestart)
      return complete(k, SeekOutcome::kDone);
    if (item.kind == AheadKind::kLost) {
      pop(a);
      return complete(k, SeekOutcome::kDone);
    }
    if (item.time > limit) return complete(k, SeekOutcome::kDone);
    if (item.kind == AheadKind::kFailed) {
      pop(a);
      return complete(k, SeekOutcome::kFailed);
    }
    if (item.slot >= 0) {
      std::swap(k.picture, a.slots[size_t(item.slot)]);
      k.have_picture = true;
    }
    pop(a);
  }
}

int64_t next_item(const DecodeAhead& a) {
  if (a.count) return a.items[a.head].ordinal;
  return a.pending ? a.pending_ordinal : a.taken;
}

// A fresh decoder at `at`, as a call's restart makes it; `attempts` 2 where
// a call would try a second time after a failure.
void restart_at(DecodeAhead& a, std::unique_lock<std::mutex>& guard,
                const TrackCursor& at, int shown_before, int attempts) {
  AheadSeek& k = a.seek;
  Player& p = *a.player;
  DecodeSession& s = p.session;
  DecodeSession wanted;
  wanted.threads = k.target.threads;
  wanted.alpha = k.target.alpha;
  wanted.convert = k.target.convert;
  bool ok = false;
  if (at.taken == 0 && shown_before == 0 && restart_ready(a, wanted)) {
    // The restart made ahead of a loop serves.
    while (front(a).kind != AheadKind::kRestart) pop(a);
    ok = front(a).ok;
    pop(a);
    a.restarted = false;
    attempts -= 1;
  }
  if (!ok) drop_items(a);
  if (!ok && attempts > 0) {
    s.threads = wanted.threads;
    s.alpha = wanted.alpha;
    s.convert = wanted.convert;
    guard.unlock();
    for (int i = 0; i < attempts && !ok; ++i)
      ok = restart_session(p.stream, s, at, shown_before);
    guard.lock();
    if (ok) {
      a.ended = false;
      a.restarted = false;
      a.pending = false;
      a.taken = s.cursor.taken;
    }
  }
  if (!ok) {
    // As a failed rewind: no decoder, and the picture as it was.
    a.failed = true;
    a.running = false;
    return complete(k, SeekOutcome::kRestartFailed);
  }
  k.restarted = true;
  k.have_picture = false;
  if (k.target.kind == SeekKind::kStop) return complete(k, SeekOutcome::kDone);
  take_items(a);
}

// Where decoding goes on from, as the call would decide it; for fast
// seeking once the index reaches past the limit, a stretch a step.
void plan(DecodeAhead& a, std::unique_lock<std::mutex>& guard) {
  AheadSeek& k = a.seek;
  Player& p = *a.player;
  const SeekRequest r = k.target;
  if (r.kind == SeekKind::kStop)
    return restart_at(a, guard, stream_start(p.stream), 0, 1);
  const double shown = shown_time(k);
  if (!r.fast) {
    // A picture later than the target: from the first frame (tried twice,
    // as the seek and then its decode would); otherwise go on.
    if (shown > r.limit)
      return restart_at(a, guard, stream_start(p.stream), 0, 2);
    return take_items(a);
  }
  const uint64_t number = k.started;
  Keyframe key{};
  bool found = false;
  guard.unlock();
  bool learnt = false;
  {
    std::lock_guard<std::mutex> demux(p.stream.demux_lock);
    learnt = learn_until(p, p.keyframes, r.limit, kLearnPerStep);
    if (learnt) {
      const Keyframe* at = restart_point(p.keyframes, r.limit);
      if (r.alpha) at = alpha_restart_point(p.stream, p.keyframes, at);
      if (at) {
        key = *at;
        found = true;
      }
    }
  }
  guard.lock();
  // The player is going; or there is more to walk, or a newer request came
  // meanwhile: the next step.
  if (!a.player || !learnt || k.requested != number) return;
  k.planned = true;
  if (shown > r.limit) {
    if (found) return restart_at(a, guard, key.at, key.shown_before, 1);
    return restart_at(a, guard, stream_start(p.stream), 0, 1);
  }
  // Going on would decode every frame up to the keyframe; one the worker
  // has taken already is as quick to go on from.
  if (found && key.at.taken > next_item(a) && key.at.taken >= a.taken)
    return restart_at(a, guard, key.at, key.shown_before, 1);
  take_items(a);
}

// The next packet up to the limit decoded into the seek's buffer, and the
// one after it fetched.
void decode_towards(DecodeAhead& a, std::unique_lock<std::mutex>& guard) {
  AheadSeek& k = a.seek;
  Player& p = *a.player;
  const bool decode = a.pending;
  guard.unlock();
  AheadItem item;
  // The seek's picture may hold one the player showed, still uploaded by a
  // render event: frame buffers, written again only once let go of.
  if (decode) item = decode_pending(p, k.picture);
  const bool go_on = !decode || item.kind != AheadKind::kFailed;
  const Fetch fetched = go_on ? fetch_next(p) : Fetch::kFrame;
  guard.lock();
  if (!go_on) {
    // As a call: the packet stays pending, and the calls try it again.
    a.failed = true;
    a.running = false;
    return complete(k, SeekOutcome::kFailed);
  }
  if (decode && item.slot >= 0) k.have_picture = true;
  record_fetch(a, p.session, fetched);
  a.taken = p.session.cursor.taken;
  if (a.failed) a.running = false;
  take_items(a);
}

}  // namespace

bool seek_has_work(const DecodeAhead& a) {
  return a.player && (a.seek.requested != a.seek.started || a.seek.active);
}

void seek_step(DecodeAhead& a, std::unique_lock<std::mutex>& guard) {
  AheadSeek& k = a.seek;
  if (k.requested != k.started) {
    // A new target: what the player would hold so far carries over.
    k.started = k.requested;
    k.target = k.request;
    k.active = true;
    k.planned = false;
    k.done = false;
  }
  if (!k.planned) {
    k.planned = !k.target.fast || k.target.kind == SeekKind::kStop;
    return plan(a, guard);
  }
  decode_towards(a, guard);
}

}  // namespace lumo
