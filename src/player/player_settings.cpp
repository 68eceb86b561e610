// Per-player settings of the extensions, each off when a player opens: fast
// seeking, the alpha stream, the conversion of other sample formats; and what
// the pictures say about their colours.
#include "core/context.h"
#include "player/player.h"

using namespace lumo;

namespace {

template <typename R, typename Op>
R with_player(int handle, R bad_handle, Op&& op) {
  return with_context(bad_handle, [&](Context& c) {
    std::shared_ptr<Player> player = lookup(c.players, handle);
    return player ? static_cast<R>(op(*player)) : bad_handle;
  });
}

constexpr int kBadHandle = ERR_PLAYER_HANDLE;

// A changed setting applies to the picture on show as well: a player that
// has been decoding decodes again up to its clock under the new setting, so
// the alpha plane (or the converted picture) is that of the same picture. A
// stopped player that has shown nothing stays so.
void apply(Player& p) {
  const bool decoding = !p.picture.plane_y.empty() || p.session.packet_pending;
  rewind(p);
  if (decoding) decode_to(p, p.time);
}

int set_alpha(Player& p, bool enabled) {
  if (enabled && !p.has_alpha) return ERR_PLAYER_NO_ALPHA;
  if (p.alpha_enabled == enabled) return OK;
  p.alpha_enabled = enabled;
  apply(p);
  return OK;
}

int set_convert(Player& p, bool enabled) {
  if (p.convert_enabled == enabled) return OK;
  p.convert_enabled = enabled;
  apply(p);
  return OK;
}

}  // namespace

extern "C" {

LUMO_API int lumo_player_set_fast_seek(int player, bool enabled) {
  return with_player(player, kBadHandle, [enabled](Player& p) {
    p.fast_seek = enabled;
    return static_cast<int>(OK);
  });
}

LUMO_API bool lumo_player_get_fast_seek(int player) {
  return with_player(player, false,
                     [](const Player& p) { return p.fast_seek; });
}

LUMO_API bool lumo_player_has_alpha(int player) {
  return with_player(player, false,
                     [](const Player& p) { return p.has_alpha; });
}

LUMO_API int lumo_player_set_alpha(int player, bool enabled) {
  return with_player(player, kBadHandle,
                     [enabled](Player& p) { return set_alpha(p, enabled); });
}

LUMO_API int lumo_player_set_convert(int player, bool enabled) {
  return with_player(player, kBadHandle,
                     [enabled](Player& p) { return set_convert(p, enabled); });
}

LUMO_API int lumo_player_get_color_matrix(int player) {
  return with_player(player, kBadHandle,
                     [](const Player& p) { return p.picture.color_matrix; });
}

LUMO_API bool lumo_player_get_full_range(int player) {
  return with_player(player, false,
                     [](const Player& p) { return p.picture.full_range; });
}

}  // extern "C"
