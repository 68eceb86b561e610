// Wrappers that keep liblumo2.so within glibc 2.31 (see glibc_floor.h).
// Linked into the shared library only, with -Wl,--wrap for each symbol.
#include "platform/glibc_floor.h"

#include <link.h>
#include <pthread.h>
#include <semaphore.h>
#include <sys/random.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdint>
#include <ctime>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#if defined(__x86_64__)
#define LUMO_GLIBC_BASE "GLIBC_2.2.5"
#define LUMO_STAT_VERSION 1  // _STAT_VER_LINUX
#elif defined(__aarch64__)
#define LUMO_GLIBC_BASE "GLIBC_2.17"
#define LUMO_STAT_VERSION 0  // _STAT_VER_KERNEL
#else
#error "the glibc versions of this architecture are not known here"
#endif

// Declares lumo_old_NAME, bound to NAME@VERSION.
#define LUMO_OLD(ret, name, version, ...)      \
  extern "C" ret lumo_old_##name(__VA_ARGS__); \
  __asm__(".symver lumo_old_" #name ", " #name "@" version)

LUMO_OLD(int, pthread_create, LUMO_GLIBC_BASE, pthread_t*,
         const pthread_attr_t*, void* (*)(void*), void*);
LUMO_OLD(int, pthread_join, LUMO_GLIBC_BASE, pthread_t, void**);
LUMO_OLD(int, pthread_detach, LUMO_GLIBC_BASE, pthread_t);
LUMO_OLD(int, pthread_once, LUMO_GLIBC_BASE, pthread_once_t*, void (*)());
LUMO_OLD(int, pthread_key_create, LUMO_GLIBC_BASE, pthread_key_t*,
         void (*)(void*));
LUMO_OLD(int, __pthread_key_create, LUMO_GLIBC_BASE, pthread_key_t*,
         void (*)(void*));
LUMO_OLD(int, pthread_key_delete, LUMO_GLIBC_BASE, pthread_key_t);
LUMO_OLD(void*, pthread_getspecific, LUMO_GLIBC_BASE, pthread_key_t);
LUMO_OLD(int, pthread_setspecific, LUMO_GLIBC_BASE, pthread_key_t, const void*);
LUMO_OLD(int, pthread_mutex_trylock, LUMO_GLIBC_BASE, pthread_mutex_t*);
// Added in 2.30, to libpthread then.
LUMO_OLD(int, pthread_cond_clockwait, "GLIBC_2.30", pthread_cond_t*,
         pthread_mutex_t*, clockid_t, const struct timespec*);
LUMO_OLD(int, sem_init, LUMO_GLIBC_BASE, sem_t*, int, unsigned);
LUMO_OLD(int, sem_destroy, LUMO_GLIBC_BASE, sem_t*);
LUMO_OLD(int, sem_wait, LUMO_GLIBC_BASE, sem_t*);
LUMO_OLD(int, sem_post, LUMO_GLIBC_BASE, sem_t*);
LUMO_OLD(void*, dlopen, LUMO_GLIBC_BASE, const char*, int);
LUMO_OLD(void*, dlsym, LUMO_GLIBC_BASE, void*, const char*);
LUMO_OLD(int, dlclose, LUMO_GLIBC_BASE, void*);
// fstat became a function of its own in 2.33; before, it was __fxstat.
LUMO_OLD(int, __fxstat, LUMO_GLIBC_BASE, int, int, struct stat*);

extern "C" {

int __wrap_pthread_create(pthread_t* thread, const pthread_attr_t* attr,
                          void* (*start)(void*), void* arg) {
  return lumo_old_pthread_create(thread, attr, start, arg);
}
int __wrap_pthread_join(pthread_t thread, void** result) {
  return lumo_old_pthread_join(thread, result);
}
int __wrap_pthread_detach(pthread_t thread) {
  return lumo_old_pthread_detach(thread);
}
int __wrap_pthread_once(pthread_once_t* once, void (*init)()) {
  return lumo_old_pthread_once(once, init);
}
int __wrap_pthread_key_create(pthread_key_t* key, void (*done)(void*)) {
  return lumo_old_pthread_key_create(key, done);
}
// libstdc++ asks whether threads are linked in by this one's address.
int __wrap___pthread_key_create(pthread_key_t* key, void (*done)(void*)) {
  return lumo_old___pthread_key_create(key, done);
}
int __wrap_pthread_key_delete(pthread_key_t key) {
  return lumo_old_pthread_key_delete(key);
}
void* __wrap_pthread_getspecific(pthread_key_t key) {
  return lumo_old_pthread_getspecific(key);
}
int __wrap_pthread_setspecific(pthread_key_t key, const void* value) {
  return lumo_old_pthread_setspecific(key, value);
}
int __wrap_pthread_mutex_trylock(pthread_mutex_t* mutex) {
  return lumo_old_pthread_mutex_trylock(mutex);
}
int __wrap_pthread_cond_clockwait(pthread_cond_t* cond, pthread_mutex_t* mutex,
                                  clockid_t clock,
                                  const struct timespec* until) {
  return lumo_old_pthread_cond_clockwait(cond, mutex, clock, until);
}
int __wrap_sem_init(sem_t* sem, int shared, unsigned value) {
  return lumo_old_sem_init(sem, shared, value);
}
int __wrap_sem_destroy(sem_t* sem) { return lumo_old_sem_destroy(sem); }
int __wrap_sem_wait(sem_t* sem) { return lumo_old_sem_wait(sem); }
int __wrap_sem_post(sem_t* sem) { return lumo_old_sem_post(sem); }
void* __wrap_dlopen(const char* name, int flags) {
  return lumo_old_dlopen(name, flags);
}
void* __wrap_dlsym(void* handle, const char* name) {
  return lumo_old_dlsym(handle, name);
}
int __wrap_dlclose(void* handle) { return lumo_old_dlclose(handle); }
int __wrap_fstat(int fd, struct stat* info) {
  return lumo_old___fxstat(LUMO_STAT_VERSION, fd, info);
}

// libstdc++ skips atomic reference counting while glibc says the process has
// one thread (2.32). Never saying so keeps every count atomic: correct, and
// what libstdc++ does on an older glibc.
char __wrap___libc_single_threaded = 0;

// std::random_device's default source (2.36); the library never uses it.
uint32_t __wrap_arc4random() {
  uint32_t value = 0;
  while (getentropy(&value, sizeof value) != 0) {
  }
  return value;
}

// The unwinder's way to the exception frames of the code that threw (2.35):
// without it, no exception thrown inside the library could be caught there.
int __wrap__dl_find_object(void* pc, dl_find_object* result) {
  return lumo::find_object_by_phdr(pc, result);
}

#if defined(__x86_64__)
// libvorbis, built with -ffast-math, calls libmvec's four-lane acosf (2.35).
__m128 __wrap__ZGVbN4v_acosf(__m128 x) {
  alignas(16) float lanes[4];
  _mm_store_ps(lanes, x);
  for (float& lane : lanes) lane = std::acos(lane);
  return _mm_load_ps(lanes);
}
#endif

}  // extern "C"

namespace lumo {
namespace {

struct Search {
  uintptr_t pc;
  dl_find_object* result;
  link_map* map;
};

int visit(dl_phdr_info* info, size_t, void* data) {
  Search& search = *static_cast<Search*>(data);
  uintptr_t start = UINTPTR_MAX, end = 0;
  bool holds_pc = false;
  void* eh_frame = nullptr;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& segment = info->dlpi_phdr[i];
    const uintptr_t at = info->dlpi_addr + segment.p_vaddr;
    if (segment.p_type == PT_LOAD) {
      if (at < start) start = at;
      if (at + segment.p_memsz > end) end = at + segment.p_memsz;
      if (search.pc >= at && search.pc < at + segment.p_memsz) holds_pc = true;
    } else if (segment.p_type == PT_GNU_EH_FRAME) {
      eh_frame = reinterpret_cast<void*>(at);
    }
  }
  if (!holds_pc) return 0;
  search.map->l_addr = info->dlpi_addr;
  dl_find_object& r = *search.result;
  r.dlfo_flags = 0;
  r.dlfo_map_start = reinterpret_cast<void*>(start);
  r.dlfo_map_end = reinterpret_cast<void*>(end);
  r.dlfo_link_map = search.map;
  r.dlfo_eh_frame = eh_frame;
  return 1;
}

}  // namespace

int find_object_by_phdr(void* pc, dl_find_object* result) {
  thread_local link_map map{};
  Search search{reinterpret_cast<uintptr_t>(pc), result, &map};
  return dl_iterate_phdr(visit, &search) == 1 ? 0 : -1;
}

}  // namespace lumo
