/*
 * Plays the engine side of the plug-in interface in memory, so a plug-in can be loaded, sent
 * device events and watched while it uploads textures. The constructor fills the interface,
 * graphics and device tables with the static functions of FakeEngineCalls, which reach the engine
 * through current_ or, for device and context calls, through the user pointer. An upload arrives
 * in update_subresource, goes on to on_update, and there changes a texture, the counters and the
 * upload records. One mutex guards the state that changes after construction, and it is not held
 * while the plug-in's callback runs.
 */
#include "host/fake_engine.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace lumo_host {

// Set by the constructor and cleared by the destructor. Table functions dereference it without a
// check, so the plug-in must not call them once the engine is gone.
FakeEngine* FakeEngine::current_ = nullptr;

// The engine's tables carry no "self" argument: every entry finds the one
// engine through FakeEngine::current_.
struct FakeEngineCalls {
  static FakeEngine& engine() { return *FakeEngine::current_; }

  static IUnityInterface* UNITY_INTERFACE_API
  get_split(unsigned long long high, unsigned long long low) {
    // Both halves of the identifier have to match. An interface switched off in the options gives
    // the same null answer as an unknown one, which lets a caller act out an engine without that
    // graphics interface.
    FakeEngine& e = engine();
    if (high == LUMO_GUID_UNITY_GRAPHICS_HIGH &&
        low == LUMO_GUID_UNITY_GRAPHICS_LOW && e.options_.offer_graphics) {
      return reinterpret_cast<IUnityInterface*>(&e.graphics_);
    }
    if (high == LUMO_GUID_UNITY_GRAPHICS_D3D11_HIGH &&
        low == LUMO_GUID_UNITY_GRAPHICS_D3D11_LOW && e.options_.offer_d3d11) {
      return reinterpret_cast<IUnityInterface*>(&e.d3d11_);
    }
    return nullptr;
  }
  static IUnityInterface* UNITY_INTERFACE_API get(UnityInterfaceGUID guid) {
    return get_split(guid.m_GUIDHigh, guid.m_GUIDLow);
  }
  // Registration is accepted and dropped: an interface registered here cannot be found through
  // get() later.
  static void UNITY_INTERFACE_API register_interface(UnityInterfaceGUID,
                                                     IUnityInterface*) {}
  static void UNITY_INTERFACE_API register_split(unsigned long long,
                                                 unsigned long long,
                                                 IUnityInterface*) {}

  static UnityGfxRenderer UNITY_INTERFACE_API get_renderer() {
    FakeEngine& e = engine();
    std::lock_guard<std::mutex> guard(e.mutex_);
    return static_cast<UnityGfxRenderer>(e.renderer_type_);
  }
  static void UNITY_INTERFACE_API
  register_callback(IUnityGraphicsDeviceEventCallback callback) {
    FakeEngine& e = engine();
    std::lock_guard<std::mutex> guard(e.mutex_);
    // A second registration replaces the first, so one callback at most is held; register_calls_
    // still shows that both happened.
    e.callback_ = callback;
    ++e.register_calls_;
  }
  static void UNITY_INTERFACE_API
  unregister_callback(IUnityGraphicsDeviceEventCallback callback) {
    FakeEngine& e = engine();
    std::lock_guard<std::mutex> guard(e.mutex_);
    // Counted before the check, so a mismatched call raises both counters. Register A, then
    // unregister A twice: unregister_calls_ is 2 and mismatched_unregisters_ is 1, because
    // callback_ was already null the second time.
    ++e.unregister_calls_;
    if (callback != e.callback_) {
      ++e.mismatched_unregisters_;
      return;
    }
    e.callback_ = nullptr;
  }
  static int UNITY_INTERFACE_API reserve_ids(int) { return -1; }

  static void* UNITY_INTERFACE_API get_device() {
    FakeEngine& e = engine();
    return e.options_.offer_device ? &e.device_ : nullptr;
  }
  static void* UNITY_INTERFACE_API null_of(void*) { return nullptr; }
  static void* UNITY_INTERFACE_API null_swap_chain() { return nullptr; }
  static uint32_t UNITY_INTERFACE_API zero() { return 0; }

  // Like its Direct3D 11 namesake, each call adds a reference that the caller has to give back
  // through release(). There is one context, so the same pointer comes back every time.
  static void get_immediate_context(lumo_standin_device* self,
                                    lumo_standin_context** out) {
    FakeEngine& e = *static_cast<FakeEngine*>(self->user);
    std::lock_guard<std::mutex> guard(e.mutex_);
    ++e.references_;
    ++e.acquisitions_;
    *out = &e.context_;
  }
  static uint32_t release(lumo_standin_context* self) {
    FakeEngine& e = *static_cast<FakeEngine*>(self->user);
    std::lock_guard<std::mutex> guard(e.mutex_);
    // The count stops at zero and the surplus goes to over_releases_. Two acquisitions and three
    // releases leave references_ at 0 and over_releases_ at 1, so a surplus release cannot hide a
    // later leak.
    if (e.references_ == 0) {
      ++e.over_releases_;
      return 0;
    }
    return static_cast<uint32_t>(--e.references_);
  }
  static void update_subresource(lumo_standin_context* self, void* texture,
                                 uint32_t subresource,
                                 const lumo_standin_box* box, const void* data,
                                 uint32_t row_pitch, uint32_t depth_pitch) {
    // No lock is taken here, since on_update takes the mutex itself and the mutex is not
    // recursive.
    static_cast<FakeEngine*>(self->user)
        ->on_update(texture, subresource, box, data, row_pitch, depth_pitch);
  }
};

