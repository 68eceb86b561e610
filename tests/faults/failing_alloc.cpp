/*
 * Counts the heap requests made while armed, refuses the chosen ones and keeps a set of the
 * pointers handed out. The wrapped C functions and the global operators ask refuse() first, then
 * take memory from the __real_ functions and record it through handed_out() or track(). Freeing
 * goes through release(), which searches the set whether armed or not, so a block freed after
 * disarm() still leaves the live count. A run calls start(), then arm(), and its counters stay
 * readable after disarm().
 */
#include "faults/failing_alloc.h"

#include <atomic>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

// The originals, reached through the linker's --wrap.
extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* pointer, size_t size);
int __real_posix_memalign(void** out, size_t alignment, size_t size);
void* __real_aligned_alloc(size_t alignment, size_t size);
void __real_free(void* pointer);
}

namespace failing_alloc {
namespace {

std::atomic<bool> g_armed{false};
std::atomic<long> g_requests{0};
std::atomic<long> g_failures{0};
std::atomic<long> g_live{0};
// Plain variables that refuse() reads without a lock, so start() must set them before other
// threads make armed requests.
Mode g_mode = Mode::kNever;
long g_nth = 0;

// The live armed pointers: an open-addressing set in static storage, since
// it must not allocate itself. 0 is a free cell, 1 a removed one.
constexpr size_t kCells = size_t{1} << 18;
uintptr_t g_cells[kCells];
std::atomic_flag g_cells_lock = ATOMIC_FLAG_INIT;

// A spin lock that is not recursive: code holding it must not allocate or free through the hooks,
// or it could wait for itself.
struct CellsGuard {
  CellsGuard() {
    while (g_cells_lock.test_and_set(std::memory_order_acquire)) {
    }
  }
  ~CellsGuard() { g_cells_lock.clear(std::memory_order_release); }
};

constexpr uintptr_t kFree = 0, kRemoved = 1;

// Drops the four low bits, which are zero in 16-byte aligned addresses, then scatters and masks to
// a cell number; the mask needs kCells to be a power of two. Pointers 4 MiB apart share a home
// cell, and probing separates them.
size_t home_of(uintptr_t key) {
  return static_cast<size_t>((key >> 4) * 0x9E3779B97F4A7C15ull) & (kCells - 1);
}

// Takes the first free or removed cell without looking for a duplicate, so a pointer must have
// left the set before it is added again.
void track(void* pointer) {
  const uintptr_t key = reinterpret_cast<uintptr_t>(pointer);
  CellsGuard guard;
  for (size_t i = home_of(key), n = 0; n < kCells;
       i = (i + 1) & (kCells - 1), ++n) {
    if (g_cells[i] == kFree || g_cells[i] == kRemoved) {
      g_cells[i] = key;
      g_live.fetch_add(1);
      return;
    }
  }
  std::fputs("failing_alloc: live set full\n", stderr);
  std::abort();
}

// Removes the pointer when it is live; true when it was.
bool untrack(void* pointer) {
  const uintptr_t key = reinterpret_cast<uintptr_t>(pointer);
  CellsGuard guard;
  for (size_t i = home_of(key), n = 0; n < kCells;
       i = (i + 1) & (kCells - 1), ++n) {
    if (g_cells[i] == kFree) return false;
    if (g_cells[i] == key) {
      // Not kFree, which ends a search: with A in cell 5 and B, of the same home, in cell 6, a
      // free cell 5 would hide B.
      g_cells[i] = kRemoved;
      g_live.fetch_sub(1);
      return true;
    }
  }
  return false;
}

// Where a debugger can stop on each refusal: `break failing_alloc_refusal`.
extern "C" __attribute__((noinline)) void failing_alloc_refusal() {
  asm volatile("");
}

// Counts an armed request and decides whether it fails.
bool refuse() {
  if (!g_armed.load(std::memory_order_relaxed)) return false;
  // fetch_add returns the old value, so numbering starts at 1. With g_nth 3, kOnce refuses request
  // 3 alone and kFromNthOn refuses 3, 4 and on.
  const long n = g_requests.fetch_add(1) + 1;
  bool fail = false;
  if (g_mode == Mode::kOnce) fail = n == g_nth;
  if (g_mode == Mode::kFromNthOn) fail = n >= g_nth;
  if (fail) {
    g_failures.fetch_add(1);
    failing_alloc_refusal();
  }
  return fail;
}

void* handed_out(void* pointer) {
  if (pointer && g_armed.load(std::memory_order_relaxed)) track(pointer);
  return pointer;
}

void* allocate(size_t size) {
  if (refuse()) return nullptr;
  // operator new must not return null for size 0, while malloc(0) may, so ask for one byte.
  return handed_out(__real_malloc(size ? size : 1));
}

void* allocate_aligned(size_t size, size_t alignment) {
  if (refuse()) return nullptr;
  // posix_memalign rejects alignments below the pointer size; 4 becomes 8 on a 64-bit target.
  if (alignment < sizeof(void*)) alignment = sizeof(void*);
  void* pointer = nullptr;
  if (__real_posix_memalign(&pointer, alignment, size ? size : 1) != 0) {
    return nullptr;
  }
  return handed_out(pointer);
}

void release(void* pointer) {
  if (!pointer) return;
  // Must precede the real free: afterwards another thread could receive and track the same
  // address, and this would remove its entry.
  untrack(pointer);
  __real_free(pointer);
}

}  // namespace

void start(Mode mode, long nth) {
  g_mode = mode;
  g_nth = nth;
  g_requests = 0;
  g_failures = 0;
}

void arm() { g_armed = true; }
void disarm() { g_armed = false; }
bool armed() { return g_armed; }
long requests() { return g_requests; }
long failures() { return g_failures; }
long live() { return g_live; }

void forget_live() {
  CellsGuard guard;
  // Removed marks go too. A forgotten block freed later is not found, so it does not pull the
  // count below zero.
  for (uintptr_t& cell : g_cells) cell = kFree;
  g_live = 0;
}

std::string plan(Mode mode, long nth) {
  return (mode == Mode::kOnce ? "only allocation " : "allocations from ") +
         std::to_string(nth) + (mode == Mode::kOnce ? " fails" : " on fail");
}

bool hooks_installed() {
  const long before = g_requests;
  const bool was_armed = g_armed;
  arm();
  // volatile keeps the compiler from dropping the malloc and free pair, which would leave the
  // count unchanged.
  void* volatile pointer = std::malloc(8);
  if (!was_armed) disarm();
  std::free(pointer);
  return g_requests == before + 1;
}

}  // namespace failing_alloc

