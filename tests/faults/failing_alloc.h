// An allocator that fails on request, for the allocation-failure tests.
//
// The test program replaces the global operator new and delete and wraps
// malloc, calloc, realloc, posix_memalign, aligned_alloc and free with the
// linker's --wrap, so the library's objects, mkvparser and the statically
// linked libvpx all allocate through here. Only allocations made while the
// allocator is armed are counted, may fail, and are tracked as live.
#ifndef LUMO_TESTS_FAULTS_FAILING_ALLOC_H
#define LUMO_TESTS_FAULTS_FAILING_ALLOC_H

#include <string>

namespace failing_alloc {

enum class Mode {
  kNever,      // count, never fail
  kOnce,       // fail the Nth armed allocation only
  kFromNthOn,  // fail the Nth armed allocation and every later one
};

// Starts a new run: zero counters, forget nothing live (the live count
// carries over, so a leak of an earlier run still shows).
void start(Mode mode, long nth);

void arm();
void disarm();
bool armed();

// Armed allocation requests since start(), failed ones included.
long requests();
// Armed requests that were refused.
long failures();
// Allocations handed out while armed and not freed yet.
long live();
// Forgets every live allocation (after a run that leaked on purpose).
void forget_live();

// "only allocation N fails" / "allocations from N on fail", for traces.
std::string plan(Mode mode, long nth);

// True when the allocator hooks are really in place: an armed malloc of
// this program reaches the wrapper.
bool hooks_installed();

// Arms the allocator for its lifetime.
class Armed {
 public:
  Armed() { arm(); }
  ~Armed() { disarm(); }
  Armed(const Armed&) = delete;
  Armed& operator=(const Armed&) = delete;
};

}  // namespace failing_alloc

#endif
