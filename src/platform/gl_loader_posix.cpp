// GL entry points of a Linux or Android process: only libraries the process
// has already loaded are used (RTLD_NOLOAD), so the library never brings a
// GL into a process that has none.
#include <dlfcn.h>

#include <cstddef>

#include "platform/gfx.h"

namespace lumo::gfx {
namespace {

// The libraries that export GL entry points directly, most specific first.
const char* const kGlLibraries[] = {
    "libGL.so.1",   "libOpenGL.so.0", "libGLESv2.so.2", "libGLESv3.so",
    "libGLESv2.so", "libEGL.so.1",    "libEGL.so",      "libGLX.so.0",
};
constexpr size_t kLibraryCount = sizeof kGlLibraries / sizeof kGlLibraries[0];

using GetProcAddress = void* (*)(const char*);

void* libraries[kLibraryCount] = {};
GetProcAddress egl_get_proc = nullptr;
GetProcAddress glx_get_proc = nullptr;

template <typename F>
F symbol(void* library, const char* name) {
  return reinterpret_cast<F>(dlsym(library, name));
}

}  // namespace

bool gl_loader_open() {
  bool any = false;
  for (size_t i = 0; i < kLibraryCount; ++i) {
    libraries[i] = dlopen(kGlLibraries[i], RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
    if (!libraries[i]) continue;
    any = true;
    if (!egl_get_proc) {
      egl_get_proc = symbol<GetProcAddress>(libraries[i], "eglGetProcAddress");
    }
    if (!glx_get_proc) {
      glx_get_proc =
          symbol<GetProcAddress>(libraries[i], "glXGetProcAddressARB");
    }
  }
  return any;
}

// Exported functions of the GL libraries first: they dispatch to the
// context current on the calling thread, whatever made it. The window
// systems' lookups serve what a library does not export.
void* gl_loader_lookup(const char* name) {
  for (void* library : libraries) {
    if (!library) continue;
    if (void* entry = dlsym(library, name)) return entry;
  }
  if (egl_get_proc) {
    if (void* entry = egl_get_proc(name)) return entry;
  }
  if (glx_get_proc) return glx_get_proc(name);
  return nullptr;
}

void gl_loader_close() {
  for (void*& library : libraries) {
    if (library) dlclose(library);
    library = nullptr;
  }
  egl_get_proc = nullptr;
  glx_get_proc = nullptr;
}

}  // namespace lumo::gfx
