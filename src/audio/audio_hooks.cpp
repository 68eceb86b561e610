// The hooks the update tick, the transport calls and opening call.
#include "audio/audio.h"
#include "audio/audio_ring.h"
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

void audio_on_tick(Player& p, double from) {
  audio::AudioStream* s = p.audio.stream.get();
  if (!s) return;
  audio::produce(p, *s, from, p.time);
  audio::publish_state(p, *s);
}

void audio_on_jump(Player& p) {
  audio::AudioStream* s = p.audio.stream.get();
  if (!s) return;
  audio::jump_to(p, *s, p.time);
  audio::publish_state(p, *s);
}

void audio_on_state(Player& p) {
  if (audio::AudioStream* s = p.audio.stream.get()) audio::publish_state(p, *s);
}

}  // namespace lumo
