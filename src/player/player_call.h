// The prologue of the exported calls on one player.
#ifndef LUMO_PLAYER_PLAYER_CALL_H
#define LUMO_PLAYER_PLAYER_CALL_H

#include <memory>

#include "core/context.h"
#include "player/player.h"

namespace lumo {

// Runs op on the player the handle names, under the context lock; a handle
// that names none answers `bad_handle`, as does a call that cannot run.
template <typename R, typename Op>
R with_player(int handle, R bad_handle, Op&& op) noexcept {
  return with_context(bad_handle, [&](Context& c) {
    std::shared_ptr<Player> player = lookup(c.players, handle);
    return player ? static_cast<R>(op(*player)) : bad_handle;
  });
}

}  // namespace lumo

#endif
