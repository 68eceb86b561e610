// lumo_player_set_audio, the track getters, the read from the audio thread
// and the underrun count.
#include <algorithm>
#include <limits>

#include "audio/audio.h"
#include "audio/audio_ring.h"
#include "audio/audio_stream.h"
#include "audio/ring_table.h"
#include "core/context.h"
#include "player/player_call.h"

using namespace lumo;

namespace {

// Switches a player's sound on and off, answers questions about its track and serves the engine's
// audio thread. Control calls run under the context lock and work on the player's AudioLink, whose
// stream exists only while sound is on. The audio thread takes no such lock: it reaches the
// samples through the ring table, so switching publishes or withdraws the ring there. Underruns of
// finished streams are added up in the link, so the count survives a switch.
constexpr int kMinRate = 8000;
constexpr int kMaxRate = 192000;

// Zero is let through for either value and left to setup_audio to interpret. So a rate of 48000
// with 0 channels passes, while 4000 with 2 is refused for its rate.
bool valid_format(int rate, int channels) {
  const bool rate_ok = rate == 0 || (rate >= kMinRate && rate <= kMaxRate);
  const bool channels_ok =
      channels == 0 || (channels >= 1 && channels <= audio::kMaxChannels);
  return rate_ok && channels_ok;
}

int64_t ring_underruns(const AudioLink& link) {
  return link.stream ? link.stream->ring->underruns.load() : 0;
}

// Does nothing when sound is already off. The order matters: the hook runs while the stream still
// exists, the underruns are saved before their ring goes, and the table entry is cleared before
// the stream is dropped, so new reads find no ring. With 3 earlier underruns and 2 in this ring,
// the link keeps 5.
void switch_off(Player& p) {
  AudioLink& link = p.audio;
  if (!link.stream) return;
  audio_on_switching_off(p);
  link.earlier_underruns += ring_underruns(link);
  audio::table_set_ring(link.slot, &link, nullptr);
  link.stream.reset();
}

int switch_on(Player& p, int rate, int channels) {
  if (!valid_format(rate, channels)) return ERR_PLAYER_VALUE;
  auto stream = std::make_unique<audio::AudioStream>();
  // With decode-ahead, a worker produces it ahead of the clock.
  switch (audio::setup_audio(p, *stream, rate, channels, p.decode_ahead > 0)) {
    case audio::SetupResult::kNoTrack:
      return ERR_PLAYER_NO_AUDIO;
    case audio::SetupResult::kBadValue:
      return ERR_PLAYER_VALUE;
    case audio::SetupResult::kOk:
      break;
  }
  // Runs after setup_audio has filled the stream and before the ring is published, so the
  // resampler for the player's present rate is dealt with before the audio thread can read.
  audio::need_resampler(*stream, p.rate);
  // The old sound is dropped only now that the new stream is ready, so a bad value or a missing
  // track returns earlier and leaves the running sound as it was.
  switch_off(p);
  AudioLink& link = p.audio;
  // The ring has to be handed to the table before the move below, since stream is null afterwards.
  audio::table_set_ring(link.slot, &link, stream->ring);
  link.stream = std::move(stream);
  audio_on_switched_on(p);
  return OK;
}

int set_latency(Player& p, double seconds) {
  // Written so that NaN is refused too.
  if (!(seconds >= 0 && seconds <= audio::kMaxLatency)) return ERR_PLAYER_VALUE;
  // The link keeps the value even while sound is off; a running ring gets its own copy, because
  // the audio side reads the ring and not the player.
  p.audio.latency = seconds;
  if (p.audio.stream) p.audio.stream->ring->latency.store(seconds);
  return OK;
}

void probe(Player& p) {
  AudioLink& link = p.audio;
  // A negative rate means not probed yet. A probe that leaves the rate at 0 is stored as well and
  // counts as done, so a file without a usable track is not probed again on each call.
  if (link.probed_rate >= 0) return;
  int rate = 0, channels = 0;
  audio::probe_audio(p, rate, channels);
  link.probed_rate = rate;
  link.probed_channels = channels;
}

}  // namespace

extern "C" {

LUMO_API int lumo_player_set_audio(int player, bool enabled, int sample_rate,
                                   int channels) {
  return with_player(player, ERR_PLAYER_HANDLE, [&](Player& p) {
    if (!enabled) {
      switch_off(p);
      return static_cast<int>(OK);
    }
    return switch_on(p, sample_rate, channels);
  });
}

LUMO_API int lumo_player_set_audio_latency(int player, double seconds) {
  return with_player(player, ERR_PLAYER_HANDLE,
                     [seconds](Player& p) { return set_latency(p, seconds); });
}

LUMO_API double lumo_player_get_audio_latency(int player) {
  return with_player(player, -1.0,
                     [](const Player& p) { return p.audio.latency; });
}

LUMO_API int lumo_player_get_audio_channels(int player) {
  return with_player(player, 0, [](Player& p) {
    probe(p);
    return p.audio.probed_channels;
  });
}

LUMO_API int lumo_player_get_audio_sample_rate(int player) {
  return with_player(player, 0, [](Player& p) {
    probe(p);
    return p.audio.probed_rate;
  });
}

LUMO_API int lumo_player_get_audio_underruns(int player) {
  return with_player(player, ERR_PLAYER_HANDLE, [](Player& p) {
    const int64_t total = p.audio.earlier_underruns + ring_underruns(p.audio);
    // The sum is kept in 64 bits and capped for the int answer: 2147483650 underruns are reported
    // as 2147483647, not as a negative number that looks like an error.
    return static_cast<int>(
        std::min<int64_t>(total, std::numeric_limits<int>::max()));
  });
}

// The engine's audio thread: no context lock, no allocation, no waiting for
// a tick; only the player's ring entry, held for the copy.
LUMO_API int lumo_player_audio_read(int player, float* out, int frames) {
  try {
    // A null buffer is accepted only with 0 frames, where there is nothing to write.
    if (frames < 0 || (frames > 0 && !out)) return ERR_PLAYER_VALUE;
    int real = 0;
    const audio::ReadStatus status =
        audio::table_read(player, out, frames, &real);
    if (status == audio::ReadStatus::kRead) return real;
    // No ring to say how many channels: the caller's buffer stays as it is.
    return status == audio::ReadStatus::kNoRing ? ERR_PLAYER_AUDIO_OFF
                                                : ERR_PLAYER_HANDLE;
  } catch (...) {
    // An exception must not cross the C boundary into the engine's audio thread, so any failure
    // becomes an error code.
    return ERR_PLAYER_HANDLE;
  }
}

}  // extern "C"
