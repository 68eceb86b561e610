// The worker's side (step) and the player's side (take, restart) of
// decode-ahead. The worker walks and decodes the player's session exactly as
// a call would, one packet a step, and records what each packet gave; a call
// takes those records in order and stops where decoding in the call would
// have stopped: at a packet later than its limit, at a frame that could not
// be read, at the end. A packet the decoder refuses stops the worker, and the
// calls go on with the session themselves from there, as without workers.
#include "player/decode_ahead.h"

#include <new>
#include <utility>

#include "player/ahead_internal.h"
#include "player/frame_buffers.h"
#include "player/keyframe_index.h"

namespace lumo {
namespace {

bool slot_free(const DecodeAhead& a) {
  return int(a.slots.size() - a.free_slots.size()) < a.limit &&
         !a.free_slots.empty();
}

}  // namespace

bool has_work(const DecodeAhead& a) {
  if (!a.player) return false;
  if (seek_has_work(a)) return true;
  // A step pushes at most two items: a packet decoded and the stop after it.
  if (!a.running || a.failed || a.count + 2 > kItems) return false;
  if (a.ended) return !a.restarted;
  return !a.pending || slot_free(a);
}

void wake(DecodeAhead& a, bool now) {
  if (has_work(a)) pool_schedule(a.task, now);
}

// ---- the worker --------------------------------------------------------

namespace {

// Decoding from the first frame again once the end is met, so that a loop
// finds the start of the next pass decoded already.
AheadItem restart_ahead(Player& p) {
  AheadItem item;
  item.kind = AheadKind::kRestart;
  item.threads = p.session.threads;
  item.alpha = p.session.alpha;
  item.convert = p.session.convert;
  item.ok = restart_session(p.stream, p.session, stream_start(p.stream), 0);
  return item;
}

}  // namespace

AheadItem decode_pending(Player& p, Picture& picture) {
  DecodeSession& s = p.session;
  AheadItem item;
  item.ordinal = s.cursor.taken - 1;
  item.time = s.packet_time;
  const int before = s.decoded_count;
  AlphaBeside beside;
  const AlphaBeside* apart = alpha_beside(p.ahead->alpha, beside, s, p.stream);
  if (decode_packet(s, p.stream, picture, apart) == PacketResult::kFailed) {
    item.kind = AheadKind::kFailed;
    return item;
  }
  s.packet.clear();
  s.packet_pending = false;
  item.slot = s.decoded_count != before ? 1 : -1;  // the step's slot, or none
  return item;
}

Fetch fetch_next(Player& p) {
  std::lock_guard<std::mutex> demux(p.stream.demux_lock);
  const Fetch fetched = fetch_packet(p.stream, p.session);
  if (fetched == Fetch::kFrame) {
    const DecodeSession& s = p.session;
    learn_taken(p, p.keyframes, s.cursor, s.packet, s.packet_time);
  }
  return fetched;
}

// Memory that ran out stops the worker with nothing recorded: the calls take
// the session back before that frame and try it again, as decoding in the
// call would.
void record_fetch(DecodeAhead& a, const DecodeSession& s, Fetch fetched) {
  a.pending = fetched == Fetch::kFrame;
  a.pending_time = s.packet_time;
  a.pending_ordinal = s.cursor.taken - 1;
  AheadItem stop;
  stop.ordinal = s.cursor.taken;
  if (fetched == Fetch::kEnd) {
    stop.kind = AheadKind::kEnd;
    a.ended = true;
    push(a, stop);
  } else if (fetched == Fetch::kLost) {
    stop.kind = AheadKind::kLost;
    push(a, stop);
  } else if (fetched == Fetch::kNoMemory) {
    a.failed = true;
  }
}

namespace {

// One step: a step of a seek, the restart after the end, or the pending
// packet decoded (when a buffer is free) and the next one fetched, as a call
// does.
bool step(void* owner) {
  auto& a = *static_cast<DecodeAhead*>(owner);
  std::unique_lock<std::mutex> guard(a.lock);
  if (!has_work(a)) return false;
  Player& p = *a.player;
  DecodeSession& s = p.session;
  if (seek_has_work(a)) {
    seek_step(a, guard);
  } else if (a.ended) {
    guard.unlock();
    const AheadItem item = restart_ahead(p);
    guard.lock();
    a.restarted = true;
    a.ended = false;
    a.pending = false;
    a.failed = !item.ok;
    push(a, item);
  } else {
    const int slot = a.pending ? a.free_slots.back() : -1;
    if (slot >= 0) a.free_slots.pop_back();
    guard.unlock();
    AheadItem item;
    // The slot's picture may be one the player showed, still uploaded by a
    // render event: its frame buffers are written again only once let go of.
    if (slot >= 0) item = decode_pending(p, a.slots[size_t(slot)]);
    const bool go_on = slot < 0 || item.kind != AheadKind::kFailed;
    const Fetch fetched = go_on ? fetch_next(p) : Fetch::kFrame;
    guard.lock();
    if (slot >= 0) {
      if (item.slot >= 0) {
        item.slot = slot;
      } else {
        a.free_slots.push_back(slot);
      }
      push(a, item);
      if (item.kind == AheadKind::kFailed) a.failed = true;
    }
    if (go_on) record_fetch(a, s, fetched);
  }
  a.taken = s.cursor.taken;
  if (a.failed) a.running = false;
  a.ready.notify_all();
  return has_work(a);
}

}  // namespace

// ---- the calls' side ---------------------------------------------------

// The items stay; the session is the calls' once they are taken too.
bool stop_worker(DecodeAhead& a) {
  {
    std::lock_guard<std::mutex> guard(a.lock);
    a.running = false;
  }
  return pool_detach(a.task);
}

namespace {

// Lets the worker decode from where the session stands now.
void give_session(Player& p, DecodeAhead& a) {
  std::lock_guard<std::mutex> guard(a.lock);
  a.worker_owns = p.decode_ahead > 0 && p.session.decoder_ready;
  a.running = a.worker_owns;
  a.failed = false;
  a.taken = p.session.cursor.taken;
  a.ended = false;
  a.restarted = false;
  a.pending = p.session.packet_pending;
  a.pending_time = p.session.packet_time;
  a.pending_ordinal = p.session.cursor.taken - 1;
  if (a.running) pool_attach(a.task);
  wake(a);
}

bool make_ahead(Player& p) {
  if (p.ahead) return true;
  try {
    std::unique_ptr<DecodeAhead, DecodeAheadDeleter> a(new DecodeAhead);
    a->slots.resize(kMaxDecodeAhead);
    a->free_slots.reserve(kMaxDecodeAhead);
    for (int i = kMaxDecodeAhead - 1; i >= 0; --i) a->free_slots.push_back(i);
    a->items.resize(kItems);
    a->task.step = step;
    a->task.owner = a.get();
    a->player = &p;
    p.ahead = std::move(a);
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

int64_t ahead_next_to_decode(Player& p) {
  DecodeAhead& a = *p.ahead;
  std::lock_guard<std::mutex> guard(a.lock);
  if (a.count) return front(a).ordinal;
  return a.pending ? a.pending_ordinal : a.taken;
}

int64_t ahead_taken(Player& p) {
  DecodeAhead& a = *p.ahead;
  std::lock_guard<std::mutex> guard(a.lock);
  return a.taken;
}

}  // namespace

bool set_decode_ahead(Player& p, int frames) {
  p.decode_ahead = frames;
  if (frames == 0) {
    // The pictures decoded already are still taken; then the calls decode.
    if (p.ahead) {
      std::lock_guard<std::mutex> guard(p.ahead->lock);
      p.ahead->running = false;
    }
    return true;
  }
  // The workers' pictures are frame buffers: none of them is ever written
  // while a render event may upload it, and nothing waits for that.
  if (!pool_start() || !use_frame_buffers(p) || !make_ahead(p)) {
    p.decode_ahead = 0;
    return false;
  }
  DecodeAhead& a = *p.ahead;
  std::unique_lock<std::mutex> guard(a.lock);
  a.limit = frames;
  if (!a.worker_owns) {
    // Decoding in the call so far: the worker goes on from the same place.
    guard.unlock();
    give_session(p, a);
    return true;
  }
  if (!a.failed) a.running = true;  // also after a 0 whose pictures remain
  wake(a);
  return true;
}

bool ahead_in_use(const Player& p) {
  if (!p.ahead) return false;
  std::lock_guard<std::mutex> guard(p.ahead->lock);
  return p.ahead->worker_owns;
}

// Never while an asynchronous seek is in flight: its worker takes the items
// itself until the calls take the seek (async_seek.h).
bool ahead_decode_to(Player& p, double limit) {
  DecodeAhead& a = *p.ahead;
  std::unique_lock<std::mutex> guard(a.lock);
  bool waited = false;
  for (;;) {
    if (!a.count) {
      // The next packet is known, and too late: no need for its picture.
      if (a.pending && a.pending_time > limit) break;
      if (a.running) {
        waited = true;
        wake(a);
        a.ready.wait(guard);
        continue;
      }
      // The worker stopped: once its last step is over and everything it
      // decoded is taken, the session stands where the calls do.
      guard.unlock();
      waited = stop_worker(a) || waited;
      guard.lock();
      if (a.count) continue;
      a.worker_owns = false;
      guard.unlock();
      if (waited) p.decode_waits += 1;
      return decode_in_call(p, limit);
    }
    AheadItem& item = front(a);
    if (item.kind == AheadKind::kEnd || item.kind == AheadKind::kRestart) break;
    if (item.kind == AheadKind::kLost) {
      pop(a);
      break;
    }
    if (item.time > limit) break;
    if (item.kind == AheadKind::kFailed) {
      // As in the call: the packet stays pending, and the calls try it again.
      pop(a);
      guard.unlock();
      waited = stop_worker(a) || waited;
      guard.lock();
      a.worker_owns = false;
      guard.unlock();
      if (waited) p.decode_waits += 1;
      return false;
    }
    if (item.slot >= 0) {
      std::swap(p.picture, a.slots[size_t(item.slot)]);
      // Before the buffer it held goes back to the worker.
      publish_picture(p);
    }
    pop(a);
  }
  wake(a, false);
  guard.unlock();
  if (waited) p.decode_waits += 1;
  return has_planes(p.picture);
}

bool restart_ready(const DecodeAhead& a, const DecodeSession& wanted) {
  for (size_t i = 0; i < a.count; ++i) {
    const AheadItem& item = a.items[(a.head + i) % kItems];
    if (item.kind == AheadKind::kRestart) {
      return item.threads == wanted.threads && item.alpha == wanted.alpha &&
             item.convert == wanted.convert;
    }
  }
  return false;
}

bool ahead_restart(Player& p, const TrackCursor& at, int shown_before) {
  DecodeAhead& a = *p.ahead;
  std::unique_lock<std::mutex> guard(a.lock);
  // The settings a restart now would take: a restart the worker made
  // already serves only with the same ones.
  DecodeSession wanted;
  take_settings(p, wanted);
  if (a.worker_owns && at.taken == 0 && shown_before == 0 &&
      restart_ready(a, wanted)) {
    while (front(a).kind != AheadKind::kRestart) pop(a);
    const bool ok = front(a).ok;
    pop(a);
    a.restarted = false;
    wake(a, false);
    if (ok) {
      clear_picture(p.picture);
      publish_picture(p);
      return true;
    }
    // As a failed rewind: no decoder, the rest as it was.
    guard.unlock();
    if (stop_worker(a)) p.decode_waits += 1;
    guard.lock();
    drop_items(a);
    a.worker_owns = false;
    return false;
  }
  const bool owned = a.worker_owns;
  guard.unlock();
  if (owned && stop_worker(a)) p.decode_waits += 1;
  guard.lock();
  drop_items(a);
  a.worker_owns = false;
  guard.unlock();
  const bool ok = restart_in_call(p, at, shown_before);
  give_session(p, a);
  return ok;
}

void DecodeAheadDeleter::operator()(DecodeAhead* ahead) const { delete ahead; }

void detach_ahead(Player& p) {
  if (!p.ahead) return;
  {
    std::lock_guard<std::mutex> guard(p.ahead->lock);
    p.ahead->player = nullptr;
    p.ahead->running = false;
  }
  pool_detach(p.ahead->task);
}

int64_t next_to_decode(Player& p) {
  if (ahead_in_use(p)) return ahead_next_to_decode(p);
  return p.session.cursor.taken - (p.session.packet_pending ? 1 : 0);
}

int64_t frames_taken(Player& p) {
  return ahead_in_use(p) ? ahead_taken(p) : p.session.cursor.taken;
}

}  // namespace lumo