FakeEngine::FakeEngine(const EngineOptions& options)
    : options_(options), renderer_type_(options.renderer_type) {
  // Throwing before current_ is assigned leaves the first engine in place: the destructor does not
  // run for an object whose constructor threw, so current_ is not cleared either.
  if (current_ != nullptr) {
    throw std::logic_error("only one FakeEngine may exist at a time");
  }
  current_ = this;
  interfaces_.GetInterface = &FakeEngineCalls::get;
  interfaces_.RegisterInterface = &FakeEngineCalls::register_interface;
  interfaces_.GetInterfaceSplit = &FakeEngineCalls::get_split;
  interfaces_.RegisterInterfaceSplit = &FakeEngineCalls::register_split;
  graphics_.GetRenderer = &FakeEngineCalls::get_renderer;
  graphics_.RegisterDeviceEventCallback = &FakeEngineCalls::register_callback;
  graphics_.UnregisterDeviceEventCallback =
      &FakeEngineCalls::unregister_callback;
  graphics_.ReserveEventIDRange = &FakeEngineCalls::reserve_ids;
  d3d11_.GetDevice = &FakeEngineCalls::get_device;
  d3d11_.TextureFromRenderBuffer = &FakeEngineCalls::null_of;
  d3d11_.TextureFromNativeTexture = &FakeEngineCalls::null_of;
  d3d11_.RTVFromRenderBuffer = &FakeEngineCalls::null_of;
  d3d11_.SRVFromNativeTexture = &FakeEngineCalls::null_of;
  d3d11_.GetSwapChain = &FakeEngineCalls::null_swap_chain;
  d3d11_.GetSyncInterval = &FakeEngineCalls::zero;
  d3d11_.GetPresentFlags = &FakeEngineCalls::zero;
  device_.get_immediate_context = &FakeEngineCalls::get_immediate_context;
  // The device and context functions receive their own struct as self and get back to this engine
  // through user.
  device_.user = this;
  context_.update_subresource = &FakeEngineCalls::update_subresource;
  context_.release = &FakeEngineCalls::release;
  context_.user = this;
}

FakeEngine::~FakeEngine() { current_ = nullptr; }

// The callback is copied under the lock and called after it is released. A plug-in may ask for the
// renderer or unregister itself from inside the callback, and both take the same mutex, so calling
// it with the lock held would deadlock.
bool FakeEngine::send_device_event(int type) {
  IUnityGraphicsDeviceEventCallback callback;
  {
    std::lock_guard<std::mutex> guard(mutex_);
    callback = callback_;
  }
  if (callback == nullptr) return false;
  callback(static_cast<UnityGfxDeviceEventType>(type));
  return true;
}

// Changes what get_renderer answers from now on. It sends no event; the caller does that with
// send_device_event.
void FakeEngine::set_renderer_type(int type) {
  std::lock_guard<std::mutex> guard(mutex_);
  renderer_type_ = type;
}

void FakeEngine::set_record_bytes(bool on) {
  std::lock_guard<std::mutex> guard(mutex_);
  options_.record_bytes = on;
}

bool FakeEngine::callback_registered() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return callback_ != nullptr;
}

int FakeEngine::register_calls() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return register_calls_;
}

int FakeEngine::unregister_calls() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return unregister_calls_;
}

int FakeEngine::mismatched_unregisters() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return mismatched_unregisters_;
}

int FakeEngine::context_references() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return references_;
}

int FakeEngine::context_acquisitions() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return acquisitions_;
}

int FakeEngine::over_releases() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return over_releases_;
}

Texture* FakeEngine::create_texture(int width, int height) {
  auto texture = std::make_unique<Texture>();
  Texture* raw = texture.get();
  std::lock_guard<std::mutex> guard(mutex_);
  textures_.push_back(std::move(texture));
  raw->width = width;
  raw->height = height;
  // A negative side counts as zero, so a size of -1 by 4 gives no texels instead of a huge size_t.
  raw->texels.assign(size_t(std::max(width, 0)) * size_t(std::max(height, 0)),
                     0);
  return raw;
}

