// Transport: what play, pause, stop and the two seeks do to a player. Each
// answers the call's result code.
#ifndef LUMO_PLAYER_CONTROL_H
#define LUMO_PLAYER_CONTROL_H

namespace lumo {

struct Player;

int play(Player& player);
int pause(Player& player);
// Clock 0, stopped, decoding back at the first frame.
void stop(Player& player);
// A seek in seconds, and by a fraction of the duration.
int seek(Player& player, double seconds);
int seek_fraction(Player& player, double fraction);

}  // namespace lumo

#endif
