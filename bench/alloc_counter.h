// Hooks of the allocation counter (liblumo_bench_alloc.so, preloaded with
// LD_PRELOAD). A program finds them with dlsym at run time, so it also runs,
// uncounted, without the preload.
#ifndef LUMO_BENCH_ALLOC_COUNTER_H
#define LUMO_BENCH_ALLOC_COUNTER_H

#include <cstdio>

namespace lumo_bench {

// Counting starts at begin() and stops at end(); report() prints what was
// counted in that window, by origin (library, libwebm, libvpx, other), for
// `frames` decoded frames. All three do nothing when the counter is absent.
struct AllocWindow {
  AllocWindow();
  bool present() const { return begin_fn != nullptr; }
  void begin() const;
  void end() const;
  void report(std::FILE* out, long frames) const;

  void (*begin_fn)() = nullptr;
  void (*end_fn)() = nullptr;
  void (*report_fn)(std::FILE*, long) = nullptr;
};

}  // namespace lumo_bench

#endif
