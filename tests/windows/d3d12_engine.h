// An engine that renders with Direct3D 12 (wine's, on Vulkan's lavapipe):
// its own device at feature level 11_0, a direct queue, a command list per
// frame, and a frame fence that takes frame n's number once frame n has run.
// It offers one version of the engine's Direct3D 12 interface (7, 6 or 5):
// with 6 and 7 the plug-in records into the frame's list; with 5 it hands
// in a list of its own, which the engine runs at once, after what the frame
// recorded so far. Textures are R8 resources kept in PIXEL_SHADER_RESOURCE
// between uses; what they hold is read back by copies recorded in the same
// frame, after the plug-in's.
//
// A frame may be held back from submission for a number of frames. The
// frame fence handed to the plug-in counts the waits made on it. The
// tables carry no "self": one engine exists at a time.
#ifndef LUMO_TESTS_WINDOWS_D3D12_ENGINE_H
#define LUMO_TESTS_WINDOWS_D3D12_ENGINE_H

#ifndef WIDL_EXPLICIT_AGGREGATE_RETURNS
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/unity_d3d12.h"
#include "platform/unity_interfaces.h"

namespace d3d12_host {

struct Options {
  int version = 7;  // the interface version the engine offers
  int frames_in_flight = 2;
  int submit_delay = 0;  // frames an ended command list waits
};

struct Texture {
  ID3D12Resource* resource = nullptr;
  UINT width = 0;
  UINT height = 0;
  DXGI_FORMAT format = DXGI_FORMAT_R8_UNORM;
  void* native() { return resource; }
};

struct Readback {
  UINT64 frame = 0;
  bool ready = false;
  std::vector<std::vector<uint8_t>> planes;  // tight rows, one per texture
};

class Engine {
 public:
  explicit Engine(const Options& options);
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  const std::string& error() const { return error_; }
  IUnityInterfaces* interfaces() { return &interfaces_; }
  bool device_event(int type);
  void set_renderer(int renderer) { renderer_ = renderer; }

  Texture* create_texture(UINT width, UINT height, uint8_t fill,
                          DXGI_FORMAT format = DXGI_FORMAT_R8_UNORM);

  void begin_frame();
  void render_event(void (*event)(int), int id);
  std::shared_ptr<Readback> read_back(const std::vector<Texture*>& textures);
  void end_frame();
  void flush();
  void finish();

  const std::map<int, UnityD3D12PluginEventConfig>& event_configs() const {
    return configs_;
  }
  int unconfigured_events() const { return unconfigured_events_; }
  // Waits the plug-in set up on the frame fence.
  int plugin_waits() const { return plugin_waits_; }
  int lists_executed() const { return lists_executed_; }
  // References to the device beyond the engine's own: every resource the
  // plug-in still holds keeps one.
  ULONG device_references();

 private:
  struct Frame;
  class CountingFence;
  friend struct EngineHooks;

  bool start();
  void stop();
  void submit(Frame& frame);
  void close_and_run(ID3D12GraphicsCommandList* list);
  void complete(Frame& frame);
  void wait_for(UINT64 value);
  void transition(ID3D12GraphicsCommandList* list, Texture& t,
                  D3D12_RESOURCE_STATES from, D3D12_RESOURCE_STATES to);
  UINT64 run_plugin_list(ID3D12GraphicsCommandList* list, int count,
                         UnityGraphicsD3D12ResourceState* states);

  Options options_;
  std::string error_;
  ID3D12Device* device_ = nullptr;
  ULONG own_references_ = 0;
  ID3D12CommandQueue* queue_ = nullptr;
  ID3D12Fence* fence_ = nullptr;
  std::unique_ptr<CountingFence> plugin_fence_;
  HANDLE event_ = nullptr;
  std::vector<std::unique_ptr<Frame>> frames_;
  Frame* recording_ = nullptr;
  std::deque<Frame*> held_;
  UINT64 frame_ = 0;
  std::deque<std::unique_ptr<Texture>> textures_;

  int renderer_ = kUnityGfxRendererD3D12;
  IUnityInterfaces interfaces_{};
  IUnityGraphics graphics_{};
  IUnityGraphicsD3D12v7 v7_{};
  IUnityGraphicsD3D12v6 v6_{};
  IUnityGraphicsD3D12v5 v5_{};
  IUnityGraphicsDeviceEventCallback callback_ = nullptr;
  std::map<int, UnityD3D12PluginEventConfig> configs_;
  int unconfigured_events_ = 0;
  int plugin_waits_ = 0;
  int lists_executed_ = 0;
};

}  // namespace d3d12_host

#endif
