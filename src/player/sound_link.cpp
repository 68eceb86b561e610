// Switching a player's sound on and off, and what it says of itself.
#include "player/sound_link.h"

#include <algorithm>
#include <limits>

#include "audio/audio_ring.h"
#include "audio/audio_stream.h"
#include "audio/ring_table.h"
#include "player/player.h"
#include "player/sound_link.h"

namespace lumo {
namespace {

// Zero passes for either value, as it asks for the track's own; a negative number fails both
// checks.
bool valid_format(int rate, int channels) {
  const bool rate_ok = rate == 0 || (rate >= audio::kMinSampleRate &&
                                     rate <= audio::kMaxSampleRate);
  const bool channels_ok =
      channels == 0 || (channels >= 1 && channels <= audio::kMaxChannels);
  return rate_ok && channels_ok;
}

int64_t ring_underruns(const AudioLink& link) {
  return link.stream ? link.stream->ring->underruns.load() : 0;
}

// The order matters: the hook runs while the stream still exists, its underruns are added to the
// running total before it goes, and the table gets a null ring before the stream is reset. Without
// a stream it does nothing, so calling it twice is harmless.
void switch_off(Player& p) {
  AudioLink& link = p.audio;
  if (!link.stream) return;
  audio_on_switching_off(p);
  link.earlier_underruns += ring_underruns(link);
  audio::table_set_ring(link.slot, &link, nullptr);
  link.stream.reset();
}

}  // namespace

int switch_sound_off(Player& p) {
  switch_off(p);
  return OK;
}

int switch_sound_on(Player& p, int rate, int channels) {
  if (!valid_format(rate, channels)) return ERR_PLAYER_VALUE;
  auto stream = std::make_unique<audio::AudioStream>();
  // With decode-ahead, a worker produces it ahead of the clock.
  switch (audio::setup_audio(p.stream, *stream, p.audio.slot, rate, channels,
                             p.decode_ahead > 0)) {
    case audio::SetupResult::kNoTrack:
      return ERR_PLAYER_NO_AUDIO;
    case audio::SetupResult::kBadValue:
      return ERR_PLAYER_VALUE;
    case audio::SetupResult::kOk:
      break;
  }
  audio::need_resampler(*stream, p.rate);
  // The old stream goes only after the new one is set up, so a refused format or a missing track
  // leaves the current sound on.
  switch_off(p);
  AudioLink& link = p.audio;
  // Must come before the move, which leaves the local pointer null.
  audio::table_set_ring(link.slot, &link, stream->ring);
  link.stream = std::move(stream);
  audio_on_switched_on(p);
  return OK;
}

int set_sound_latency(Player& p, double seconds) {
  // Written so that NaN is refused too.
  if (!(seconds >= 0 && seconds <= audio::kMaxLatency)) return ERR_PLAYER_VALUE;
  p.audio.latency = seconds;
  if (p.audio.stream) p.audio.stream->ring->latency.store(seconds);
  return OK;
}

void probe_sound(Player& p) {
  AudioLink& link = p.audio;
  // Only a negative rate means not asked yet; a stored 0 also ends the probing.
  if (link.probed_rate >= 0) return;
  int rate = 0, channels = 0;
  audio::probe_audio(p.stream, rate, channels);
  link.probed_rate = rate;
  link.probed_channels = channels;
}

// With 3 underruns from earlier streams and 2 in the current ring it answers 5; the 64-bit sum is
// capped at the largest int instead of wrapping.
int sound_underruns(const Player& p) {
  const int64_t total = p.audio.earlier_underruns + ring_underruns(p.audio);
  return static_cast<int>(
      std::min<int64_t>(total, std::numeric_limits<int>::max()));
}

}  // namespace lumo
