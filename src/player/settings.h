// Changing a player's extension settings. Each answers the call's result.
#ifndef LUMO_PLAYER_SETTINGS_H
#define LUMO_PLAYER_SETTINGS_H

namespace lumo {

struct Player;

inline constexpr int kMaxDecodeThreads = 16;

// ERR_PLAYER_NO_ALPHA for a stream without an alpha stream. A change while a
// picture is shown decodes that picture again under the new setting.
int set_alpha(Player& player, bool enabled);
int set_convert(Player& player, bool enabled);
// 1..kMaxDecodeThreads, else ERR_PLAYER_VALUE.
int set_decode_threads(Player& player, int threads);
// 0..kMaxDecodeAhead, else ERR_PLAYER_VALUE.
int change_decode_ahead(Player& player, int frames);
int set_async_seek(Player& player, bool enabled);

}  // namespace lumo

#endif
