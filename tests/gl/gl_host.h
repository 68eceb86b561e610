// An engine that renders with OpenGL, on Mesa: an EGL context without a
// window, current on a render thread of its own, the engine's interface
// tables, and liblumo2.so loaded at run time as the engine loads a plug-in.
#ifndef LUMO_TESTS_GL_GL_HOST_H
#define LUMO_TESTS_GL_GL_HOST_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lumo.h"
#include "platform/unity_interfaces.h"

namespace gl_host {

// clang-format off
#define GL_HOST_LUMO_FUNCTIONS(X) \
  X(lumo_version) X(lumo_open) X(lumo_close) X(lumo_is_open) X(lumo_update) \
  X(lumo_source_open_from_uri) X(lumo_source_close) \
  X(lumo_player_open_advanced) X(lumo_player_close) X(lumo_player_time) X(lumo_player_state) \
  X(lumo_player_get_buffer_width) X(lumo_player_get_buffer_height) X(lumo_player_copy_plane) \
  X(lumo_renderer_open_advanced) X(lumo_renderer_get_frame) X(lumo_renderer_get_uploaded_frame) \
  X(lumo_renderer_backend_is_mounted) X(LumoRendererUnity_SetUnityTexture) \
  X(lumo_player_set_fast_seek) X(lumo_player_set_decode_ahead) X(lumo_player_set_async_seek) \
  X(lumo_player_is_seeking) \
  X(UnityPluginLoad) X(UnityPluginUnload) X(GetRenderEventFunc)
// clang-format on

// The library's exported functions, found with dlsym.
struct Lumo {
  void* module = nullptr;
  std::string missing;
#define GL_HOST_DECLARE(name) decltype(&::name) name = nullptr;
  GL_HOST_LUMO_FUNCTIONS(GL_HOST_DECLARE)
#undef GL_HOST_DECLARE
};

// Loaded once from LUMO_LIBRARY.
const Lumo& lumo();

enum class Api { core, es };

// The GL values the host uses.
namespace gl_enum {
constexpr unsigned kTexture2D = 0x0DE1;
constexpr unsigned kR8 = 0x8229;
constexpr unsigned kRed = 0x1903;
constexpr unsigned kRgba = 0x1908;
constexpr unsigned kUnsignedByte = 0x1401;
constexpr unsigned kTextureBinding2D = 0x8069;
constexpr unsigned kUnpackAlignment = 0x0CF5;
constexpr unsigned kPackAlignment = 0x0D05;
constexpr unsigned kPixelPackBuffer = 0x88EB;
constexpr unsigned kPixelUnpackBuffer = 0x88EC;
constexpr unsigned kPixelUnpackBufferBinding = 0x88EF;
constexpr unsigned kUnpackRowLength = 0x0CF2;
constexpr unsigned kUnpackSkipRows = 0x0CF3;
constexpr unsigned kUnpackSkipPixels = 0x0CF4;
constexpr unsigned kMinFilter = 0x2801;
constexpr unsigned kNearest = 0x2600;
constexpr unsigned kFramebuffer = 0x8D40;
constexpr unsigned kColorAttachment0 = 0x8CE0;
constexpr unsigned kFramebufferComplete = 0x8CD5;
constexpr unsigned kFramebufferBinding = 0x8CA6;
constexpr unsigned kGlVersion = 0x1F02;
constexpr unsigned kActiveTexture = 0x84E0;
constexpr unsigned kTexture0 = 0x84C0;
constexpr unsigned kStreamDraw = 0x88E0;
}  // namespace gl_enum

// The GL calls the engine side makes (the library finds its own).
struct Gl {
  using Enum = unsigned int;
  Enum (*GetError)();
  void (*GetIntegerv)(Enum, int*);
  void (*GenTextures)(int, unsigned*);
  void (*DeleteTextures)(int, const unsigned*);
  void (*BindTexture)(Enum, unsigned);
  void (*ActiveTexture)(Enum);
  void (*TexImage2D)(Enum, int, int, int, int, int, Enum, Enum, const void*);
  void (*TexStorage2D)(Enum, int, Enum, int, int);
  void (*TexSubImage2D)(Enum, int, int, int, int, int, Enum, Enum, const void*);
  void (*TexParameteri)(Enum, Enum, int);
  void (*PixelStorei)(Enum, int);
  void (*GenBuffers)(int, unsigned*);
  void (*DeleteBuffers)(int, const unsigned*);
  void (*BindBuffer)(Enum, unsigned);
  void (*BufferData)(Enum, intptr_t, const void*, Enum);
  void (*GetTexImage)(Enum, int, Enum, Enum, void*);  // Core only
  void (*GenFramebuffers)(int, unsigned*);
  void (*DeleteFramebuffers)(int, const unsigned*);
  void (*BindFramebuffer)(Enum, unsigned);
  void (*FramebufferTexture2D)(Enum, Enum, Enum, unsigned, int);
  Enum (*CheckFramebufferStatus)(Enum);
  void (*ReadPixels)(int, int, int, int, Enum, Enum, void*);
  void (*Finish)();
};

// What a platform keeps of its context.
struct Handles {
  void* display = nullptr;
  void* context = nullptr;
  void* window = nullptr;
};

// The platform's part (gl_host_egl.cpp, gl_host_wgl.cpp).
namespace platform {
// The library named by LUMO_LIBRARY, loaded as the engine loads a plug-in.
Lumo load_library();
// Makes a context of `api` current on the calling thread.
bool start(Api api, Handles& handles, std::string* error);
void stop(Handles& handles);
// A GL entry point; a context must be current.
void* proc(const char* name);
}  // namespace platform

// A thread with a GL context current for its whole life; work posted with
// run() executes there, as the engine's render thread runs plug-in events.
class RenderThread {
 public:
  explicit RenderThread(Api api);
  ~RenderThread();
  RenderThread(const RenderThread&) = delete;
  RenderThread& operator=(const RenderThread&) = delete;

  // Empty when the context is current; otherwise what failed.
  const std::string& error() const { return error_; }
  const std::string& version() const { return version_; }
  Api api() const { return api_; }
  const Gl& gl() const { return gl_; }

  template <typename F>
  auto run(F&& work) -> decltype(work()) {
    using R = decltype(work());
    std::packaged_task<R()> task(std::forward<F>(work));
    std::future<R> result = task.get_future();
    post([&task] { task(); });
    return result.get();
  }

  // An R8 texture of width x height texels, every one `fill`.
  unsigned create_texture(int width, int height, uint8_t fill);
  void delete_texture(unsigned name);
  // The texels as tight rows: glGetTexImage on Core, a framebuffer and
  // glReadPixels on ES.
  std::vector<uint8_t> read_texture(unsigned name, int width, int height);

 private:
  void post(std::function<void()> work);
  void main(std::promise<void> ready);
  bool start_gl();
  void stop_gl();

  Api api_;
  std::string error_;
  std::string version_;
  Gl gl_{};
  Handles handles_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> work_;
  bool quit_ = false;
  std::thread thread_;
};

// The engine's interface registry and graphics interface. The tables carry
// no "self", so one Engine exists at a time.
class Engine {
 public:
  explicit Engine(int renderer);
  ~Engine();
  IUnityInterfaces* interfaces() { return &interfaces_; }
  void set_renderer(int renderer);
  // Sends a device event to the plug-in's callback; false when none.
  bool device_event(int type);

 private:
  IUnityInterfaces interfaces_{};
  IUnityGraphics graphics_{};
};

}  // namespace gl_host

#endif
