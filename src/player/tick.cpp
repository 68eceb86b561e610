// The update tick: advances every playing player and decodes up to its clock.
#include "player/tick.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/context.h"
#include "player/async_seek.h"
#include "player/player.h"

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

}  // namespace

int tick(Context& c, double dt) {
  if (!c.is_open) return ERR_NOT_OPEN;
  if (c.update_locked) return NOTE_UPDATE_LOCKED;
  if (c.updating) return NOTE_UPDATE_BUSY;
  c.updating = true;
  audio_on_update();
  const double step = sanitized(dt);
  for (const auto& slot : c.players) {
    if (!slot) continue;
    // A seek's picture is taken once decoded; until then the clock waits.
    if (seek_in_flight(*slot) && !settle_seek(*slot)) continue;
    if (slot->state == PLAYER_PLAYING) advance(*slot, step);
  }
  c.updating = false;
  return OK;
}

}  // namespace lumo
