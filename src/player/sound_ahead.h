// With sound and decode-ahead on, a worker of the pool keeps the player's
// sound ring filled ahead of the clock (as full as it goes: 2 s of sound),
// so that what the engine's audio thread reads never depends on when the
// script thread ticks. The worker and the calls that change the sound
// (jumps, the loop flag, switching it off) produce under one lock of the
// player's sound, never the library's.
#ifndef LUMO_PLAYER_SOUND_AHEAD_H
#define LUMO_PLAYER_SOUND_AHEAD_H

#include <condition_variable>
#include <mutex>

#include "threads/worker_pool.h"

namespace lumo {

struct Player;
namespace audio {
struct AudioStream;
}

struct SoundAhead {
  PoolTask task;
  std::mutex lock;                  // the producer's: held by whoever produces
  std::condition_variable stepped;  // a step ended
  Player* player = nullptr;
  audio::AudioStream* stream = nullptr;  // null: nothing to produce
};

// The worker produces the player's sound from now on. False when it cannot
// (no thread, no memory): the ticks then go on producing it.
bool start_sound_ahead(Player& player);
// Stops the worker and waits out a step that runs.
void stop_sound_ahead(Player& player);
// Stops it for good; the player is going.
void detach_sound_ahead(Player& player);
// The producer's lock, for a call that changes the stream; holds nothing
// when no worker produces.
std::unique_lock<std::mutex> hold_sound_ahead(Player& player);
// Queues a step: at once (`now`), or quietly for the pool's looking thread.
void poke_sound_ahead(Player& player, bool now);
// For tests and benchmarks that play out a timeline faster than real time:
// waits (a few seconds at most) until the worker has filled the ring at
// least half (1 s of sound) or the sound has ended. False when it did not
// get there.
bool settle_sound_ahead(Player& player);

}  // namespace lumo

#endif
