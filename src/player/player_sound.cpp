// The player's sound kept in step with its clock. Without decode-ahead the
// tick produces the sound of the interval it covered. With it, a worker
// produces ahead of the clock (sound_ahead.h), and the calls tell the
// reader where the clock stands and when it runs (the reader extrapolates
// from there, audio/clock_follow.h), and start the producer again wherever
// the clock jumps.
#include <algorithm>

#include "audio/audio_ring.h"
#include "audio/audio_stream.h"
#include "audio/ring_table.h"
#include "platform/steady_clock.h"
#include "player/player.h"
#include "player/player_clock.h"
#include "player/sound_ahead.h"
#include "player/sound_link.h"

namespace lumo {
namespace {

// A tick tops the ring up (quietly, through the pool's looking thread) once
// it has room for this many of the worker's steps.
constexpr int64_t kRefillSteps = 4;

// When the last tick began (steady seconds; below 0 before the first). The
// next tick adds all the time since it to a playing player's clock, also to
// one that was seeked or started meanwhile: the clock between ticks runs
// from there. Written and read by the calls only.
double last_tick = -1;

// Whether the player plays or has ended, for the reader.
void publish_state(const Player& p, audio::AudioStream& s) {
  audio::publish_state(s, p.state == PLAYER_PLAYING, p.state == PLAYER_ENDED);
}

void publish_clock(const Player& p, audio::AudioStream& s, bool at_tick) {
  audio::ClockSnapshot c;
  c.at = s.clock_laps + p.time;
  const double now = steady_seconds();
  // A tick long overdue (or one of another clock) is no base: the next one
  // starts the sound again anyway.
  const bool recent =
      now >= last_tick && now - last_tick <= audio::kMaxTickSeconds;
  c.steady = at_tick || !recent ? now : last_tick;
  c.rate = p.rate;
  c.running = clock_running(p);
  c.ended = p.state == PLAYER_ENDED;
  if (c.ended) c.end = c.at;
  c.epoch = s.ring->epoch.load();
  s.ring->clock.publish(c);
  s.published_running = c.running;
  s.published_ended = c.ended;
}

double lap_seconds(const audio::AudioStream& s) {
  return static_cast<double>(s.lap_frames) / s.codec->rate;
}

// Drops what is buffered and starts again at the clock, with the player's
// rate and loop flag as they are now.
void jump(Player& p, audio::AudioStream& s) {
  const double speed = p.rate;
  std::unique_lock<std::mutex> guard = hold_sound_ahead(p);
  audio::need_resampler(s, speed);
  s.speed = speed;
  s.muted = !rate_has_sound(speed);
  s.loop = p.loop;
  audio::jump_to(p.stream, s, p.time);
  // The workers start again at once: they have the first read's worth in
  // about a millisecond, and the script thread never waits for decoding.
  if (guard) guard.unlock();
  publish_state(p, s);
  if (!s.ahead) return;
  publish_clock(p, s, false);
  poke_sound_ahead(p, true);
}

// The stream produced by the ticks or ahead of the clock from now on, with
// a ring for that; the ticks where no worker can be had.
void become(Player& p, audio::AudioStream& s, bool ahead) {
  AudioLink& link = p.audio;
  stop_sound_ahead(p);
  if (ahead != s.ahead) {
    link.earlier_underruns += s.ring->underruns.load();
    audio::remake_ring(s, ahead);
    audio::table_set_ring(link.slot, &link, s.ring);
  }
  if (ahead && !start_sound_ahead(p)) {
    become(p, s, false);
    return;
  }
  jump(p, s);
}

void tick_ahead(Player& p, audio::AudioStream& s, double from, double step) {
  if (p.time < from) {
    // A loop: the reader's clock runs on through it, as the sound does.
    if (s.lap_frames > 0 && p.loop && step * p.rate < lap_seconds(s)) {
      s.clock_laps += lap_seconds(s);
    } else {
      jump(p, s);
      return;
    }
  }
  // A hitch longer than the reader extrapolates over: the sound starts
  // again at the new clock.
  if (step > audio::kMaxTickSeconds) {
    jump(p, s);
    return;
  }
  if (clock_running(p) && !s.published_running) {
    jump(p, s);  // see audio_on_state
    return;
  }
  publish_state(p, s);
  publish_clock(p, s, true);
  if (s.ring->free_frames() >= kRefillSteps * audio::kStageFrames)
    poke_sound_ahead(p, false);
}

}  // namespace

AudioLink::AudioLink() = default;

AudioLink::~AudioLink() {
  if (slot >= 0) audio::table_player_closed(slot, this);
}

void audio_on_open(Player& p, int slot) {
  p.audio.slot = slot;
  audio::table_player_opened(slot, &p.audio);
}

void audio_on_update() { last_tick = steady_seconds(); }

void audio_on_tick(Player& p, double from, double step) {
  audio::AudioStream* s = p.audio.stream.get();
  if (!s) return;
  if (s->ahead) {
    tick_ahead(p, *s, from, step);
    return;
  }
  audio::produce(p.stream, *s, p.loop, from, p.time);
  publish_state(p, *s);
}

void audio_on_jump(Player& p) {
  if (audio::AudioStream* s = p.audio.stream.get()) jump(p, *s);
}

void audio_on_state(Player& p) {
  audio::AudioStream* s = p.audio.stream.get();
  if (!s) return;
  publish_state(p, *s);
  if (!s->ahead) return;
  if (s->loop != p.loop) {
    std::unique_lock<std::mutex> guard = hold_sound_ahead(p);
    s->loop = p.loop;
    if (guard) guard.unlock();
    poke_sound_ahead(p, true);
  }
  // The reader had run on past the clock where it stopped (by up to a
  // tick): the sound starts again at the clock when it runs again. Else
  // only a change is published; the clock a tick left runs on untouched.
  if (clock_running(p) && !s->published_running) {
    jump(p, *s);
  } else if (clock_running(p) != s->published_running ||
             (p.state == PLAYER_ENDED) != s->published_ended) {
    publish_clock(p, *s, false);
  }
}

void audio_on_rate(Player& p) { audio_on_jump(p); }

void audio_on_settings(Player& p) {
  audio::AudioStream* s = p.audio.stream.get();
  const bool ahead = p.decode_ahead > 0;
  if (s && ahead != s->ahead) become(p, *s, ahead);
}

void audio_on_switched_on(Player& p) {
  audio::AudioStream& s = *p.audio.stream;
  s.ring->latency.store(p.audio.latency);
  become(p, s, s.ahead);
}

void audio_on_switching_off(Player& p) { stop_sound_ahead(p); }

}  // namespace lumo
