// The update tick, under the library's lock.
#ifndef LUMO_PLAYER_TICK_H
#define LUMO_PLAYER_TICK_H

namespace lumo {

struct Context;

// Advances every playing player by `dt` seconds (a negative or non-finite
// dt counts as 0) and decodes up to its clock; takes the pictures of seeks
// that have finished. Answers the call's result: ERR_NOT_OPEN,
// NOTE_UPDATE_LOCKED, NOTE_UPDATE_BUSY (a tick inside a tick) or OK.
int tick(Context& context, double dt);

}  // namespace lumo

#endif
