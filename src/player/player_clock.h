// The player's clock: its playback rate, and whether it runs.
#ifndef LUMO_PLAYER_PLAYER_CLOCK_H
#define LUMO_PLAYER_PLAYER_CLOCK_H

namespace lumo {

struct Player;

// The playback rates a player takes; the tick advances its clock by
// dt x rate.
inline constexpr double kMinRate = 0.0625;
inline constexpr double kMaxRate = 16.0;
// The sound follows the rate (resampled, its pitch with it) within these and
// is silent outside them.
inline constexpr double kMinSoundRate = 0.25;
inline constexpr double kMaxSoundRate = 4.0;

// Whether the player's clock runs now, as the sound sees it: the player
// plays, the last tick moved its clock (a tick with dt 0 is the engine
// paused) and no seek in flight holds it at its target. Between two ticks
// the sound runs on where this is true. Every condition that holds a playing
// player's clock belongs here.
bool clock_running(const Player& player);

// The rate the tick advances the clock by: kMinRate..kMaxRate, else
// ERR_PLAYER_VALUE (NaN included).
int set_rate(Player& player, double rate);

// Whether the sound at `rate` is heard at all.
bool rate_has_sound(double rate);

}  // namespace lumo

#endif
