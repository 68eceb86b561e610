// The exported calls of the sound: switching it on, the track's format, the
// engine's latency, the read from the audio thread and the underruns.
#include "api/call.h"
#include "audio/ring_table.h"
#include "player/sound_link.h"

using namespace lumo;

namespace {

constexpr int kBadHandle = ERR_PLAYER_HANDLE;

}  // namespace

extern "C" {

LUMO_API int lumo_player_set_audio(int player, lumo_bool_arg enabled,
                                   int sample_rate, int channels) {
  return with_player(player, kBadHandle, [&](Player& p) {
    return arg(enabled) ? switch_sound_on(p, sample_rate, channels)
                        : switch_sound_off(p);
  });
}

LUMO_API int lumo_player_set_audio_latency(int player, double seconds) {
  return with_player(player, kBadHandle, [seconds](Player& p) {
    return set_sound_latency(p, seconds);
  });
}

LUMO_API double lumo_player_get_audio_latency(int player) {
  return with_player(player, -1.0,
                     [](const Player& p) { return p.audio.latency; });
}

LUMO_API int lumo_player_get_audio_channels(int player) {
  return with_player(player, 0, [](Player& p) {
    probe_sound(p);
    return p.audio.probed_channels;
  });
}

LUMO_API int lumo_player_get_audio_sample_rate(int player) {
  return with_player(player, 0, [](Player& p) {
    probe_sound(p);
    return p.audio.probed_rate;
  });
}

LUMO_API int lumo_player_get_audio_underruns(int player) {
  return with_player(player, kBadHandle,
                     [](const Player& p) { return sound_underruns(p); });
}

// The engine's audio thread: no context lock, no allocation, no waiting for
// a tick; only the player's ring entry, held for the copy.
LUMO_API int lumo_player_audio_read(int player, float* out, int frames) {
  try {
    if (frames < 0 || (frames > 0 && !out)) return ERR_PLAYER_VALUE;
    int real = 0;
    const audio::ReadStatus status =
        audio::table_read(player, out, frames, &real);
    if (status == audio::ReadStatus::kRead) return real;
    // No ring to say how many channels: the caller's buffer stays as it is.
    return status == audio::ReadStatus::kNoRing ? ERR_PLAYER_AUDIO_OFF
                                                : ERR_PLAYER_HANDLE;
  } catch (...) {
    return ERR_PLAYER_HANDLE;
  }
}

}  // extern "C"
