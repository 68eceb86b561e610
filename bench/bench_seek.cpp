// Seeks in seconds on a stopped player: back to 0 from the end, forward from
// 0 to the end, and from the end back to the middle. Only the seek itself is
// timed; bringing the player to where the seek starts is not.
#include <chrono>

#include "bench_common.h"
#include "lumo.h"

namespace lumo_bench {
namespace {

enum class Seek { kEndToZero, kZeroToEnd, kEndToMiddle };

struct Span {
  double from, to;
};

Span span_of(Seek kind, double length) {
  switch (kind) {
    case Seek::kEndToZero:
      return {length, 0.0};
    case Seek::kZeroToEnd:
      return {0.0, length};
    case Seek::kEndToMiddle:
      break;
  }
  return {length, length / 2};
}

void seek(benchmark::State& state, const std::string& clip, Seek kind) {
  int source = open_context_and_source(clip, 1, 1);
  int player =
      lumo_player_open_advanced(source, BACKEND_SOFTWARE, false, false, 0.0);
  int renderer = lumo_renderer_open_advanced(player, 0, BACKEND_D3D11, 0);
  const Span span = span_of(kind, lumo_player_get_time_length(player));
  if (renderer < 0 || span.from == span.to) {
    state.SkipWithError("cannot open the clip");
    return;
  }
  int frames_at_end = 0;
  for (auto _ : state) {
    lumo_player_time(player, span.from);
    const auto start = std::chrono::steady_clock::now();
    lumo_player_time(player, span.to);
    const auto stop = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(stop - start).count());
    if (kind != Seek::kZeroToEnd) continue;
    frames_at_end = lumo_renderer_get_frame(renderer) + 1;
  }
  if (kind == Seek::kZeroToEnd && frames_at_end <= 1) {
    state.SkipWithError("the seek to the end decoded nothing");
  }
  lumo_close();
}

}  // namespace

void register_seek_benchmarks(const std::string& clip, int repetitions) {
  const std::string name = clip_name(clip);
  const struct {
    const char* label;
    Seek kind;
  } cases[] = {{"end_to_0", Seek::kEndToZero},
               {"0_to_end", Seek::kZeroToEnd},
               {"end_to_middle", Seek::kEndToMiddle}};
  for (const auto& c : cases) {
    with_spread(benchmark::RegisterBenchmark(
                    ("seek/" + std::string(c.label) + "/" + name).c_str(), seek,
                    clip, c.kind))
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(repetitions)
        ->Unit(benchmark::kMillisecond);
  }
}

}  // namespace lumo_bench
