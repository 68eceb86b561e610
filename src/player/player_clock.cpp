// The player's clock rate (lumo_player_set_rate, lumo_player_get_rate) and
// what the sound needs to know of the clock.
#include "player/player_clock.h"

#include <cmath>

#include "audio/audio.h"
#include "player/async_seek.h"
#include "player/player_call.h"

namespace lumo {

bool clock_running(const Player& p) {
  // A seek in flight holds the clock at its target until its picture shows.
  return p.state == PLAYER_PLAYING && !p.tick_held_clock && !seek_in_flight(p);
}

bool rate_has_sound(double rate) {
  return rate >= kMinSoundRate && rate <= kMaxSoundRate;
}

}  // namespace lumo

using namespace lumo;

extern "C" {

LUMO_API int lumo_player_set_rate(int player, double rate) {
  return with_player(player, static_cast<int>(ERR_PLAYER_HANDLE),
                     [rate](Player& p) {
                       // Written so that NaN is refused too.
                       if (!(rate >= kMinRate && rate <= kMaxRate))
                         return static_cast<int>(ERR_PLAYER_VALUE);
                       if (rate == p.rate) return static_cast<int>(OK);
                       p.rate = rate;
                       audio_on_rate(p);
                       return static_cast<int>(OK);
                     });
}

LUMO_API double lumo_player_get_rate(int player) {
  return with_player(player, -1.0, [](const Player& p) { return p.rate; });
}

}  // extern "C"
