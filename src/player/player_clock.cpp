// The player's clock rate and what the sound needs to know of the clock.
#include "player/player_clock.h"

#include <cmath>

#include "player/async_seek.h"
#include "player/player.h"
#include "player/sound_link.h"

namespace lumo {

bool clock_running(const Player& p) {
  // A seek in flight holds the clock at its target until its picture shows.
  return p.state == PLAYER_PLAYING && !p.tick_held_clock && !seek_in_flight(p);
}

bool rate_has_sound(double rate) {
  return rate >= kMinSoundRate && rate <= kMaxSoundRate;
}

int set_rate(Player& p, double rate) {
  // Written so that NaN is refused too.
  if (!(rate >= kMinRate && rate <= kMaxRate)) return ERR_PLAYER_VALUE;
  if (rate == p.rate) return OK;
  p.rate = rate;
  audio_on_rate(p);
  return OK;
}

}  // namespace lumo
