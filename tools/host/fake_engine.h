// A stand-in for the engine side of the native plug-in interface: the
// interface registry, the graphics tables and a Direct3D 11 stand-in device
// whose immediate context records every UpdateSubresource it receives.
//
// The engine's tables are plain C function pointers without a "self"
// argument, so only one FakeEngine can exist at a time in a process.
#ifndef LUMO_HOST_FAKE_ENGINE_H
#define LUMO_HOST_FAKE_ENGINE_H

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "lumo_standin_d3d11.h"
#include "platform/unity_interfaces.h"

namespace lumo_host {

// An engine texture of one byte per texel.
struct Texture {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> texels;  // width * height, row after row
  uint64_t update_count = 0;    // UpdateSubresource calls that reached it
};

// One UpdateSubresource call as the device context received it.
struct Upload {
  void* texture = nullptr;
  uint32_t subresource = 0;
  lumo_standin_box box{};
  bool has_box = false;
  uint32_t row_pitch = 0;
  uint32_t depth_pitch = 0;
  // The box lies inside the texture it names (a known Texture of this engine).
  bool fits = false;
  // The box's rows as read from the source data, tightly packed; empty when
  // byte recording is off.
  std::vector<uint8_t> bytes;
};

struct EngineOptions {
  int renderer_type = kUnityGfxRendererD3D11;
  bool offer_graphics = true;  // GetInterface answers IUnityGraphics
  bool offer_d3d11 = true;     // GetInterface answers IUnityGraphicsD3D11
  bool offer_device = true;    // GetDevice answers the stand-in device
  bool record_bytes = true;    // keep a copy of every upload's bytes
  bool record_uploads = true;  // keep an Upload record per call at all
  // A slow device: every upload first waits this long, so that a render
  // event holds its picture for a while.
  int upload_delay_us = 0;
};

class FakeEngine {
 public:
  explicit FakeEngine(const EngineOptions& options = EngineOptions());
  ~FakeEngine();
  FakeEngine(const FakeEngine&) = delete;
  FakeEngine& operator=(const FakeEngine&) = delete;

  // What the engine hands to UnityPluginLoad.
  IUnityInterfaces* interfaces() { return &interfaces_; }

  // Sends a device event to the callback the plug-in registered. Returns
  // false when no callback is registered.
  bool send_device_event(int type);
  void set_renderer_type(int type);
  void set_record_bytes(bool on);

  // Device-event callback bookkeeping.
  bool callback_registered() const;
  int register_calls() const;
  int unregister_calls() const;
  // Unregister calls whose callback was not the registered one.
  int mismatched_unregisters() const;

  // Immediate-context references: handed out minus released.
  int context_references() const;
  int context_acquisitions() const;
  // Releases beyond the references handed out.
  int over_releases() const;

  // Textures belong to the engine and keep their address for its lifetime.
  Texture* create_texture(int width, int height);
  void resize_texture(Texture* texture, int width, int height);
  // A copy of the texels, taken under the engine's own lock.
  std::vector<uint8_t> texels(const Texture* texture) const;
  uint64_t update_count(const Texture* texture) const;
  // The engine's own upload of texels it keeps in memory (Texture2D.Apply):
  // copies min(size, width * height) bytes, under the engine's own lock.
  void write_texels(Texture* texture, const uint8_t* data, size_t size);
  // A copy of up to size texels into out; answers how many were copied.
  size_t read_texels(const Texture* texture, uint8_t* out, size_t size) const;

  std::vector<Upload> uploads() const;
  size_t upload_count() const;
  void clear_uploads();

 private:
  static FakeEngine* current_;
  friend struct FakeEngineCalls;

  void on_update(void* texture, uint32_t subresource,
                 const lumo_standin_box* box, const void* data,
                 uint32_t row_pitch, uint32_t depth_pitch);
  Texture* known_texture(void* pointer) const;

  EngineOptions options_;
  IUnityInterfaces interfaces_{};
  IUnityGraphics graphics_{};
  IUnityGraphicsD3D11 d3d11_{};
  lumo_standin_device device_{};
  lumo_standin_context context_{};

  mutable std::mutex mutex_;
  int renderer_type_;
  IUnityGraphicsDeviceEventCallback callback_ = nullptr;
  int register_calls_ = 0;
  int unregister_calls_ = 0;
  int mismatched_unregisters_ = 0;
  int references_ = 0;
  int acquisitions_ = 0;
  int over_releases_ = 0;
  std::deque<std::unique_ptr<Texture>> textures_;
  std::vector<Upload> uploads_;
  size_t upload_count_ = 0;
};

}  // namespace lumo_host

#endif
