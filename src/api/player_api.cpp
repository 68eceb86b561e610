// The exported calls that open, drive and close players.
#include "api/call.h"
#include "player/control.h"
#include "render/renderer.h"

using namespace lumo;

extern "C" {

// Opens players into table slots and drives them by handle, which is the slot's index. Play,
// pause, stop, loop and both seeks go through with_player_state, which passes the new state to the
// sound and lists the player for ticks once the operation is done. The calls for all players do
// the same for each occupied slot, except closing, which works on the tables directly. Wherever
// players are closed here, their renderers go first.
LUMO_API int lumo_player_open_advanced(int source, int backend,
                                       lumo_bool_arg autoplay,
                                       lumo_bool_arg loop, double start_time) {
  return with_context(static_cast<int>(ERR_PLAYER_SETUP), [&](Context& c) {
    const int slot =
        open_player(c, source, backend, arg(autoplay), arg(loop), start_time);
    // A negative answer is an error code and must not index the table. This call does not pass
    // through with_player, so it has to list the new player itself, or one opened with autoplay
    // would not be put on the tick list here.
    if (slot >= 0) list_for_ticks(slot, *c.players[size_t(slot)]);
    return slot;
  });
}

// Players run on the CPU, as sources do.
LUMO_API bool lumo_player_backend_is_mounted(int backend) {
  return lumo_source_backend_is_mounted(backend);
}

LUMO_API int lumo_player_play(int player) {
  return with_player_state(player, play);
}

LUMO_API int lumo_player_pause(int player) {
  return with_player_state(player, pause);
}

LUMO_API int lumo_player_stop(int player) {
  return with_player_state(player, [](Player& p) {
    stop(p);
    return static_cast<int>(OK);
  });
}

LUMO_API int lumo_player_set_loop(int player, lumo_bool_arg loop) {
  return with_player_state(player, [on = arg(loop)](Player& p) {
    p.loop = on;
    return static_cast<int>(OK);
  });
}

LUMO_API int lumo_player_time(int player, double seconds) {
  return with_player_state(player,
                           [seconds](Player& p) { return seek(p, seconds); });
}

LUMO_API int lumo_player_normalize_time(int player, double normalized_time) {
  return with_player_state(player, [normalized_time](Player& p) {
    // The fraction is handed on unchecked, so seek_fraction decides what happens to values outside
    // 0 to 1 or to a player without a length.
    return seek_fraction(p, normalized_time);
  });
}

LUMO_API int lumo_player_close(int player) {
  return with_context(static_cast<int>(ERR_PLAYER_HANDLE),
                      [player](Context& c) {
                        // The lookup is spelled out, not left to with_player, so that two failures
                        // stay apart: an index outside the table is a bad handle, while an empty
                        // slot inside it is a closed player.
                        if (!in_range(c.players, player))
                          return static_cast<int>(ERR_PLAYER_HANDLE);
                        auto& slot = c.players[static_cast<size_t>(player)];
                        if (!slot) return static_cast<int>(ERR_PLAYER_CLOSED);
                        // Renderers are found by the player's handle, so they are closed while
                        // that handle still names this player and not an empty slot.
                        close_renderers_of(c, player);
                        slot.reset();
                        return static_cast<int>(OK);
                      });
}

LUMO_API int lumo_player_pause_all(void) {
  return with_every_player([](Player& p) {
    if (p.state == PLAYER_PLAYING) p.state = PLAYER_PAUSED;
  });
}

LUMO_API int lumo_player_resume_all(void) {
  return with_every_player([](Player& p) {
    // Nothing records who paused a player, so every paused one starts again, including one that
    // was already paused before lumo_player_pause_all. Stopped players keep their state.
    if (p.state == PLAYER_PAUSED) p.state = PLAYER_PLAYING;
  });
}

LUMO_API int lumo_player_stop_all(void) { return with_every_player(stop); }

LUMO_API int lumo_player_close_all(void) {
  return with_context(static_cast<int>(OK), [](Context& c) {
    for (auto& slot : c.renderers) slot.reset();
    for (auto& slot : c.players) slot.reset();
    return static_cast<int>(OK);
  });
}

}  // extern "C"
