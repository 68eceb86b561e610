/*
 * Runs GL work on a thread of its own and plays the engine towards the plug-in. The RenderThread
 * constructor returns once its thread has tried to make a context current and to fill the Gl
 * table; after that, work travels through a locked queue, and run() holds the caller until the
 * result is back. The engine's tables are plain function pointers without an object, so the
 * renderer code, the plug-in's callback and the graphics table are file-level variables that the
 * Engine methods and the table functions share. An Engine must therefore exist before the plug-in
 * looks up its interfaces.
 */
#include "gl/gl_host.h"

#include <atomic>

namespace gl_host {
namespace {

using namespace gl_enum;

// The cast takes the pointer type from the Gl field, so a wrong signature in that struct compiles
// and fails only at the call.
template <typename F>
bool find(F& entry, const char* name) {
  entry = reinterpret_cast<F>(platform::proc(name));
  return entry != nullptr;
}

// The chain stops at the first name not found and leaves the later fields null, so after false the
// table must not be used.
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
  // OpenGL ES has no glGetTexImage; there the field stays null and read_texture goes through a
  // framebuffer.
  if (api == Api::core) ok = ok && find(gl.GetTexImage, "glGetTexImage");
  return ok;
}

// --- the engine's tables ---------------------------------------------------

std::atomic<int> renderer_code{0};
// Guards `callback` alone. graphics_table has no lock, so create and destroy an Engine while no
// other thread looks up interfaces.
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
// There is one slot: a second registration replaces the first.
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
  static const Lumo api = platform::load_library();
  return api;
}

// --- render thread
// -------------------------------------------------------------

RenderThread::RenderThread(Api api) : api_(api) {
  // Carries no value; it tells the constructor that start_gl has finished, whether it succeeded or
  // not.
  std::promise<void> ready;
  std::future<void> started = ready.get_future();
  // The thread uses the members at once, which works because thread_ is declared last and the
  // mutex, queue and flag are already built.
  thread_ = std::thread(&RenderThread::main, this, std::move(ready));
  // error_, version_ and gl_ are written before this wait ends and not afterwards, so other
  // threads may read them without the lock.
  started.wait();
}

RenderThread::~RenderThread() {
  {
    std::lock_guard<std::mutex> guard(mutex_);
    quit_ = true;
  }
  wake_.notify_all();
  // Work still queued runs before the join returns, since main leaves its loop only on an empty
  // queue.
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
  // start can fail after it has stored a display, so what was made is released here, on the thread
  // that made it.
  if (!ok) platform::stop(handles_);
  ready.set_value();
  for (;;) {
    std::function<void()> work;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return quit_ || !work_.empty(); });
      // Awake with nothing queued means quit_ is set. Testing the queue instead of quit_ drains
      // the remaining work first.
      if (work_.empty()) break;
      work = std::move(work_.front());
      work_.pop_front();
    }
    // Runs without the lock, so others can post meanwhile. Work must not call run() itself: it
    // would wait for the thread it is occupying.
    work();
  }
  if (ok) stop_gl();
}

bool RenderThread::start_gl() {
  if (!platform::start(api_, handles_, &error_)) return false;
  if (!load_gl(gl_, api_)) {
    error_ = "a GL entry point is missing";
    return false;
  }
  auto get_string = reinterpret_cast<const char* (*)(unsigned)>(
      platform::proc("glGetString"));
  if (get_string && get_string(kGlVersion)) version_ = get_string(kGlVersion);
  return true;
}

void RenderThread::stop_gl() { platform::stop(handles_); }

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
    // The rows are tight. With GL's default alignment of 4, a 5 x 2 texture would be read as 8 + 5
    // = 13 bytes from a vector of 10.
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
    // GL does not generate the name 0, so it can stand for failure.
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
    // With a pack buffer bound, GL would take the destination pointer as an offset into that
    // buffer.
    gl.BindBuffer(kPixelPackBuffer, 0);
    gl.PixelStorei(kPackAlignment, 1);
    if (api_ == Api::core) {
      gl.BindTexture(kTexture2D, name);
      // GL writes the whole of level 0 and is not told the vector's size, so width and height must
      // be the texture's real ones.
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
        // ES guarantees RGBA bytes for reading a normalized colour buffer. Red is the first of
        // four bytes, so texel 1 is rgba[4].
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
  // Assigning a new Engine to a unique_ptr builds the new one before the old one dies; without
  // this test the old one would clear the new table.
  if (graphics_table == &graphics_) graphics_table = nullptr;
}

void Engine::set_renderer(int renderer) { renderer_code = renderer; }

bool Engine::device_event(int type) {
  IUnityGraphicsDeviceEventCallback c;
  {
    std::lock_guard<std::mutex> guard(callback_mutex);
    // Copied so that the call happens with the mutex free; a callback that registers or
    // unregisters would otherwise deadlock.
    c = callback;
  }
  if (!c) return false;
  c(static_cast<UnityGfxDeviceEventType>(type));
  return true;
}

}  // namespace gl_host
