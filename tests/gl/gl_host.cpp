#include "gl/gl_host.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdlib>

namespace gl_host {
namespace {

using namespace gl_enum;

Lumo load_lumo() {
  Lumo api;
  const char* path = std::getenv("LUMO_LIBRARY");
  api.module = path ? dlopen(path, RTLD_NOW | RTLD_LOCAL) : nullptr;
  if (!api.module) {
    api.missing = std::string(" (dlopen: ") + dlerror() + ")";
    return api;
  }
#define GL_HOST_LOAD(name)                                                   \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(api.module, #name)); \
  if (!api.name) api.missing += " " #name;
  GL_HOST_LUMO_FUNCTIONS(GL_HOST_LOAD)
#undef GL_HOST_LOAD
  return api;
}

template <typename F>
bool find(F& entry, const char* name) {
  entry = reinterpret_cast<F>(eglGetProcAddress(name));
  return entry != nullptr;
}

bool load_gl(Gl& gl, Api api) {
  bool ok = find(gl.GetError, "glGetError") &&
            find(gl.GetIntegerv, "glGetIntegerv") &&
            find(gl.GenTextures, "glGenTextures") &&
            find(gl.DeleteTextures, "glDeleteTextures") &&
            find(gl.BindTexture, "glBindTexture") &&
            find(gl.ActiveTexture, "glActiveTexture") &&
            find(gl.TexImage2D, "glTexImage2D") &&
            find(gl.TexStorage2D, "glTexStorage2D") &&
            find(gl.TexSubImage2D, "glTexSubImage2D") &&
            find(gl.TexParameteri, "glTexParameteri") &&
            find(gl.PixelStorei, "glPixelStorei") &&
            find(gl.GenBuffers, "glGenBuffers") &&
            find(gl.DeleteBuffers, "glDeleteBuffers") &&
            find(gl.BindBuffer, "glBindBuffer") &&
            find(gl.BufferData, "glBufferData") &&
            find(gl.GenFramebuffers, "glGenFramebuffers") &&
            find(gl.DeleteFramebuffers, "glDeleteFramebuffers") &&
            find(gl.BindFramebuffer, "glBindFramebuffer") &&
            find(gl.FramebufferTexture2D, "glFramebufferTexture2D") &&
            find(gl.CheckFramebufferStatus, "glCheckFramebufferStatus") &&
            find(gl.ReadPixels, "glReadPixels") && find(gl.Finish, "glFinish");
  if (api == Api::core) ok = ok && find(gl.GetTexImage, "glGetTexImage");
  return ok;
}

// --- the engine's tables ---------------------------------------------------

std::atomic<int> renderer_code{0};
std::mutex callback_mutex;
IUnityGraphicsDeviceEventCallback callback = nullptr;

IUnityInterface* UNITY_INTERFACE_API find_split(unsigned long long high,
                                                unsigned long long low);
IUnityGraphics* graphics_table = nullptr;

IUnityInterface* UNITY_INTERFACE_API find_split(unsigned long long high,
                                                unsigned long long low) {
  if (high == LUMO_GUID_UNITY_GRAPHICS_HIGH &&
      low == LUMO_GUID_UNITY_GRAPHICS_LOW) {
    return reinterpret_cast<IUnityInterface*>(graphics_table);
  }
  return nullptr;  // no Direct3D 11 here
}
IUnityInterface* UNITY_INTERFACE_API find(UnityInterfaceGUID guid) {
  return find_split(guid.m_GUIDHigh, guid.m_GUIDLow);
}
UnityGfxRenderer UNITY_INTERFACE_API get_renderer() {
  return static_cast<UnityGfxRenderer>(renderer_code.load());
}
void UNITY_INTERFACE_API
register_callback(IUnityGraphicsDeviceEventCallback c) {
  std::lock_guard<std::mutex> guard(callback_mutex);
  callback = c;
}
void UNITY_INTERFACE_API
unregister_callback(IUnityGraphicsDeviceEventCallback c) {
  std::lock_guard<std::mutex> guard(callback_mutex);
  if (c == callback) callback = nullptr;
}

}  // namespace

const Lumo& lumo() {
  static const Lumo api = load_lumo();
  return api;
}

// --- render thread
// -------------------------------------------------------------

RenderThread::RenderThread(Api api) : api_(api) {
  std::promise<void> ready;
  std::future<void> started = ready.get_future();
  thread_ = std::thread(&RenderThread::main, this, std::move(ready));
  started.wait();
}

RenderThread::~RenderThread() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void RenderThread::post(std::function<void()> work) {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    work_.push_back(std::move(work));
  }
  wake_.notify_all();
}

void RenderThread::main(std::promise<void> ready) {
  const bool ok = start_gl();
  ready.set_value();
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return quit_ || !work_.empty(); });
      if (work_.empty()) break;
      work = std::move(work_.front());
      work_.pop_front();
    }
    work();
  }
  if (ok) stop_gl();
}