using failing_alloc::allocate;
using failing_alloc::allocate_aligned;
using failing_alloc::handed_out;
using failing_alloc::refuse;
using failing_alloc::release;
using failing_alloc::untrack;

extern "C" {

void* __wrap_malloc(size_t size) { return allocate(size); }

void* __wrap_calloc(size_t count, size_t size) {
  if (refuse()) return nullptr;
  // Both factors go on unmultiplied, so the real calloc can detect an overflow.
  return handed_out(__real_calloc(count, size));
}

void* __wrap_realloc(void* pointer, size_t size) {
  // Refused before the old block is touched, so it stays valid and tracked.
  if (refuse()) return nullptr;
  void* moved = __real_realloc(pointer, size);
  // A failed growth leaves the old block in place; size 0 frees it.
  if (!moved && size != 0) return nullptr;
  const bool was_live = pointer && untrack(pointer);
  // A live block stays tracked even when resized while disarmed, so a leak of it still shows.
  if (moved && (was_live || failing_alloc::armed())) {
    failing_alloc::track(moved);
  }
  return moved;
}

int __wrap_posix_memalign(void** out, size_t alignment, size_t size) {
  if (refuse()) return ENOMEM;
  const int result = __real_posix_memalign(out, alignment, size);
  if (result == 0) handed_out(*out);
  return result;
}

void* __wrap_aligned_alloc(size_t alignment, size_t size) {
  if (refuse()) return nullptr;
  return handed_out(__real_aligned_alloc(alignment, size));
}

void __wrap_free(void* pointer) { release(pointer); }

}  // extern "C"

// The global operators, so that the containers and shared pointers of the
// library allocate through the same counter.
void* operator new(size_t size) {
  void* pointer = allocate(size);
  if (!pointer) throw std::bad_alloc();
  return pointer;
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
void* operator new(size_t size, std::align_val_t alignment) {
  void* pointer = allocate_aligned(size, static_cast<size_t>(alignment));
  if (!pointer) throw std::bad_alloc();
  return pointer;
}
void* operator new[](size_t size, std::align_val_t alignment) {
  return operator new(size, alignment);
}
void* operator new(size_t size, std::align_val_t alignment,
                   const std::nothrow_t&) noexcept {
  return allocate_aligned(size, static_cast<size_t>(alignment));
}
void* operator new[](size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return allocate_aligned(size, static_cast<size_t>(alignment));
}

// Every form can share release(), as the operators above take their memory from malloc or
// posix_memalign, and free accepts both.
void operator delete(void* pointer) noexcept { release(pointer); }
void operator delete[](void* pointer) noexcept { release(pointer); }
void operator delete(void* pointer, size_t) noexcept { release(pointer); }
void operator delete[](void* pointer, size_t) noexcept { release(pointer); }
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
  release(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
  release(pointer);
}
void operator delete(void* pointer, std::align_val_t) noexcept {
  release(pointer);
}
void operator delete[](void* pointer, std::align_val_t) noexcept {
  release(pointer);
}
void operator delete(void* pointer, size_t, std::align_val_t) noexcept {
  release(pointer);
}
void operator delete[](void* pointer, size_t, std::align_val_t) noexcept {
  release(pointer);
}
void operator delete(void* pointer, std::align_val_t,
                     const std::nothrow_t&) noexcept {
  release(pointer);
}
void operator delete[](void* pointer, std::align_val_t,
                       const std::nothrow_t&) noexcept {
  release(pointer);
}
