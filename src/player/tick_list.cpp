/*
 * Keeps the one process-wide list of player slots that want update ticks, sorted and without
 * duplicates, and flags a failed insertion instead of throwing.
 */
#include "player/tick_list.h"

#include <algorithm>
#include <new>

#include "player/async_seek.h"
#include "player/player.h"

namespace lumo {

TickList& tick_list() {
  static TickList list;
  return list;
}

bool wants_ticks(const Player& p) {
  return p.state == PLAYER_PLAYING || seek_in_flight(p);
}

void list_for_ticks(int slot, const Player& p) {
  if (slot < 0 || !wants_ticks(p)) return;
  TickList& list = tick_list();
  // In slot order, so that the tick visits players as it always has.
  const auto at = std::lower_bound(list.slots.begin(), list.slots.end(), slot);
  if (at != list.slots.end() && *at == slot) return;
  try {
    list.slots.insert(at, slot);
  } catch (const std::bad_alloc&) {
    // The slots already listed stay valid; only this one is missing.
    list.lost = true;
  }
}

void clear_tick_list() {
  TickList& list = tick_list();
  // Swapping with an empty temporary frees the buffer, which clear() would keep.
  std::vector<int>().swap(list.slots);
  list.lost = false;
}

}  // namespace lumo
