// A player's sound: the record that holds it, switching it on and off, and
// the hooks through which the rest of the library keeps it in step with the
// player's clock (player_sound.cpp).
#ifndef LUMO_PLAYER_SOUND_LINK_H
#define LUMO_PLAYER_SOUND_LINK_H

#include <cstdint>
#include <memory>

namespace lumo {

struct Player;

namespace audio {
struct AudioStream;
}

// A player's sound: none until lumo_player_set_audio switches it on.
struct AudioLink {
  int slot = -1;
  std::unique_ptr<audio::AudioStream> stream;
  int64_t earlier_underruns = 0;  // of streams switched off since
  int probed_rate = -1;           // the track's own, once asked
  int probed_channels = -1;
  double latency = 0;  // the engine's output latency, seconds

  AudioLink();
  AudioLink(const AudioLink&) = delete;
  AudioLink& operator=(const AudioLink&) = delete;
  ~AudioLink();
};

// lumo_player_set_audio: the first Opus or Vorbis track at `rate` Hz and
// `channels` channels (0: the track's own). Answers the call's result.
int switch_sound_on(Player& player, int rate, int channels);
int switch_sound_off(Player& player);
// The engine's output latency the sound is put ahead by: 0..kMaxLatency
// seconds, else ERR_PLAYER_VALUE.
int set_sound_latency(Player& player, double seconds);
// The track's own rate and channels, found once (0 and 0 without one).
void probe_sound(Player& player);
// Frames of silence handed out while playing, since the player opened.
int sound_underruns(const Player& player);

// The player has just been stored in players slot `slot`.
void audio_on_open(Player& player, int slot);
// An update tick starts (before any player's).
void audio_on_update();
// An update tick of `step` seconds moved the player's clock from `from` to
// its `time`.
void audio_on_tick(Player& player, double from, double step);
// The clock jumped (seek, stop, a restart from the end).
void audio_on_jump(Player& player);
// The player's state may have changed (play, pause, loop, the _all calls).
void audio_on_state(Player& player);
// The playback rate changed.
void audio_on_rate(Player& player);
// Decode-ahead was switched on or off.
void audio_on_settings(Player& player);
// The stream was just made (it starts at the clock), or is about to go.
void audio_on_switched_on(Player& player);
void audio_on_switching_off(Player& player);

}  // namespace lumo

#endif
