// What one playing player costs the engine's main thread per frame: ticks
// paced at the video's frame rate, in real time as a game makes them, each
// timed on its own, for a looping clip played across its loop point.
//
//   lumo_bench_tick_cost FILE [--ahead N] [--threads N] [--seconds S]
//
// Prints "ticks N median_us M p99_us P max_us X loop_max_us L waits W".
// --ahead: pictures decoded ahead on the workers (0: decoding in the tick);
// --threads: libvpx threads per decoder. The player is set up before it
// plays, and the workers get a moment to fill their buffers first, as they
// would while a scene loads.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "lumo.h"
#include "standin_engine.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  const char* file = nullptr;
  int ahead = 0;
  int threads = 1;
  double seconds = 12;
};

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    if (std::strcmp(argv[i], "--ahead") == 0 && has_value) {
      o.ahead = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--threads") == 0 && has_value) {
      o.threads = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--seconds") == 0 && has_value) {
      o.seconds = std::atof(argv[++i]);
    } else if (!o.file) {
      o.file = argv[i];
    } else {
      return false;
    }
  }
  return o.file != nullptr;
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  const size_t i = std::min(v.size() - 1, size_t(p * double(v.size() - 1)));
  return v[i];
}

int run(const Options& o) {
  lumo_bench::Engine engine;
  if (lumo_open(1, 1, 1) != OK) return 1;
  const int source = lumo_source_open_from_uri(o.file, 0, 0, 0);
  const int player =
      source >= 0 ? lumo_player_open_advanced(source, 1, false, true, 0) : -1;
  if (player < 0 || lumo_player_set_decode_threads(player, o.threads) != OK ||
      lumo_player_set_decode_ahead(player, o.ahead) != OK) {
    std::fprintf(stderr, "cannot set up a player on %s\n", o.file);
    return 1;
  }
  const double fps = lumo_player_get_frame_per_second(player);
  const double dt = fps > 0 ? 1.0 / fps : 0.04;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  lumo_player_play(player);
  std::vector<double> ticks, near_loop;
  const auto frame = std::chrono::duration_cast<Clock::duration>(
      std::chrono::duration<double>(dt));
  auto next = Clock::now();
  double previous_time = lumo_player_get_time(player);
  int since_loop = 1000;
  const long count = long(o.seconds / dt);
  for (long i = 0; i < count; ++i) {
    const auto start = Clock::now();
    lumo_update(dt);
    const double us =
        std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    ticks.push_back(us);
    const double now = lumo_player_get_time(player);
    since_loop = now < previous_time ? 0 : since_loop + 1;
    previous_time = now;
    // The tick that loops, and the two on either side of it.
    if (since_loop <= 2) near_loop.push_back(us);
    if (since_loop == 0 && i >= 2) {
      near_loop.push_back(ticks[size_t(i) - 1]);
      near_loop.push_back(ticks[size_t(i) - 2]);
    }
    next += frame;
    std::this_thread::sleep_until(next);
  }
  std::printf(
      "ticks %zu median_us %.2f p99_us %.2f max_us %.2f loop_max_us %.2f "
      "waits %d\n",
      ticks.size(), percentile(ticks, 0.5), percentile(ticks, 0.99),
      percentile(ticks, 1.0),
      near_loop.empty() ? 0.0
                        : *std::max_element(near_loop.begin(), near_loop.end()),
      lumo_player_get_decode_waits(player));
  lumo_close();
  return near_loop.empty() ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(
        stderr, "usage: %s FILE.webm [--ahead N] [--threads N] [--seconds S]\n",
        argv[0]);
    return 2;
  }
  return run(o);
}
