// The update tick: advances every playing player and decodes up to its
// clock, visiting only the players on the tick list.
#include "player/tick.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/context.h"
#include "player/async_seek.h"
#include "player/player.h"
#include "player/tick_list.h"

namespace lumo {
namespace {

double sanitized(double dt) { return std::isfinite(dt) && dt >= 0 ? dt : 0.0; }

void advance(Player& p, double dt) {
  const double from = p.time;
  // A stream without a duration has an open-ended clock; it stays finite so
  // that the time a script reads back can always be handed to a seek.
  p.time = std::min(p.time + dt * p.rate, std::numeric_limits<double>::max());
  p.tick_held_clock = dt == 0;
  if (p.duration > 0 && p.time >= p.duration) {
    if (p.loop) {
      p.time = std::fmod(p.time, p.duration);
      if (!rewind(p)) p.state = PLAYER_ENDED;
    } else {
      p.time = p.duration;
      p.state = PLAYER_ENDED;
    }
  }
  // Also for a player that has just ended: it shows its final picture.
  decode_to(p, p.time);
  audio_on_tick(p, from, dt);
}

void visit(Player& p, double step) {
  // A seek's picture is taken once decoded; until then the clock waits.
  if (seek_in_flight(p) && !settle_seek(p)) return;
  if (p.state == PLAYER_PLAYING) advance(p, step);
}

// Every slot listed again, after memory ran out while listing one.
void relist(Context& c, TickList& list) {
  list.slots.clear();
  list.lost = false;
  for (size_t i = 0; i < c.players.size(); ++i) {
    if (c.players[i]) list_for_ticks(static_cast<int>(i), *c.players[i]);
  }
}

}  // namespace

int tick(Context& c, double dt) {
  if (!c.is_open) return ERR_NOT_OPEN;
  if (c.update_locked) return NOTE_UPDATE_LOCKED;
  if (c.updating) return NOTE_UPDATE_BUSY;
  c.updating = true;
  audio_on_update();
  const double step = sanitized(dt);
  TickList& list = tick_list();
  if (list.lost) relist(c, list);
  if (list.lost) {
    for (const auto& slot : c.players) {
      if (slot) visit(*slot, step);
    }
  } else {
    size_t kept = 0;
    for (const int at : list.slots) {
      Player* p =
          in_range(c.players, at) ? c.players[size_t(at)].get() : nullptr;
      if (!p) continue;
      visit(*p, step);
      if (wants_ticks(*p)) list.slots[kept++] = at;
    }
    list.slots.resize(kept);
  }
  c.updating = false;
  return OK;
}

}  // namespace lumo
