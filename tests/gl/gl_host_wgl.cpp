// The Windows side of the GL host: lumo2.dll loaded with LoadLibrary, and a
// hidden window whose OpenGL Core context (through opengl32.dll, on wine the
// host's Mesa) is current on the render thread.
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdlib>

#include "gl/gl_host.h"

namespace gl_host {
namespace platform {
namespace {

// Loads the library under test and gives the render thread a current OpenGL 3.2 Core context on a
// window that is never shown. load_library() stands apart from the GL half, where start() fills
// the Handles that stop() later tears down. proc() looks up GL entry points and belongs after
// start(), because wglGetProcAddress needs a current context.
constexpr int kContextMajorVersion = 0x2091;
constexpr int kContextMinorVersion = 0x2092;
constexpr int kContextProfileMask = 0x9126;
constexpr int kContextCoreProfileBit = 0x0001;

using CreateContextAttribs = HGLRC(WINAPI*)(HDC, HGLRC, const int*);

HMODULE opengl32() {
  static HMODULE module = LoadLibraryA("opengl32.dll");
  return module;
}

}  // namespace

// The path comes from LUMO_LIBRARY; api.missing stays empty only when the module loaded and each
// listed function was found.
Lumo load_library() {
  Lumo api;
  const char* path = std::getenv("LUMO_LIBRARY");
  HMODULE module = path ? LoadLibraryA(path) : nullptr;
  api.module = module;
  if (!module) {
    api.missing =
        " (LoadLibrary failed: " + std::to_string(GetLastError()) + ")";
    return api;
  }
// Each name that is not found is appended to api.missing, so one run reports them all instead of
// stopping at the first.
#define GL_HOST_LOAD(name)                                     \
  api.name = reinterpret_cast<decltype(api.name)>(             \
      reinterpret_cast<void*>(GetProcAddress(module, #name))); \
  if (!api.name) api.missing += " " #name;
  GL_HOST_LUMO_FUNCTIONS(GL_HOST_LOAD)
#undef GL_HOST_LOAD
  return api;
}

void* proc(const char* name) {
  // opengl32.dll exports the OpenGL 1.1 functions itself, and wglGetProcAddress does not return
  // those, so the exports are tried first.
  if (void* entry = reinterpret_cast<void*>(GetProcAddress(opengl32(), name)))
    return entry;
  return reinterpret_cast<void*>(wglGetProcAddress(name));
}

bool start(Api api, Handles& handles, std::string* error) {
  if (api != Api::core) {
    *error = "OpenGL ES is not offered through WGL";
    return false;
  }
  WNDCLASSA wc = {};
  // CS_OWNDC gives the window a private DC, which keeps its pixel format and stays valid for the
  // context until stop().
  wc.style = CS_OWNDC;
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "lumo2 gl host";
  RegisterClassA(&wc);
  HWND window =
      CreateWindowA(wc.lpszClassName, "lumo2", WS_OVERLAPPEDWINDOW, 0, 0, 64,
                    64, nullptr, nullptr, wc.hInstance, nullptr);
  if (!window) {
    *error = "CreateWindow failed (an X server is needed under wine)";
    return false;
  }
  // Stored before the steps that can still fail, so stop() can release the window and DC after a
  // failed start().
  handles.window = window;
  HDC dc = GetDC(window);
  handles.display = dc;
  PIXELFORMATDESCRIPTOR pfd = {};
  pfd.nSize = sizeof pfd;
  pfd.nVersion = 1;
  pfd.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
  pfd.iPixelType = PFD_TYPE_RGBA;
  pfd.cColorBits = 32;
  const int format = ChoosePixelFormat(dc, &pfd);
  if (format == 0 || !SetPixelFormat(dc, format, &pfd)) {
    *error = "no pixel format with OpenGL";
    return false;
  }
  // wglCreateContextAttribsARB can only be looked up while some context is current, hence this
  // temporary one.
  HGLRC legacy = wglCreateContext(dc);
  if (!legacy || !wglMakeCurrent(dc, legacy)) {
    *error = "wglCreateContext failed";
    return false;
  }
  // The engine asks for a Core profile context.
  auto create = reinterpret_cast<CreateContextAttribs>(
      reinterpret_cast<void*>(wglGetProcAddress("wglCreateContextAttribsARB")));
  // Name and value pairs closed by a 0: version 3, 2 and the Core profile bit.
  const int attributes[] = {
      kContextMajorVersion,   3, kContextMinorVersion, 2, kContextProfileMask,
      kContextCoreProfileBit, 0};
  HGLRC core = create ? create(dc, nullptr, attributes) : nullptr;
  if (!core || !wglMakeCurrent(dc, core)) {
    *error = "no OpenGL 3.2 Core context";
    wglMakeCurrent(nullptr, nullptr);
    wglDeleteContext(legacy);
    return false;
  }
  // The Core context has already replaced it as current, so the temporary one can go.
  wglDeleteContext(legacy);
  handles.context = core;
  return true;
}

void stop(Handles& handles) {
  // The context is released from the thread before it is deleted, and the DC before its window is
  // destroyed.
  wglMakeCurrent(nullptr, nullptr);
  if (handles.context) wglDeleteContext(static_cast<HGLRC>(handles.context));
  if (handles.window) {
    ReleaseDC(static_cast<HWND>(handles.window),
              static_cast<HDC>(handles.display));
    DestroyWindow(static_cast<HWND>(handles.window));
  }
  handles = Handles{};
}

}  // namespace platform
}  // namespace gl_host
