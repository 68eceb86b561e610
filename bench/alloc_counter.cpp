// Allocation counter, loaded with LD_PRELOAD. It replaces the malloc family,
// forwards to glibc, and while a window is open records every allocation with
// a short call stack. At report time the stacks are symbolised with addr2line
// and each allocation is charged to the first frame that is not an allocator
// or a standard-library template: lumo code, libwebm, libvpx or other.
#include <dlfcn.h>
#include <elf.h>
#include <execinfo.h>
#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern "C" {
// Called by these names, glibc's allocator is reached directly; calling malloc from inside the
// hooks would lead back into them.
void* __libc_malloc(size_t size);
void* __libc_calloc(size_t count, size_t size);
void* __libc_realloc(void* ptr, size_t size);
void* __libc_memalign(size_t alignment, size_t size);
void __libc_free(void* ptr);
}

namespace {

// Innermost frames kept per allocation. Stacks that differ only further out than this share one
// site.
constexpr int kDepth = 12;
constexpr int kSkip = 2;  // the hook itself and record()
// Must stay a power of two, since kSlots - 1 serves as the index mask.
constexpr size_t kSlots = 1 << 14;

// One distinct call stack with its totals. A count of 0 marks a free slot, and bytes sums the
// requested sizes.
struct Site {
  void* frames[kDepth];
  int depth;
  uint64_t count;
  uint64_t bytes;
};

// Static and zero-filled, so every slot starts free and recording needs no heap memory of its own.
// add_site changes it with g_mutex held.
Site g_sites[kSlots];
size_t g_used = 0;
uint64_t g_lost = 0;  // allocations whose stack found no free slot
std::atomic<bool> g_counting{false};
pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
// The initial-exec model reaches the flag at a fixed thread offset. A lazily set up thread-local
// could allocate on first access and so re-enter malloc.
__attribute__((tls_model("initial-exec"))) thread_local bool t_inside = false;

// Mixes in one whole pointer per step, so the order of frames matters. A depth of 0 returns the
// start value, which puts all empty stacks on one site.
size_t hash_frames(void* const* frames, int depth) {
  uint64_t h = 1469598103934665603ull;
  for (int i = 0; i < depth; ++i) {
    h ^= reinterpret_cast<uintptr_t>(frames[i]);
    h *= 1099511628211ull;
  }
  return static_cast<size_t>(h);
}

// Linear probing from the hashed slot, with the caller holding g_mutex. The mask wraps the index:
// after slot 16383 comes 16384 & 16383 = 0.
void add_site(void* const* frames, int depth, size_t size) {
  size_t i = hash_frames(frames, depth) & (kSlots - 1);
  for (size_t probe = 0; probe < kSlots; ++probe, i = (i + 1) & (kSlots - 1)) {
    Site& s = g_sites[i];
    // Slots are not released again, so meeting a free one proves that this stack is not stored
    // further along.
    if (s.count == 0) {
      std::memcpy(s.frames, frames, sizeof(void*) * depth);
      s.depth = depth;
      ++g_used;
    } else if (s.depth != depth ||
               std::memcmp(s.frames, frames, sizeof(void*) * depth) != 0) {
      continue;
    }
    ++s.count;
    s.bytes += size;
    return;
  }
  // Reached only when all slots hold other stacks; the allocation then appears in no site.
  ++g_lost;
}

// Has to remain a real call: kSkip counts it as a frame, and inlining it would drop a caller's
// frame instead.
__attribute__((noinline)) void record(size_t size) {
  // t_inside stops an allocation made by backtrace() on this thread from recursing or from locking
  // g_mutex twice. Such a call is still served by its hook, just not counted.
  if (!g_counting.load(std::memory_order_relaxed) || t_inside) return;
  t_inside = true;
  // Room for the skipped frames on top of the kept ones: 14 captured less 2 leaves 12.
  void* frames[kDepth + kSkip];
  int n = backtrace(frames, kDepth + kSkip);
  // A stack of two frames or fewer gives depth 0 rather than a negative length.
  int depth = n > kSkip ? n - kSkip : 0;
  pthread_mutex_lock(&g_mutex);
  add_site(frames + kSkip, depth, size);
  pthread_mutex_unlock(&g_mutex);
  t_inside = false;
}

// backtrace() loads its unwinder on first use, which allocates; do that now.
__attribute__((constructor)) void warm_up() {
  void* frames[4];
  t_inside = true;
  backtrace(frames, 4);
  t_inside = false;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* malloc(size_t size) {
  // Recorded before forwarding, here and in the other hooks, so a request counts even if glibc
  // then fails it.
  record(size);
  return __libc_malloc(size);
}

__attribute__((visibility("default"))) void* calloc(size_t count, size_t size) {
  record(count * size);
  return __libc_calloc(count, size);
}

__attribute__((visibility("default"))) void* realloc(void* ptr, size_t size) {
  // Counts as one more allocation of the full new size: growing a block from 100 to 150 bytes adds
  // 150, not 50.
  record(size);
  return __libc_realloc(ptr, size);
}

// Nothing is subtracted here, so the totals measure allocation traffic and not live memory.
__attribute__((visibility("default"))) void free(void* ptr) {
  __libc_free(ptr);
}

__attribute__((visibility("default"))) void* memalign(size_t alignment,
                                                      size_t size) {
  record(size);
  return __libc_memalign(alignment, size);
}

__attribute__((visibility("default"))) void* aligned_alloc(size_t alignment,
                                                           size_t size) {
  record(size);
  return __libc_memalign(alignment, size);
}

__attribute__((visibility("default"))) int posix_memalign(void** out,
                                                          size_t alignment,
                                                          size_t size) {
  record(size);
  void* p = __libc_memalign(alignment, size);
  // Failure is told through the return value, and *out keeps its old content.
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}

}  // extern "C"

// ---- report (runs with counting off; free to allocate) ----

namespace {

struct Frame {
  std::string module;
  uintptr_t address = 0;  // as addr2line wants it for that module
  std::string function;
  std::string file;  // source file, when the module has line tables
};

// An ET_EXEC image runs at the addresses it was linked for, while shared objects and
// position-independent programs are ET_DYN and move to a load base.
bool is_exec_image(const void* base) {
  const auto* header = static_cast<const Elf64_Ehdr*>(base);
  return header && header->e_type == ET_EXEC;
}

Frame locate(void* pc) {
  Frame f;
  Dl_info info;
  // A return address points after the call; step back into it.
  uintptr_t at = reinterpret_cast<uintptr_t>(pc) - 1;
  // A frame returned here has no module, so symbolise passes over it and its empty function name
  // makes it plumbing.
  if (!dladdr(reinterpret_cast<void*>(at), &info) || !info.dli_fname) return f;
  f.module = info.dli_fname;
  uintptr_t base = reinterpret_cast<uintptr_t>(info.dli_fbase);
  // For a relocated module the load base comes off: 0x7f0000001234 with base 0x7f0000000000
  // becomes 0x1234.
  f.address = is_exec_image(info.dli_fbase) ? at : at - base;
  if (f.module.empty()) f.module = "/proc/self/exe";
  return f;
}

// Any address in this library would do for the lookup. The name comes from dladdr as in locate(),
// so is_plumbing can compare the two for equality.
std::string module_of_self() {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&warm_up), &info) && info.dli_fname)
    return info.dli_fname;
  return "";
}