// Mesa's surfaceless platform needs no window system and no GPU (llvmpipe).
bool RenderThread::start_gl() {
  auto get_display = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(
      eglGetProcAddress("eglGetPlatformDisplayEXT"));
  EGLDisplay display = get_display ? get_display(EGL_PLATFORM_SURFACELESS_MESA,
                                                 EGL_DEFAULT_DISPLAY, nullptr)
                                   : EGL_NO_DISPLAY;
  if (display == EGL_NO_DISPLAY || !eglInitialize(display, nullptr, nullptr)) {
    error_ = "no surfaceless EGL display (Mesa's libegl-mesa0)";
    return false;
  }
  display_ = display;
  const bool es = api_ == Api::es;
  if (!eglBindAPI(es ? EGL_OPENGL_ES_API : EGL_OPENGL_API)) {
    error_ = "eglBindAPI failed";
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
  EGLContext context = eglCreateContext(display, EGL_NO_CONFIG_KHR,
                                        EGL_NO_CONTEXT, es ? gles : core);
  if (context == EGL_NO_CONTEXT) {
    error_ = "eglCreateContext failed: " + std::to_string(eglGetError());
    return false;
  }
  context_ = context;
  if (!eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context)) {
    error_ = "eglMakeCurrent failed: " + std::to_string(eglGetError());
    return false;
  }
  if (!load_gl(gl_, api_)) {
    error_ = "a GL entry point is missing";
    return false;
  }
  auto get_string = reinterpret_cast<const char* (*)(unsigned)>(
      eglGetProcAddress("glGetString"));
  if (get_string && get_string(kGlVersion)) version_ = get_string(kGlVersion);
  return true;
}

void RenderThread::stop_gl() {
  EGLDisplay display = display_;
  eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
  if (context_) eglDestroyContext(display, context_);
  eglTerminate(display);
  eglReleaseThread();
}

unsigned RenderThread::create_texture(int width, int height, uint8_t fill) {
  return run([&] {
    const Gl& gl = gl_;
    int bound = 0, alignment = 0;
    gl.GetIntegerv(kTextureBinding2D, &bound);
    gl.GetIntegerv(kUnpackAlignment, &alignment);
    unsigned name = 0;
    gl.GenTextures(1, &name);
    gl.BindTexture(kTexture2D, name);
    gl.TexParameteri(kTexture2D, kMinFilter, int(kNearest));
    gl.PixelStorei(kUnpackAlignment, 1);
    std::vector<uint8_t> texels(size_t(width) * size_t(height), fill);
    // The engine makes mutable textures on Core and immutable ones on ES.
    if (api_ == Api::core) {
      gl.TexImage2D(kTexture2D, 0, int(kR8), width, height, 0, kRed,
                    kUnsignedByte, texels.data());
    } else {
      gl.TexStorage2D(kTexture2D, 1, kR8, width, height);
      gl.TexSubImage2D(kTexture2D, 0, 0, 0, width, height, kRed, kUnsignedByte,
                       texels.data());
    }
    gl.PixelStorei(kUnpackAlignment, alignment);
    gl.BindTexture(kTexture2D, unsigned(bound));
    return gl.GetError() == 0 ? name : 0u;
  });
}

void RenderThread::delete_texture(unsigned name) {
  run([&] { gl_.DeleteTextures(1, &name); });
}

std::vector<uint8_t> RenderThread::read_texture(unsigned name, int width,
                                                int height) {
  return run([&] {
    const Gl& gl = gl_;
    std::vector<uint8_t> texels(size_t(width) * size_t(height));
    int pack = 0, bound = 0, unpack_buffer = 0;
    gl.GetIntegerv(kPackAlignment, &pack);
    gl.GetIntegerv(kTextureBinding2D, &bound);
    gl.GetIntegerv(kPixelUnpackBufferBinding, &unpack_buffer);
    gl.BindBuffer(kPixelPackBuffer, 0);
    gl.PixelStorei(kPackAlignment, 1);
    if (api_ == Api::core) {
      gl.BindTexture(kTexture2D, name);
      gl.GetTexImage(kTexture2D, 0, kRed, kUnsignedByte, texels.data());
      gl.BindTexture(kTexture2D, unsigned(bound));
    } else {
      int old_fb = 0;
      gl.GetIntegerv(kFramebufferBinding, &old_fb);
      unsigned fb = 0;
      gl.GenFramebuffers(1, &fb);
      gl.BindFramebuffer(kFramebuffer, fb);
      gl.FramebufferTexture2D(kFramebuffer, kColorAttachment0, kTexture2D, name,
                              0);
      if (gl.CheckFramebufferStatus(kFramebuffer) == kFramebufferComplete) {
        std::vector<uint8_t> rgba(texels.size() * 4);
        gl.ReadPixels(0, 0, width, height, kRgba, kUnsignedByte, rgba.data());
        for (size_t i = 0; i < texels.size(); ++i) texels[i] = rgba[i * 4];
      } else {
        texels.clear();
      }
      gl.BindFramebuffer(kFramebuffer, unsigned(old_fb));
      gl.DeleteFramebuffers(1, &fb);
    }
    gl.PixelStorei(kPackAlignment, pack);
    if (gl.GetError() != 0) texels.clear();
    return texels;
  });
}

// --- engine ------------------------------------------------------------------

Engine::Engine(int renderer) {
  renderer_code = renderer;
  graphics_table = &graphics_;
  interfaces_.GetInterface = find;
  interfaces_.GetInterfaceSplit = find_split;
  graphics_.GetRenderer = get_renderer;
  graphics_.RegisterDeviceEventCallback = register_callback;
  graphics_.UnregisterDeviceEventCallback = unregister_callback;
}

Engine::~Engine() {
  if (graphics_table == &graphics_) graphics_table = nullptr;
}

void Engine::set_renderer(int renderer) { renderer_code = renderer; }

bool Engine::device_event(int type) {
  IUnityGraphicsDeviceEventCallback c;
  {
    std::lock_guard<std::mutex> guard(callback_mutex);
    c = callback;
  }
  if (!c) return false;
  c(static_cast<UnityGfxDeviceEventType>(type));
  return true;
}

}  // namespace gl_host
