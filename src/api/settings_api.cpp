// The exported calls of the extensions' settings, and what the pictures say
// about their colours.
#include "api/call.h"
#include "player/decode_ahead.h"
#include "player/player_clock.h"
#include "player/settings.h"

using namespace lumo;

namespace {

// Changes and reads the optional settings of a player: seeking, decoding, rate, alpha and
// conversion, along with the colour facts of its current picture. Each call runs through
// with_player, so it holds the context lock and lists the player for ticks afterwards. Simple
// flags are stored here, while settings with consequences go to a helper whose result becomes the
// answer. Boolean arguments are read as bytes before the lock is taken.
constexpr int kBadHandle = ERR_PLAYER_HANDLE;

}  // namespace

extern "C" {

LUMO_API int lumo_player_set_fast_seek(int player, lumo_bool_arg enabled) {
  return with_player(player, kBadHandle, [on = arg(enabled)](Player& p) {
    // Only the flag changes here; unlike set_async_seek, no helper runs, so this call itself does
    // nothing to a seek already under way.
    p.fast_seek = on;
    return static_cast<int>(OK);
  });
}

LUMO_API bool lumo_player_get_fast_seek(int player) {
  return with_player(player, false,
                     [](const Player& p) { return p.fast_seek; });
}

LUMO_API int lumo_player_set_decode_threads(int player, int threads) {
  return with_player(player, kBadHandle, [threads](Player& p) {
    return set_decode_threads(p, threads);
  });
}

LUMO_API int lumo_player_set_decode_ahead(int player, int frames) {
  return with_player(player, kBadHandle, [frames](Player& p) {
    // The helper's answer goes straight back to the caller, so a refused frame count shows up as
    // its error code.
    return change_decode_ahead(p, frames);
  });
}

LUMO_API int lumo_player_get_decode_waits(int player) {
  return with_player(player, kBadHandle,
                     [](const Player& p) { return p.decode_waits; });
}

LUMO_API int lumo_player_set_async_seek(int player, lumo_bool_arg enabled) {
  return with_player(player, kBadHandle, [on = arg(enabled)](Player& p) {
    return set_async_seek(p, on);
  });
}

LUMO_API bool lumo_player_get_async_seek(int player) {
  return with_player(player, false,
                     [](const Player& p) { return p.async_seek; });
}

LUMO_API bool lumo_player_is_seeking(int player) {
  // The lambda takes a mutable player because settle_seek may complete the seek while answering.
  // Polling this call can therefore change the player, and it must not be treated as a plain
  // getter.
  return with_player(player, false, [](Player& p) { return !settle_seek(p); });
}

LUMO_API int lumo_player_set_rate(int player, double rate) {
  return with_player(player, kBadHandle,
                     [rate](Player& p) { return set_rate(p, rate); });
}

LUMO_API double lumo_player_get_rate(int player) {
  // -1.0 marks a bad handle, so callers should check for it before using the rate in a
  // calculation.
  return with_player(player, -1.0, [](const Player& p) { return p.rate; });
}

LUMO_API bool lumo_player_has_alpha(int player) {
  // This tells what the stream carries, not whether alpha is in use: it can be true while
  // alpha_enabled is off and plane 3 still has size 0.
  return with_player(player, false,
                     [](const Player& p) { return p.stream.has_alpha; });
}

LUMO_API int lumo_player_set_alpha(int player, lumo_bool_arg enabled) {
  return with_player(player, kBadHandle, [on = arg(enabled)](Player& p) {
    return set_alpha(p, on);
  });
}

LUMO_API int lumo_player_set_convert(int player, lumo_bool_arg enabled) {
  return with_player(player, kBadHandle, [on = arg(enabled)](Player& p) {
    return set_convert(p, on);
  });
}

LUMO_API int lumo_player_get_color_matrix(int player) {
  // Matrix and range are read from the picture, not the stream, so they describe the picture the
  // player holds at the moment.
  return with_player(player, kBadHandle,
                     [](const Player& p) { return p.picture.color_matrix; });
}

LUMO_API bool lumo_player_get_full_range(int player) {
  // A bad handle also answers false, so false alone does not prove a limited-range picture;
  // lumo_player_get_color_matrix does report the bad handle.
  return with_player(player, false,
                     [](const Player& p) { return p.picture.full_range; });
}

}  // extern "C"
