// GL entry points on Windows: opengl32.dll, loaded at run time so the DLL
// imports nothing of it, exports the GL 1.1 functions; wglGetProcAddress
// answers the rest, but only while a context is current.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>

#include "platform/gfx.h"

namespace lumo::gfx {
namespace {

using WglGetProcAddress = PROC(WINAPI*)(LPCSTR);

HMODULE opengl32 = nullptr;
WglGetProcAddress wgl_get_proc = nullptr;

template <typename F>
F symbol(HMODULE module, const char* name) {
  return reinterpret_cast<F>(
      reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

bool gl_loader_open() {
  opengl32 = LoadLibraryA("opengl32.dll");
  if (!opengl32) return false;
  wgl_get_proc = symbol<WglGetProcAddress>(opengl32, "wglGetProcAddress");
  return true;
}

void* gl_loader_lookup(const char* name) {
  if (!opengl32) return nullptr;
  if (void* entry = symbol<void*>(opengl32, name)) return entry;
  if (!wgl_get_proc) return nullptr;
  void* entry = reinterpret_cast<void*>(wgl_get_proc(name));
  // Some drivers answer small numbers instead of null for "not found".
  const intptr_t value = reinterpret_cast<intptr_t>(entry);
  if (value >= -1 && value <= 3) return nullptr;
  return entry;
}

void gl_loader_close() {
  if (opengl32) FreeLibrary(opengl32);
  opengl32 = nullptr;
  wgl_get_proc = nullptr;
}

}  // namespace lumo::gfx
