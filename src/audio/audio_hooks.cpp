// The player's sound record, and its place in the audio thread's table.
// The hooks that keep the sound in step with the clock are the player's
// (player/player_sound.cpp).
#include "audio/audio.h"
#include "audio/audio_stream.h"
#include "audio/ring_table.h"
#include "player/player.h"

namespace lumo {

AudioLink::AudioLink() = default;

AudioLink::~AudioLink() {
  if (slot >= 0) audio::table_player_closed(slot, this);
}

void audio_on_open(Player& p, int slot) {
  p.audio.slot = slot;
  audio::table_player_opened(slot, &p.audio);
}

}  // namespace lumo