// Fills in function names, one addr2line run per module.
void symbolise(std::vector<Frame>& frames) {
  std::vector<std::string> modules;
  for (const Frame& f : frames) {
    bool seen = false;
    for (const auto& m : modules) seen = seen || m == f.module;
    if (!seen && !f.module.empty()) modules.push_back(f.module);
  }
  for (const std::string& module : modules) {
    std::string list = "/tmp/lumo_bench_alloc_XXXXXX";
    // mkstemp replaces the X's in place, so list holds the real file name for the command and the
    // removal below.
    int fd = mkstemp(list.data());
    if (fd < 0) continue;
    std::FILE* out = fdopen(fd, "w");
    // Maps the k-th address written to its position in frames, because addr2line answers in input
    // order.
    std::vector<size_t> index;
    for (size_t i = 0; i < frames.size(); ++i) {
      if (frames[i].module != module) continue;
      std::fprintf(out, "0x%lx\n",
                   static_cast<unsigned long>(frames[i].address));
      index.push_back(i);
    }
    std::fclose(out);
    // With -f each address yields two lines, the function and then file:line; -C demangles the
    // function.
    std::string cmd = "addr2line -f -C -e '" + module + "' < " + list;
    std::FILE* in = popen(cmd.c_str(), "r");
    char line[4096];
    for (size_t k = 0; in && k < index.size(); ++k) {
      if (!std::fgets(line, sizeof line, in)) break;
      line[std::strcspn(line, "\n")] = 0;
      frames[index[k]].function = line;
      if (!std::fgets(line, sizeof line, in)) break;
      // Cuts at the first colon, so "/a/src/core/x.cpp:42" leaves "/a/src/core/x.cpp".
      line[std::strcspn(line, ":\n")] = 0;
      frames[index[k]].file = line;
    }
    if (in) pclose(in);
    std::remove(list.c_str());
  }
}

