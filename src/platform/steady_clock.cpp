/*
 * Reads time through one atomic function pointer that starts at the real clock, so a source
 * swapped in while other threads read is seen whole.
 */
#include "platform/steady_clock.h"

#include <atomic>
#include <chrono>

namespace lumo {
namespace {

double real_seconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::atomic<SteadySource> source{real_seconds};

}  // namespace

double steady_seconds() { return source.load(std::memory_order_acquire)(); }

void set_steady_source(SteadySource s) {
  source.store(s ? s : real_seconds, std::memory_order_release);
}

}  // namespace lumo
