// Seeks in seconds, with and without fast seeking: on a freshly opened
// player, to 10 %, 50 % and 90 % of the stream, back to 0, and once more to
// the picture already shown. Each step is timed alone; bringing a fresh
// player to where the step starts (the steps before it) is not. Next to them,
// the peer of the fast ones: decoding one keyframe interval.
#include <chrono>

#include "bench_common.h"
#include "lumo.h"

namespace lumo_bench {
namespace {

constexpr double kSteps[] = {0.1, 0.5, 0.9, 0.0};
constexpr int kCurrent = 4;  // the step that seeks to the picture shown
const char* const kStepNames[] = {"to_10", "to_50", "to_90", "to_0", "current"};

double target(int step, double length) {
  return step < kCurrent ? kSteps[step] * length : kSteps[kCurrent - 1];
}

double timed_seek(int player, double seconds) {
  const auto start = std::chrono::steady_clock::now();
  lumo_player_time(player, seconds);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start)
      .count();
}

// Times `seek(player, length)` on a freshly opened player per iteration.
template <typename Seek>
void on_fresh_players(benchmark::State& state, const std::string& clip,
                      Seek&& seek) {
  const int source = open_context_and_source(clip, 1, 1);
  if (source < 0) {
    state.SkipWithError("cannot open the clip");
    return;
  }
  for (auto _ : state) {
    const int player =
        lumo_player_open_advanced(source, BACKEND_SOFTWARE, false, false, 0.0);
    const double length = lumo_player_get_time_length(player);
    if (player < 0 || !(length > 0)) {
      state.SkipWithError("cannot open a player on the clip");
      break;
    }
    state.SetIterationTime(seek(player, length));
    lumo_player_close(player);
  }
  lumo_close();
}

void seek_step(benchmark::State& state, const std::string& clip, bool fast,
               int step) {
  on_fresh_players(state, clip, [&](int player, double length) {
    lumo_player_set_fast_seek(player, fast);
    for (int i = 0; i < step; ++i) lumo_player_time(player, target(i, length));
    return timed_seek(player, target(step, length));
  });
}

// From the first picture to the last one before the second keyframe, without
// fast seeking: every picture of one keyframe interval.
void interval(benchmark::State& state, const std::string& clip,
              double keyframe_interval) {
  on_fresh_players(state, clip, [&](int player, double) {
    lumo_player_time(player, 0.0);
    return timed_seek(player, keyframe_interval - 0.01);
  });
}

}  // namespace

void register_seek_benchmarks(const std::string& clip, int repetitions,
                              double keyframe_interval) {
  const std::string name = clip_name(clip);
  for (const bool fast : {false, true}) {
    for (int step = 0; step <= kCurrent; ++step) {
      const std::string label = std::string("seek/") +
                                (fast ? "fast/" : "plain/") + kStepNames[step] +
                                "/" + name;
      with_spread(benchmark::RegisterBenchmark(label.c_str(), seek_step, clip,
                                               fast, step))
          ->UseManualTime()
          ->Iterations(1)
          ->Repetitions(repetitions)
          ->Unit(benchmark::kMillisecond);
    }
  }
  with_spread(benchmark::RegisterBenchmark(("seek/interval/" + name).c_str(),
                                           interval, clip, keyframe_interval))
      ->UseManualTime()
      ->Iterations(1)
      ->Repetitions(repetitions)
      ->Unit(benchmark::kMillisecond);
}

}  // namespace lumo_bench