bool starts_with(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// Frames to pass over when looking for who is responsible. Unnamed ones are included so that the
// charge moves outward to a frame with a name. "void std::" is there because a demangled template
// function starts with its return type.
bool is_plumbing(const Frame& f, const std::string& self) {
  if (f.module == self) return true;
  if (f.module.find("libc.so") != std::string::npos) return true;
  if (f.module.find("libstdc++") != std::string::npos) return true;
  const std::string& fn = f.function;
  return fn.empty() || fn == "??" || starts_with(fn, "std::") ||
         starts_with(fn, "__gnu_cxx::") || starts_with(fn, "operator new") ||
         starts_with(fn, "void std::");
}

// libvpx takes its memory through its own vpx_mem wrappers.
bool is_vpx_mem(const std::string& fn) {
  return fn == "vpx_malloc" || fn == "vpx_calloc" || fn == "vpx_memalign" ||
         fn == "vpx_realloc";
}

// "char* mkvparser::SafeArrayAlloc<char>(...)" -> "mkvparser::SafeArrayAlloc".
std::string qualified_name(const std::string& fn) {
  std::string name = fn.substr(0, fn.find('('));
  // Whichever of space, '<' or ':' comes first tells if a return type leads. In "char*
  // mkvparser::SafeArrayAlloc<char>" it is the space at index 5, so the name is kept from index 6.
  // In "std::sort<int*>" it is a colon and nothing is cut. The space in "operator new" belongs to
  // the name.
  const size_t stop = name.find_first_of(" <:");
  if (stop != std::string::npos && name[stop] == ' ' &&
      !starts_with(name, "operator")) {
    name = name.substr(name.find_first_not_of(" *&", stop));
  }
  return name;
}

bool in_folder(const std::string& file, const char* folder) {
  return file.find(folder) != std::string::npos;
}

// By source file where the module has line tables (the library, libwebm and
// the benchmarks are built with them), else by name (libvpx has none).
const char* origin_of(const Frame& f) {
  // The first match wins, so a file under both /bench/ and /src/core/ counts as bench.
  const std::string name = qualified_name(f.function);
  if (in_folder(f.file, "/bench/") || starts_with(name, "main")) return "bench";
  if (in_folder(f.file, "/mkvparser/") || starts_with(name, "mkvparser::"))
    return "libwebm";
  for (const char* dir : {"/src/platform/", "/src/core/", "/src/webm/",
                          "/src/video/", "/src/audio/", "/src/threads/",
                          "/src/player/", "/src/render/", "/src/api/"}) {
    if (in_folder(f.file, dir)) return "lumo";
  }
  if (starts_with(name, "lumo")) return "lumo";
  if (starts_with(name, "vp")) return "libvpx";
  return "other";
}

// A site with its verdict; the pointer leads into the static g_sites and stays valid.
struct Charged {
  const Site* site;
  std::string origin;
  std::string where;
};

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void lumo_bench_alloc_begin() {
  // Earlier counts are kept, so several begin/end pairs add up to one report.
  g_counting.store(true);
}

__attribute__((visibility("default"))) void lumo_bench_alloc_end() {
  g_counting.store(false);
}

// Lines: "alloc <origin> <count> <bytes> <per-frame count> <per-frame bytes>"
// per origin, then "site <origin> <count> <bytes> <stack>" per call site.
__attribute__((visibility("default"))) void lumo_bench_alloc_report(
    std::FILE* out, long frames) {
  // The report allocates too; left on, counting would alter the table while it is being walked.
  g_counting.store(false);
  const std::string self = module_of_self();
  // Frames of all sites back to back, in the order of sites, so that one symbolise call covers
  // them together.
  std::vector<Frame> all;
  std::vector<const Site*> sites;
  for (const Site& s : g_sites) {
    if (s.count == 0) continue;
    sites.push_back(&s);
    for (int i = 0; i < s.depth; ++i) all.push_back(locate(s.frames[i]));
  }
  symbolise(all);
  const char* origins[] = {"lumo", "libwebm", "libvpx", "bench", "other"};
  uint64_t count[5] = {}, bytes[5] = {};
  std::vector<Charged> charged;
  // Start of the current site's frames in all: depths 12 and 7 put the first three sites at 0, 12
  // and 19.
  size_t next = 0;
  for (const Site* s : sites) {
    const Frame* first = nullptr;
    bool vpx_mem = false;
    std::string where;
    for (int i = 0; i < s->depth; ++i) {
      const Frame& f = all[next + i];
      // Checked along the whole stack, since one wrapper anywhere outweighs the first frame's
      // origin.
      vpx_mem = vpx_mem || is_vpx_mem(f.function);
      if (!first && !is_plumbing(f, self)) first = &f;
      // The length is tested before appending, so the last name may run past 300 characters.
      if (first && where.size() < 300) {
        if (!where.empty()) where += " < ";
        where += qualified_name(f.function);
      }
    }
    next += s->depth;
    std::string origin = vpx_mem ? "libvpx"
                         : first ? origin_of(*first)
                                 : "other";
    // An origin missing from origins[] would drop out of the totals, so origin_of's answers must
    // match these strings.
    for (int k = 0; k < 5; ++k) {
      if (origin == origins[k]) {
        count[k] += s->count;
        bytes[k] += s->bytes;
      }
    }
    charged.push_back({s, origin, where.empty() ? "?" : where});
  }
  // Without frames the per-frame columns print as zero instead of dividing by zero. With 120
  // frames, 30 allocations give 0.250.
  const double per = frames > 0 ? 1.0 / static_cast<double>(frames) : 0.0;
  std::fprintf(out, "frames %ld\n", frames);
  for (int k = 0; k < 5; ++k) {
    std::fprintf(out, "alloc %s %llu %llu %.3f %.1f\n", origins[k],
                 static_cast<unsigned long long>(count[k]),
                 static_cast<unsigned long long>(bytes[k]), count[k] * per,
                 bytes[k] * per);
  }
  if (g_lost) std::fprintf(out, "lost %llu\n", (unsigned long long)g_lost);
  for (const Charged& c : charged) {
    std::fprintf(out, "site %s %llu %llu %s\n", c.origin.c_str(),
                 static_cast<unsigned long long>(c.site->count),
                 static_cast<unsigned long long>(c.site->bytes),
                 c.where.c_str());
  }
}

}  // extern "C"
