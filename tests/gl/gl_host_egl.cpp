// The Linux side of the GL host: liblumo2.so loaded with dlopen, and Mesa's
// surfaceless EGL platform (no window system, no GPU: llvmpipe) for a
// context current on the render thread.
#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>

#include <cstdlib>

#include "gl/gl_host.h"

namespace gl_host {
namespace platform {

Lumo load_library() {
  Lumo api;
  const char* path = std::getenv("LUMO_LIBRARY");
  // RTLD_NOW makes an unresolved function fail here and not at its first call. RTLD_LOCAL keeps
  // the library's names out of the global scope, so they are reached through dlsym.
  api.module = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!api.module) {
    api.missing = std::string(" (dlopen: ") + dlerror() + ")";
    return api;
  }
// A missing export does not end the search, so one run names them all: without lumo_open and
// lumo_close, `missing` is " lumo_open lumo_close".
#define GL_HOST_LOAD(name)                                                   \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(api.module, #name)); \
  if (!api.name) api.missing += " " #name;
  GL_HOST_LUMO_FUNCTIONS(GL_HOST_LOAD)
#undef GL_HOST_LOAD
  return api;
}

void* proc(const char* name) {
  return reinterpret_cast<void*>(eglGetProcAddress(name));
}

bool start(Api api, Handles& handles, std::string* error) {
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay display = get_display ? get_display(EGL_PLATFORM_SURFACELESS_MESA,
                                                 EGL_DEFAULT_DISPLAY, nullptr)
                                   : EGL_NO_DISPLAY;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
    *error = "no surfaceless EGL display (Mesa's libegl-mesa0)";
    return false;
  }
  // Stored as soon as it is initialized, so that stop() can terminate it when a later step fails.
  handles.display = display;
  const bool es = api == Api::es;
  // The bound API is state of the calling thread and decides which kind of context
  // eglCreateContext makes, so it has to come first.
  if (!eglBindAPI(es ? EGL_OPENGL_ES_API : EGL_OPENGL_API)) {
    *error = "eglBindAPI failed";
    return false;
  }
  const EGLint core[] = {EGL_CONTEXT_MAJOR_VERSION,
                         3,
                         EGL_CONTEXT_MINOR_VERSION,
                         2,
                         EGL_CONTEXT_OPENGL_PROFILE_MASK,
                         EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT,
                         EGL_NONE};
  const EGLint gles[] = {EGL_CONTEXT_MAJOR_VERSION, 3,
                         EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
  // No config is needed because the context is made current without a surface; drawing and reading
  // go through framebuffer objects.
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR,
                                        EGL_NO_CONTEXT, es ? gles : core);
  if (context == EGL_NO_CONTEXT) {
    *error = "eglCreateContext failed: " + std::to_string(eglGetError());
    return false;
  }
  handles.context = context;
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    *error = "eglMakeCurrent failed: " + std::to_string(eglGetError());
    return false;
  }
  return true;
}

void stop(Handles& handles) {
  EGLDisplay display = handles.display;
  if (display) {
    // EGL puts off destroying a context that is still current, so it is released first. This works
    // only on the thread where it is current.
    eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (handles.context) eglDestroyContext(display, handles.context);
    eglTerminate(display);
  }
  eglReleaseThread();
  // Cleared handles make a second stop() skip the display calls.
  handles = Handles{};
}

}  // namespace platform
}  // namespace gl_host
