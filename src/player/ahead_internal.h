// What the worker's two kinds of work share: decoding ahead
// (decode_ahead.cpp) and asynchronous seeks (ahead_seek.cpp). Everything
// here is called with the DecodeAhead's lock held unless it says otherwise.
#ifndef LUMO_PLAYER_AHEAD_INTERNAL_H
#define LUMO_PLAYER_AHEAD_INTERNAL_H

#include <mutex>

#include "player/decode_ahead.h"

namespace lumo {

// Room for the hidden frames, stops and the restart between pictures.
inline constexpr size_t kItems = 2 * kMaxDecodeAhead + 8;

// ---- the ring of items ----------------------------------------------------

inline AheadItem& front(DecodeAhead& a) { return a.items[a.head]; }

inline void push(DecodeAhead& a, const AheadItem& item) {
  a.items[(a.head + a.count) % kItems] = item;
  a.count += 1;
}

inline void pop(DecodeAhead& a) {
  AheadItem& item = front(a);
  if (item.slot >= 0) a.free_slots.push_back(item.slot);
  item.slot = -1;
  a.head = (a.head + 1) % kItems;
  a.count -= 1;
}

inline void drop_items(DecodeAhead& a) {
  while (a.count) pop(a);
}

// The worker's restart from the first frame, when one is queued with the
// settings `wanted` would take: what a loop finds ready.
bool restart_ready(const DecodeAhead& a, const DecodeSession& wanted);

// Whether the worker has a step to run, and a wake-up for it: now, or
// quietly for the steady work of the calls that play (see pool_schedule).
bool has_work(const DecodeAhead& a);
void wake(DecodeAhead& a, bool now = true);

// ---- the worker's side, with the lock released ----------------------------

// Decodes the session's pending packet into `picture`; the item's slot is 1
// when it gave a picture, -1 when not.
AheadItem decode_pending(Player& player, Picture& picture);
// Takes the next frame of the session, learning from it for fast seeking.
Fetch fetch_next(Player& player);

// What a fetch leaves (with the lock held): the next packet's time, or a
// stop.
void record_fetch(DecodeAhead& a, const DecodeSession& session, Fetch fetched);

// ---- the calls' side ------------------------------------------------------

// Stops the worker and waits out a step that runs (without the lock held);
// true when one did.
bool stop_worker(DecodeAhead& a);

// The worker's side of asynchronous seeks (ahead_seek.cpp): whether a seek
// has a step to run, and that step, with the lock held by `guard`.
bool seek_has_work(const DecodeAhead& a);
void seek_step(DecodeAhead& a, std::unique_lock<std::mutex>& guard);

}  // namespace lumo

#endif
