// In-process benchmarks through the exported interface: the render event
// against plain memcpy, the update tick over a full player table, and seeks.
//
//   lumo_bench [--clip=F] [--tick-clip=F] [--render-clip=F] [--seek-clip=F]...
//              [--seek-repetitions=N] [--keyframe-interval=SECONDS]
//              [Google Benchmark flags]
//
// --clip sets all three kinds; --seek-clip may be given once per clip.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bench_common.h"
#include "lumo.h"
#include "standin_engine.h"

namespace lumo_bench {

// Turns the command line into registered benchmarks and holds the helpers the benchmark sources
// share. main first strips its own flags, then lets Google Benchmark parse the rest, registers
// render, tick and seek benchmarks for the clips given, and runs them. The helpers shorten a clip
// path to a label, add min and max to a benchmark, and open a fresh context with one source.
std::string clip_name(const std::string& path) {
  // Without a slash, find_last_of returns npos, and adding 1 wraps to 0, which keeps the whole
  // path.
  std::string name = path.substr(path.find_last_of('/') + 1);
  const std::string ext = ".webm";
  if (name.size() > ext.size() &&
      name.compare(name.size() - ext.size(), ext.size(), ext) == 0) {
    name.resize(name.size() - ext.size());
  }
  return name;
}

namespace {

// An empty sample gives 0, since end() must not be dereferenced.
double sample_min(const std::vector<double>& v) {
  return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

double sample_max(const std::vector<double>& v) {
  return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end());
}

}  // namespace

benchmark::internal::Benchmark* with_spread(benchmark::internal::Benchmark* b) {
  return b->ComputeStatistics("min", sample_min)
      ->ComputeStatistics("max", sample_max);
}

// Returns the source handle, leaving the context open for the caller to close, or a negative value
// with the context closed.
int open_context_and_source(const std::string& path, int players,
                            int renderers) {
  // The tick benchmarks keep their context open between runs, so one may still be there.
  if (lumo_is_open()) lumo_close();
  if (lumo_open(1, players, renderers) != OK) return -1;
  int source = lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
  if (source < 0) lumo_close();
  return source;
}

}  // namespace lumo_bench

namespace {

struct Options {
  std::string tick_clip, render_clip;
  std::vector<std::string> seek_clips;
  int seek_repetitions = 5;
  double keyframe_interval = 4.0;
};

// Matches a prefix and writes out only on a match: "--clip=a.webm" against "--clip=" yields
// "a.webm".
bool take(const char* arg, const char* flag, std::string& out) {
  const size_t n = std::strlen(flag);
  if (std::strncmp(arg, flag, n) != 0) return false;
  out = arg + n;
  return true;
}

// Removes our own flags from argv and leaves Google Benchmark's.
Options parse(int& argc, char** argv) {
  Options o;
  int kept = 1;
  for (int i = 1; i < argc; ++i) {
    std::string v;
    if (take(argv[i], "--clip=", v)) {
      // Later flags win for tick and render, while seek clips add up.
      o.tick_clip = o.render_clip = v;
      o.seek_clips.push_back(v);
    } else if (take(argv[i], "--tick-clip=", v)) {
      o.tick_clip = v;
    } else if (take(argv[i], "--render-clip=", v)) {
      o.render_clip = v;
    } else if (take(argv[i], "--seek-clip=", v)) {
      o.seek_clips.push_back(v);
    } else if (take(argv[i], "--keyframe-interval=", v)) {
      o.keyframe_interval = std::atof(v.c_str());
    } else if (take(argv[i], "--seek-repetitions=", v)) {
      // atoi gives 0 for text that is no number, which becomes 1 here.
      o.seek_repetitions = std::max(1, std::atoi(v.c_str()));
    } else {
      // kept never passes i, so no unread argument is overwritten.
      argv[kept++] = argv[i];
    }
  }
  argc = kept;
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  Options o = parse(argc, argv);
  if (o.tick_clip.empty() && o.render_clip.empty() && o.seek_clips.empty()) {
    std::fprintf(stderr,
                 "lumo_bench: give --clip=FILE.webm (or the "
                 "--tick-clip, --render-clip, --seek-clip forms)\n");
    return 2;
  }
  // Has to follow parse, or our own flags would be reported as unrecognized below.
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  lumo_bench::Engine engine;
  if (!o.render_clip.empty())
    lumo_bench::register_render_benchmarks(o.render_clip);
  if (!o.tick_clip.empty()) lumo_bench::register_tick_benchmarks(o.tick_clip);
  for (const auto& clip : o.seek_clips) {
    lumo_bench::register_seek_benchmarks(clip, o.seek_repetitions,
                                         o.keyframe_interval);
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
