// Plays one WebM file from start to end through the exported interface, the
// way an engine would: a player opened with autoplay, then one update tick
// per frame interval until the player has ended. Decoding is all there is;
// nothing is uploaded, so the figure compares with a decoder that shows
// nothing (vpxdec --noblit, ffmpeg -f null).
//
//   lumo_bench_play FILE      prints "frames N"
//
// Preloaded with the allocation counter, it also counts the allocations made
// from the first second of playback to the end.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "alloc_counter.h"
#include "lumo.h"
#include "standin_engine.h"

namespace {

struct Playback {
  int player = -1;
  int renderer = -1;
};

// The renderer is only there to read the player's frame number.
bool open_playback(const char* path, Playback& p) {
  if (lumo_open(1, 1, 1) != OK) return false;
  int source = lumo_source_open_from_uri(path, 0, 0, 0);
  if (source < 0) {
    std::fprintf(stderr, "cannot open %s (%d)\n", path, source);
    return false;
  }
  p.player =
      lumo_player_open_advanced(source, BACKEND_SOFTWARE, true, false, 0.0);
  if (p.player < 0) {
    std::fprintf(stderr, "no player for %s (%d)\n", path, p.player);
    return false;
  }
  p.renderer = lumo_renderer_open_advanced(p.player, 0, BACKEND_D3D11, 0);
  return p.renderer >= 0;
}

int run(const char* path) {
  lumo_bench::Engine engine;
  lumo_bench::AllocWindow window;
  Playback p;
  if (!open_playback(path, p)) return 1;
  double fps = lumo_player_get_frame_per_second(p.player);
  const double dt = fps > 0 ? 1.0 / fps : 0.04;
  const double length = lumo_player_get_time_length(p.player);
  const long max_ticks = static_cast<long>(std::ceil(length / dt)) + 1000;
  long first_counted = -1;
  for (long tick = 0; tick < max_ticks; ++tick) {
    if (lumo_player_state(p.player) != PLAYER_PLAYING) break;
    if (first_counted < 0 && lumo_player_get_time(p.player) >= 1.0) {
      first_counted = lumo_renderer_get_frame(p.renderer) + 1;
      window.begin();
    }
    lumo_update(dt);
  }
  window.end();
  const long frames = lumo_renderer_get_frame(p.renderer) + 1;
  const int state = lumo_player_state(p.player);
  std::printf("frames %ld\n", frames);
  if (window.present()) {
    window.report(stdout, first_counted < 0 ? 0 : frames - first_counted);
  }
  lumo_close();
  if (state != PLAYER_ENDED || frames <= 0) {
    std::fprintf(stderr, "playback stopped in state %d after %ld frames\n",
                 state, frames);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s FILE.webm\n", argv[0]);
    return 2;
  }
  return run(argv[1]);
}
