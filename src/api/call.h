// The prologue of every exported call: the library's lock, the record a
// handle names, and the caller's booleans read as bytes.
#ifndef LUMO_API_CALL_H
#define LUMO_API_CALL_H

#include <memory>
#include <type_traits>

#include "core/context.h"
#include "lumo.h"
#include "player/player.h"
#include "player/sound_link.h"
#include "player/tick_list.h"
#include "render/renderer.h"

namespace lumo {

// Any byte other than 0 is true, as a caller in another language may pass.
inline bool arg(lumo_bool_arg value) { return value != 0; }

// Runs op on the player the handle names, under the context lock; a handle
// that names none answers `bad_handle`, as does a call that cannot run.
template <typename R, typename Op>
R with_player(int handle, R bad_handle, Op&& op) noexcept {
  // A bare result enumerator would make R the enum, which cannot hold every
  // int an answer may be.
  static_assert(!std::is_enum<R>::value, "answer an int, not the enum");
  return with_context(bad_handle, [&](Context& c) {
    std::shared_ptr<Player> player = lookup(c.players, handle);
    if (!player) return bad_handle;
    const R result = static_cast<R>(op(*player));
    // Whatever the call did, a player it left playing (or seeking) ticks.
    list_for_ticks(handle, *player);
    return result;
  });
}

// The same for the transport: what it changed reaches the sound.
template <typename Op>
int with_player_state(int handle, Op&& op) noexcept {
  return with_player(handle, static_cast<int>(ERR_PLAYER_HANDLE),
                     [&](Player& p) {
                       const int result = op(p);
                       audio_on_state(p);
                       return result;
                     });
}

// Runs op on every player, in slot order, and answers 0.
template <typename Op>
int with_every_player(Op&& op) noexcept {
  return with_context(static_cast<int>(OK), [&](Context& c) {
    for (size_t i = 0; i < c.players.size(); ++i) {
      Player* p = c.players[i].get();
      if (!p) continue;
      op(*p);
      audio_on_state(*p);
      list_for_ticks(static_cast<int>(i), *p);
    }
    return static_cast<int>(OK);
  });
}

// Runs op on the renderer the handle names, under the context lock.
template <typename R, typename Op>
R with_renderer(int handle, R bad_handle, Op&& op) noexcept {
  static_assert(!std::is_enum<R>::value, "answer an int, not the enum");
  return with_context(bad_handle, [&](Context& c) {
    std::shared_ptr<Renderer> renderer = lookup(c.renderers, handle);
    return renderer ? static_cast<R>(op(c, *renderer)) : bad_handle;
  });
}

}  // namespace lumo

#endif
