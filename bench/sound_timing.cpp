// The sound's timing, as figures from simulated timelines: the steady clock
// the sound runs on between ticks is simulated (the library's worker that
// decodes ahead is real), so that a timeline of ticks and reads is played
// out exactly and faster than real time. For the sound produced by the ticks
// and for the sound decoded ahead:
//   - silence handed out through a 200 ms hitch of the script thread;
//   - read - clock at 20, 40 and 100 ms ticks (the time of the first frame a
//     read hands out, less the player's clock when it is read);
//   - the sound frames of the first read after play and after a seek;
//   - ten minutes of a reader 1 % fast and 1 % slow: silence inserted, sound
//     dropped, the largest |read - clock| after the first second.
// The times of the frames handed out come from the ring's own accounting;
// the tests find them in the sound itself.
//
//   lumo_bench_sound_timing FILE [--minutes M]
//
// FILE: a looping clip with a 48 kHz stereo track. Prints one line a figure:
// "NAME ticks|ahead VALUE".
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "audio/audio_ring.h"
#include "audio/audio_stream.h"
#include "core/context.h"
#include "lumo.h"
#include "platform/steady_clock.h"
#include "player/player.h"
#include "player/sound_ahead.h"

namespace {

constexpr int kRate = 48000;
constexpr int kRead = 1024;

double simulated = 1000;
double now() { return simulated; }

std::shared_ptr<lumo::Player> player_of(int handle) {
  lumo::Context& c = lumo::get_context();
  std::lock_guard<std::recursive_mutex> guard(c.lock);
  return lumo::lookup(c.players, handle);
}

// The clock time of the next frame the reader hands out.
double sound_time(lumo::Player& p) {
  lumo::Context& c = lumo::get_context();
  std::lock_guard<std::recursive_mutex> guard(c.lock);
  const lumo::audio::AudioRing& ring = *p.audio.stream->ring;
  if (ring.follower) return ring.follower->out_time;
  return ring.epoch_time.load() +
         double(ring.read_index.load() - ring.epoch_start.load()) *
             ring.epoch_speed.load() / kRate;
}

struct Timeline {
  int player = -1;
  bool ahead = false;
  double tick = 1.0 / 60;
  double pace = 1;  // the reader's
  std::function<bool(double)> ticks = [](double) { return true; };
  double last_tick = 0;
  double next_read = -1;  // steady time of the next read, once reading
};

int open(const char* path, bool ahead) {
  if (lumo_is_open()) lumo_close();
  simulated += 10;  // no tick of the last timeline is recent
  if (lumo_open(1, 1, 1) != OK) return -1;
  const int source = lumo_source_open_from_uri(path, 0, 0, 0);
  const int p =
      lumo_player_open_advanced(source, BACKEND_SOFTWARE, false, true, 0);
  if (p < 0) return -1;
  if (ahead) lumo_player_set_decode_ahead(p, 3);
  if (lumo_player_set_audio(p, true, kRate, 2) != OK) return -1;
  return p;
}

// The player's clock as its last tick left it, run on since.
double clock_now(int player, double last_tick) {
  const double t = lumo_player_get_time(player);
  return lumo_player_state(player) == PLAYER_PLAYING ? t + (now() - last_tick)
                                                     : t;
}

struct Figures {
  long silence = 0;  // frames of silence while playing
  long dropped = 0;
  double worst = 0;  // largest |read - clock| after `settle` seconds
  double sum = 0;
  long offsets = 0;
};

// Plays `seconds` of ticks and reads; figures of the reads after `settle`.
Figures run(Timeline& tl, double seconds, double settle,
            const std::function<void(double)>& between = {}) {
  Figures f;
  auto p = player_of(tl.player);
  std::vector<float> buffer(size_t(kRead) * 2);
  const double start = simulated;
  const double read_every = kRead / (kRate * tl.pace);
  // The reader keeps its pace from one timeline to the next.
  double next_tick = tl.tick;
  double next_read = tl.next_read < 0 ? read_every / 2 : tl.next_read - start;
  double laps = 0, last_clock = 0;
  const double lap = lumo_player_get_time_length(tl.player);
  for (;;) {
    const bool tick_first = next_tick <= next_read;
    const double t = tick_first ? next_tick : next_read;
    if (t > seconds) break;
    simulated = start + t;
    if (between) between(t);
    if (tick_first) {
      if (tl.ticks(t)) {
        // All the time since the last tick, of this timeline or the last.
        lumo_update(simulated - tl.last_tick);
        tl.last_tick = simulated;
      }
      next_tick += tl.tick;
      continue;
    }
    next_read += read_every;
    tl.next_read = start + next_read;
    if (tl.ahead) lumo::settle_sound_ahead(*p);
    double clock = clock_now(tl.player, tl.last_tick);
    if (clock + laps * lap < last_clock - lap / 2) laps += 1;
    clock += laps * lap;
    last_clock = clock;
    const double before = sound_time(*p);
    const int n = lumo_player_audio_read(tl.player, buffer.data(), kRead);
    // Where the read's first frame stood: before it for the ticks' ring;
    // the reader that follows the clock places itself within the read.
    double first = before;
    if (tl.ahead) {
      const auto& fo = *p->audio.stream->ring->follower;
      first = fo.out_time - double(n) * fo.ratio / kRate;
    }
    if (n == kRead && t >= settle) {
      const double off = first - clock;

      f.worst = std::max(f.worst, std::fabs(off));
      f.sum += off;
      f.offsets += 1;
    }
  }
  f.silence = lumo_player_get_audio_underruns(tl.player);
  f.dropped = long(p->audio.stream->ring->dropped.load());
  return f;
}

const char* mode(bool ahead) { return ahead ? "ahead" : "ticks"; }

void hitch(const char* path, bool ahead) {
  Timeline tl;
  tl.ahead = ahead;
  tl.player = open(path, ahead);
  lumo_player_play(tl.player);
  tl.last_tick = simulated;
  run(tl, 1.0, 0);
  const long before = lumo_player_get_audio_underruns(tl.player);
  tl.ticks = [](double t) { return t < 0.5 || t >= 0.7; };
  run(tl, 1.2, 0);
  std::printf("hitch200_silence %s %ld\n", mode(ahead),
              lumo_player_get_audio_underruns(tl.player) - before);
}

void offsets(const char* path, bool ahead, double tick) {
  Timeline tl;
  tl.ahead = ahead;
  tl.tick = tick;
  tl.player = open(path, ahead);
  lumo_player_play(tl.player);
  tl.last_tick = simulated;
  const Figures f = run(tl, 3.0, 0.5);
  std::printf("offset_%.0fms %s %.2f %.2f\n", 1000 * tick, mode(ahead),
              f.offsets ? 1000 * f.sum / double(f.offsets) : 0.0,
              1000 * f.worst);
}

void first_reads(const char* path, bool ahead) {
  Timeline tl;
  tl.ahead = ahead;
  tl.player = open(path, ahead);
  auto p = player_of(tl.player);
  std::vector<float> buffer(size_t(kRead) * 2);
  lumo_player_play(tl.player);
  tl.last_tick = simulated;
  simulated += 0.005;
  if (ahead) lumo::settle_sound_ahead(*p);
  const int after_play =
      lumo_player_audio_read(tl.player, buffer.data(), kRead);
  run(tl, 0.5, 0);
  lumo_player_time(tl.player, 1.0);
  simulated += 0.005;
  if (ahead) lumo::settle_sound_ahead(*p);
  const int after_seek =
      lumo_player_audio_read(tl.player, buffer.data(), kRead);
  std::printf("first_read_play %s %d\nfirst_read_seek %s %d\n", mode(ahead),
              after_play, mode(ahead), after_seek);
}

void drift(const char* path, bool ahead, double pace, double minutes) {
  Timeline tl;
  tl.ahead = ahead;
  tl.pace = pace;
  tl.player = open(path, ahead);
  lumo_player_play(tl.player);
  tl.last_tick = simulated;
  const Figures f = run(tl, minutes * 60, 1.0);
  std::printf("drift_%.2f %s %ld %ld %.2f\n", pace, mode(ahead), f.silence,
              f.dropped, 1000 * f.worst);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: %s FILE [--minutes M]\n", argv[0]);
    return 2;
  }
  const char* path = argv[1];
  double minutes = 10;
  for (int i = 2; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--minutes") == 0)
      minutes = std::atof(argv[i + 1]);
  lumo::set_steady_source(now);
  for (bool ahead : {false, true}) {
    if (open(path, ahead) < 0) {
      std::fprintf(stderr, "%s: cannot play the sound of %s\n", argv[0], path);
      return 1;
    }
    hitch(path, ahead);
    for (double tick : {0.02, 0.04, 0.1}) offsets(path, ahead, tick);
    first_reads(path, ahead);
    for (double pace : {1.01, 0.99}) drift(path, ahead, pace, minutes);
  }
  lumo_close();
  return 0;
}
