#include "player/sound_ahead.h"

#include <chrono>
#include <new>

#include "audio/audio_ring.h"
#include "audio/audio_stream.h"
#include "player/player.h"

namespace lumo {
namespace {

// A step makes this much sound (about 10 ms: a call that changes the sound
// waits for a step under way, at most one packet's decoding); the ring is
// topped up while it has room for one more.
constexpr int64_t kStepFrames = audio::kStageFrames / 2;

bool has_room(const audio::AudioStream& s) {
  return !s.muted && s.ring->free_frames() >= kStepFrames;
}

bool step(void* owner) {
  auto& a = *static_cast<SoundAhead*>(owner);
  bool more = false;
  {
    std::lock_guard<std::mutex> guard(a.lock);
    if (a.stream && a.player && has_room(*a.stream)) {
      try {
        more = audio::produce_ahead(a.player->stream, *a.stream, kStepFrames) >
                   0 &&
               has_room(*a.stream);
      } catch (...) {
        more = false;  // the sound stays as it is; the next poke tries again
      }
    }
  }
  a.stepped.notify_all();
  return more;
}

}  // namespace

void SoundAheadDeleter::operator()(SoundAhead* ahead) const { delete ahead; }

bool start_sound_ahead(Player& p) {
  audio::AudioStream* s = p.audio.stream.get();
  if (!s || !pool_start()) return false;
  if (!p.sound_ahead) {
    try {
      p.sound_ahead.reset(new SoundAhead);
    } catch (const std::bad_alloc&) {
      return false;
    }
    p.sound_ahead->task.step = step;
    p.sound_ahead->task.owner = p.sound_ahead.get();
    p.sound_ahead->player = &p;
  }
  {
    std::lock_guard<std::mutex> guard(p.sound_ahead->lock);
    p.sound_ahead->stream = s;
  }
  pool_attach(p.sound_ahead->task);
  pool_schedule(p.sound_ahead->task);
  return true;
}

void stop_sound_ahead(Player& p) {
  if (!p.sound_ahead) return;
  {
    std::lock_guard<std::mutex> guard(p.sound_ahead->lock);
    p.sound_ahead->stream = nullptr;
  }
  pool_detach(p.sound_ahead->task);
}

void detach_sound_ahead(Player& p) {
  if (!p.sound_ahead) return;
  stop_sound_ahead(p);
  std::lock_guard<std::mutex> guard(p.sound_ahead->lock);
  p.sound_ahead->player = nullptr;
}

std::unique_lock<std::mutex> hold_sound_ahead(Player& p) {
  if (!p.sound_ahead) return {};
  return std::unique_lock<std::mutex>(p.sound_ahead->lock);
}

void poke_sound_ahead(Player& p, bool now) {
  if (p.sound_ahead) pool_schedule(p.sound_ahead->task, now);
}

bool settle_sound_ahead(Player& p) {
  SoundAhead* a = p.sound_ahead.get();
  if (!a) return false;
  const auto give_up =
      std::chrono::steady_clock::now() + std::chrono::seconds(10);
  std::unique_lock<std::mutex> guard(a->lock);
  for (;;) {
    if (!a->stream) return false;
    const audio::AudioStream& s = *a->stream;
    // Half full at least (as the worker keeps it between two real reads),
    // or nothing more to come: the end of a stream that does not loop.
    if (s.muted || s.ring->free_frames() < s.ring->capacity / 2 ||
        (!s.loop && s.lap_frames > 0 && s.position >= s.lap_frames))
      return true;
    if (std::chrono::steady_clock::now() > give_up) return false;
    guard.unlock();
    pool_schedule(a->task);
    guard.lock();
    a->stepped.wait_for(guard, std::chrono::milliseconds(5));
  }
}

}  // namespace lumo