void FakeEngine::resize_texture(Texture* texture, int width, int height) {
  std::lock_guard<std::mutex> guard(mutex_);
  texture->width = width;
  texture->height = height;
  // assign() clears all texels to zero, including those that fit both sizes. The Texture object
  // keeps its address and its update_count.
  texture->texels.assign(
      size_t(std::max(width, 0)) * size_t(std::max(height, 0)), 0);
}

std::vector<uint8_t> FakeEngine::texels(const Texture* texture) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return texture->texels;
}

uint64_t FakeEngine::update_count(const Texture* texture) const {
  std::lock_guard<std::mutex> guard(mutex_);
  return texture->update_count;
}

void FakeEngine::write_texels(Texture* texture, const uint8_t* data,
                              size_t size) {
  std::lock_guard<std::mutex> guard(mutex_);
  // Bytes beyond the texture are ignored, and texels beyond size keep their old values.
  std::copy_n(data, std::min(size, texture->texels.size()),
              texture->texels.begin());
}

size_t FakeEngine::read_texels(const Texture* texture, uint8_t* out,
                               size_t size) const {
  std::lock_guard<std::mutex> guard(mutex_);
  const size_t n = std::min(size, texture->texels.size());
  std::copy_n(texture->texels.begin(), n, out);
  return n;
}

std::vector<Upload> FakeEngine::uploads() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return uploads_;
}

size_t FakeEngine::upload_count() const {
  std::lock_guard<std::mutex> guard(mutex_);
  return upload_count_;
}

// Per-texture update counts are not touched, so they keep running across a clear.
void FakeEngine::clear_uploads() {
  std::lock_guard<std::mutex> guard(mutex_);
  uploads_.clear();
  upload_count_ = 0;
}

// The caller must hold mutex_. The pointer is compared by address and not dereferenced, so an
// arbitrary value from the plug-in gives null.
Texture* FakeEngine::known_texture(void* pointer) const {
  for (const auto& texture : textures_) {
    if (texture.get() == pointer) return texture.get();
  }
  return nullptr;
}

// Copies the box's rows like Direct3D 11 does: row r of the box comes from
// data + r * row_pitch. A box that does not fit its texture writes nothing.
void FakeEngine::on_update(void* pointer, uint32_t subresource,
                           const lumo_standin_box* box, const void* data,
                           uint32_t row_pitch, uint32_t depth_pitch) {
  // The wait comes before the lock, so other threads can still query the engine during a slow
  // upload.
  if (options_.upload_delay_us > 0) {
    std::this_thread::sleep_for(
        std::chrono::microseconds(options_.upload_delay_us));
  }
  std::lock_guard<std::mutex> guard(mutex_);
  // Counts each call, whether or not its box fits and whether or not records are kept.
  ++upload_count_;
  Upload upload;
  upload.texture = pointer;
  upload.subresource = subresource;
  upload.has_box = box != nullptr;
  if (box != nullptr) upload.box = *box;
  upload.row_pitch = row_pitch;
  upload.depth_pitch = depth_pitch;
  Texture* texture = known_texture(pointer);
  uint32_t w = 0, h = 0;
  // An inverted box keeps w and h at 0. The fields are unsigned, so left 10 and right 4 would
  // otherwise give a width of 4294967290.
  if (box != nullptr && box->right >= box->left && box->bottom >= box->top) {
    w = box->right - box->left;
    h = box->bottom - box->top;
  }
  // Requires a texture of this engine, its first subresource, a box inside it that is one slice
  // deep, and rows that do not overlap in the source. The copy below relies on these checks for
  // its bounds.
  upload.fits = texture != nullptr && box != nullptr && subresource == 0 &&
                box->right >= box->left && box->bottom >= box->top &&
                box->right <= uint32_t(texture->width) &&
                box->bottom <= uint32_t(texture->height) && box->front == 0 &&
                box->back == 1 && row_pitch >= w && data != nullptr;
  const uint8_t* source = static_cast<const uint8_t*>(data);
  if (upload.fits) {
    ++texture->update_count;
    // With a texture 8 wide and a box at left 2, top 1, row 0 lands at texel 1 * 8 + 2 = 10 and
    // row 1 at 18, while the source moves on by row_pitch.
    for (uint32_t row = 0; row < h; ++row) {
      std::memcpy(texture->texels.data() +
                      size_t(box->top + row) * size_t(texture->width) +
                      box->left,
                  source + size_t(row) * row_pitch, w);
    }
  }
  // Leaving only here means the texels and counters are up to date even when no records are kept.
  if (!options_.record_uploads) return;
  // Does not ask for fits: a box that lies outside its texture still has its source bytes
  // recorded.
  if (options_.record_bytes && source != nullptr && row_pitch >= w) {
    upload.bytes.resize(size_t(w) * h);
    for (uint32_t row = 0; row < h; ++row) {
      std::memcpy(upload.bytes.data() + size_t(row) * w,
                  source + size_t(row) * row_pitch, w);
    }
  }
  uploads_.push_back(std::move(upload));
}

}  // namespace lumo_host
