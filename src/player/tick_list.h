// The players a tick visits: those playing, and those with a seek in flight
// whose picture the tick takes. Paused, stopped and ended players and empty
// slots are not on it and cost a tick nothing. Kept under the library's
// lock: a call on a player lists it when it leaves the player wanting ticks,
// and the tick drops those that no longer do.
#ifndef LUMO_PLAYER_TICK_LIST_H
#define LUMO_PLAYER_TICK_LIST_H

#include <vector>

namespace lumo {

struct Player;

struct TickList {
  std::vector<int> slots;  // ascending, each once
  // Memory ran out while listing a player: the next tick walks every slot
  // and lists them again.
  bool lost = false;
};

TickList& tick_list();

bool wants_ticks(const Player& player);

// After a call on the player in `slot`: listed, once, if it wants ticks.
void list_for_ticks(int slot, const Player& player);

// Empty, its memory given back: the players have gone with the library.
void clear_tick_list();

}  // namespace lumo

#endif
