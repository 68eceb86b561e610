// What the in-process benchmarks share: the clips they run on and the
// statistics every one of them reports.
#ifndef LUMO_BENCH_COMMON_H
#define LUMO_BENCH_COMMON_H

#include <benchmark/benchmark.h>

#include <string>

namespace lumo_bench {

// The name of a clip for benchmark names: its file name without ".webm".
std::string clip_name(const std::string& path);

// Median, min and max next to Google Benchmark's mean and deviation.
benchmark::internal::Benchmark* with_spread(benchmark::internal::Benchmark* b);

// Opens the context and one source on `path`; -1 when either fails.
int open_context_and_source(const std::string& path, int players,
                            int renderers);

void register_render_benchmarks(const std::string& clip);
void register_tick_benchmarks(const std::string& clip);
// Seek clips have a keyframe every `keyframe_interval` seconds.
void register_seek_benchmarks(const std::string& clip, int repetitions,
                              double keyframe_interval);

}  // namespace lumo_bench

#endif
