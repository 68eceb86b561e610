// The update tick over a full player table: every player paused, and one
// playing among 4095 paused, against one playing player alone in its table.
#include <vector>

#include "bench_common.h"
#include "lumo.h"

namespace lumo_bench {
namespace {

constexpr int kTableSize = LUMO_MAX_TABLE_SIZE;

// Building 4096 players takes far longer than the ticks measured on them, so
// the table is built once and kept while the tick benchmarks run one after
// the other.
struct PausedTable {
  std::string clip;
  std::vector<int> players;
  double dt = 0.04;

  bool intact() const {
    return !players.empty() && lumo_is_open() &&
           lumo_player_is_open(players.back());
  }
};

PausedTable g_table;

bool build(const std::string& clip, int count, PausedTable& t) {
  t = PausedTable{};
  int source = open_context_and_source(clip, count, 1);
  if (source < 0) return false;
  for (int i = 0; i < count; ++i) {
    int p =
        lumo_player_open_advanced(source, BACKEND_SOFTWARE, false, true, 0.0);
    if (p < 0 || lumo_player_play(p) != OK || lumo_player_pause(p) != OK) {
      return false;
    }
    t.players.push_back(p);
  }
  const double fps = lumo_player_get_frame_per_second(t.players[0]);
  if (fps > 0) t.dt = 1.0 / fps;
  t.clip = clip;
  return true;
}

PausedTable* paused_table(const std::string& clip, int count) {
  if (g_table.intact() && g_table.clip == clip &&
      static_cast<int>(g_table.players.size()) == count) {
    return &g_table;
  }
  return build(clip, count, g_table) ? &g_table : nullptr;
}

void tick(benchmark::State& state, const std::string& clip, int table_size,
          int playing) {
  PausedTable* t = paused_table(clip, table_size);
  if (!t) {
    state.SkipWithError("cannot open the players");
    return;
  }
  for (int i = 0; i < playing; ++i) lumo_player_play(t->players[i]);
  const double before = lumo_player_get_time(t->players.back());
  for (auto _ : state) {
    benchmark::DoNotOptimize(lumo_update(t->dt));
  }
  // A paused clock that moved, or a playing one that did not, means the
  // figure measured something else.
  const bool paused_still = playing == table_size ||
                            lumo_player_get_time(t->players.back()) == before;
  const bool playing_ran =
      playing == 0 || lumo_player_state(t->players[0]) == PLAYER_PLAYING;
  for (int i = 0; i < playing; ++i) lumo_player_pause(t->players[i]);
  if (!paused_still || !playing_ran) state.SkipWithError("the tick misbehaved");
}

}  // namespace

void register_tick_benchmarks(const std::string& clip) {
  with_spread(benchmark::RegisterBenchmark("tick/4096_paused", tick, clip,
                                           kTableSize, 0))
      ->Unit(benchmark::kMicrosecond);
  with_spread(benchmark::RegisterBenchmark("tick/1_playing_4095_paused", tick,
                                           clip, kTableSize, 1))
      ->Unit(benchmark::kMicrosecond);
  with_spread(
      benchmark::RegisterBenchmark("tick/1_playing_alone", tick, clip, 1, 1))
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace lumo_bench
