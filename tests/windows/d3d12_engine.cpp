/*
 * Plays the engine's part for a Direct3D 12 plug-in, with a real device, queue and frame fence, a
 * ring of command lists and the interface tables of version 5, 6 or 7. A frame runs from
 * begin_frame through render_event and read_back to end_frame, which may hold its list back for
 * some frames before submit puts it on the queue. submit signals the fence with the frame's
 * number; once that value is reached, complete copies out the readbacks and frees the slot. finish
 * drains everything, and both texture creation and teardown depend on it.
 */
#include "windows/d3d12_engine.h"

#include <cstdio>
#include <cstring>

namespace d3d12_host {
namespace {

// The state textures are in between uses. The barriers in read_back name it as the state before,
// so a plug-in that writes to a texture must put it back into this state.
constexpr D3D12_RESOURCE_STATES kSampled =
    D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;

struct PendingReadback {
  std::shared_ptr<Readback> result;
  ID3D12Resource* buffer = nullptr;
  std::vector<D3D12_PLACED_SUBRESOURCE_FOOTPRINT> footprints;
};

// The engine that the table functions act on, since they get no context argument. Constructing a
// second Engine redirects them to that one.
Engine* current = nullptr;

bool same_guid(const UnityInterfaceGUID& guid, unsigned long long high,
               unsigned long long low) {
  return guid.m_GUIDHigh == high && guid.m_GUIDLow == low;
}

// The alignment must be a power of two. For 1000 and 512: 1511 with its low nine bits cleared is
// 1024; a value of 1024 stays as it is.
UINT64 align_up(UINT64 value, UINT64 alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

ID3D12Resource* make_buffer(ID3D12Device* device, D3D12_HEAP_TYPE type,
                            UINT64 size) {
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = type;
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  desc.Width = size;
  desc.Height = 1;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.SampleDesc.Count = 1;
  desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  const D3D12_RESOURCE_STATES state = type == D3D12_HEAP_TYPE_UPLOAD
                                          ? D3D12_RESOURCE_STATE_GENERIC_READ
                                          : D3D12_RESOURCE_STATE_COPY_DEST;
  ID3D12Resource* buffer = nullptr;
  device->CreateCommittedResource(&heap, D3D12_HEAP_FLAG_NONE, &desc, state,
                                  nullptr, __uuidof(ID3D12Resource),
                                  reinterpret_cast<void**>(&buffer));
  return buffer;
}

// A format other than R8G8B8A8 counts as one byte per texel, so a further wide format has to be
// added here before complete can read it.
UINT bytes_per_texel(DXGI_FORMAT format) {
  return format == DXGI_FORMAT_R8G8B8A8_UNORM ? 4 : 1;
}

}  // namespace

// The frame fence as the plug-in sees it: the engine's, with every wait the
// plug-in sets up on it counted.
class Engine::CountingFence : public ID3D12Fence {
 public:
  CountingFence(ID3D12Fence* real, int* waits) : real_(real), waits_(waits) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** out) override {
    return real_->QueryInterface(riid, out);
  }
  // The engine's unique_ptr decides how long this object lives. The constant counts mean that no
  // AddRef or Release by the plug-in can extend or end that.
  ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
  ULONG STDMETHODCALLTYPE Release() override { return 1; }
  HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* size,
                                           void* data) override {
    return real_->GetPrivateData(guid, size, data);
  }
  HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT size,
                                           const void* data) override {
    return real_->SetPrivateData(guid, size, data);
  }
  HRESULT STDMETHODCALLTYPE
  SetPrivateDataInterface(REFGUID guid, const IUnknown* data) override {
    return real_->SetPrivateDataInterface(guid, data);
  }
  HRESULT STDMETHODCALLTYPE SetName(const WCHAR* name) override {
    return real_->SetName(name);
  }
  HRESULT STDMETHODCALLTYPE GetDevice(REFIID riid, void** device) override {
    return real_->GetDevice(riid, device);
  }
  UINT64 STDMETHODCALLTYPE GetCompletedValue() override {
    return real_->GetCompletedValue();
  }
  HRESULT STDMETHODCALLTYPE SetEventOnCompletion(UINT64 value,
                                                 HANDLE event) override {
    // The engine's own waits go to the real fence directly, so this number holds just the waits
    // made through the wrapper.
    ++*waits_;
    return real_->SetEventOnCompletion(value, event);
  }
  HRESULT STDMETHODCALLTYPE Signal(UINT64 value) override {
    return real_->Signal(value);
  }

 private:
  ID3D12Fence* real_;
  int* waits_;
};

// One slot of the ring. `number` is the fence value that marks its end. `in_use` lasts from
// begin_frame until complete; `submitted` turns true once the list is on the queue, so a frame in
// use but not submitted is being recorded or held back.
struct Engine::Frame {
  ID3D12CommandAllocator* allocator = nullptr;
  ID3D12GraphicsCommandList* list = nullptr;
  UINT64 number = 0;
  bool in_use = false;
  bool submitted = false;
  std::vector<PendingReadback> readbacks;
};

struct EngineHooks {
  static Engine& e() { return *current; }

  // The general graphics table is offered in any version, a Direct3D 12 table just for the version
  // chosen in the options. With version 5 a query for 6 or 7 gets null, and the plug-in has to
  // fall back.
  static IUnityInterface* find(UnityInterfaceGUID g) {
    Engine& engine = e();
    const int v = engine.options_.version;
    if (same_guid(g, LUMO_GUID_UNITY_GRAPHICS_HIGH,
                  LUMO_GUID_UNITY_GRAPHICS_LOW))
      return reinterpret_cast<IUnityInterface*>(&engine.graphics_);
    if (v == 7 && same_guid(g, LUMO_GUID_UNITY_GRAPHICS_D3D12_V7_HIGH,
                            LUMO_GUID_UNITY_GRAPHICS_D3D12_V7_LOW))
      return reinterpret_cast<IUnityInterface*>(&engine.v7_);
    if (v == 6 && same_guid(g, LUMO_GUID_UNITY_GRAPHICS_D3D12_V6_HIGH,
                            LUMO_GUID_UNITY_GRAPHICS_D3D12_V6_LOW))
      return reinterpret_cast<IUnityInterface*>(&engine.v6_);
    if (v == 5 && same_guid(g, LUMO_GUID_UNITY_GRAPHICS_D3D12_V5_HIGH,
                            LUMO_GUID_UNITY_GRAPHICS_D3D12_V5_LOW))
      return reinterpret_cast<IUnityInterface*>(&engine.v5_);
    return nullptr;
  }
  static IUnityInterface* UNITY_INTERFACE_API
  get_interface(UnityInterfaceGUID g) {
    return find(g);
  }
  static IUnityInterface* UNITY_INTERFACE_API
  get_interface_split(unsigned long long high, unsigned long long low) {
    return find(UnityInterfaceGUID{high, low});
  }
  static UnityGfxRenderer UNITY_INTERFACE_API get_renderer() {
    return static_cast<UnityGfxRenderer>(e().renderer_);
  }
  static void UNITY_INTERFACE_API
  register_callback(IUnityGraphicsDeviceEventCallback callback) {
    e().callback_ = callback;
  }
  static void UNITY_INTERFACE_API
  unregister_callback(IUnityGraphicsDeviceEventCallback callback) {
    if (e().callback_ == callback) e().callback_ = nullptr;
  }

  static ID3D12Device* UNITY_INTERFACE_API get_device() { return e().device_; }
  static IDXGISwapChain* UNITY_INTERFACE_API get_swap_chain() {
    return nullptr;
  }
  static UINT32 UNITY_INTERFACE_API get_sync_interval() { return 0; }
  static UINT UNITY_INTERFACE_API get_present_flags() { return 0; }
  static ID3D12Fence* UNITY_INTERFACE_API get_frame_fence() {
    return e().plugin_fence_.get();
  }
  // The frame being recorded completes with its own number; between
  // frames, the next one's.
  static UINT64 UNITY_INTERFACE_API next_frame_fence_value() {
    // While frame 7 is being recorded this is 7. After end_frame it is 8, the number begin_frame
    // will take next.
    return e().recording_ ? e().frame_ : e().frame_ + 1;
  }
  static UINT64 UNITY_INTERFACE_API
  execute_list(ID3D12GraphicsCommandList* list, int count,
               UnityGraphicsD3D12ResourceState* states) {
    return e().run_plugin_list(list, count, states);
  }
  static void UNITY_INTERFACE_API
  memory_control(const UnityGraphicsD3D12PhysicalVideoMemoryControlValues*) {}
  static ID3D12CommandQueue* UNITY_INTERFACE_API get_queue() {
    return e().queue_;
  }
  static ID3D12Resource* UNITY_INTERFACE_API no_texture(void*) {
    return nullptr;
  }
  static void UNITY_INTERFACE_API
  configure_event(int id, const UnityD3D12PluginEventConfig* config) {
    if (config) e().configs_[id] = *config;
  }
  static bool UNITY_INTERFACE_API
  recording_state(UnityGraphicsD3D12RecordingState* out) {
    if (!e().recording_ || !out) return false;
    out->commandList = e().recording_->list;
    return true;
  }

  template <typename T>
  static void fill_common(T& t) {
    t.GetDevice = get_device;
    t.GetFrameFence = get_frame_fence;
    t.GetNextFrameFenceValue = next_frame_fence_value;
    t.ExecuteCommandList = execute_list;
    t.SetPhysicalVideoMemoryControlValues = memory_control;
    t.GetCommandQueue = get_queue;
    t.TextureFromRenderBuffer = no_texture;
  }
  template <typename T>
  static void fill_recording(T& t) {
    fill_common(t);
    t.TextureFromNativeTexture = no_texture;
    t.ConfigureEvent = configure_event;
    t.CommandRecordingState = recording_state;
  }
};

Engine::Engine(const Options& options) : options_(options) {
  current = this;
  using H = EngineHooks;
  interfaces_.GetInterface = H::get_interface;
  interfaces_.GetInterfaceSplit = H::get_interface_split;
  graphics_.GetRenderer = H::get_renderer;
  graphics_.RegisterDeviceEventCallback = H::register_callback;
  graphics_.UnregisterDeviceEventCallback = H::unregister_callback;
  H::fill_recording(v7_);
  v7_.GetSwapChain = H::get_swap_chain;
  v7_.GetSyncInterval = H::get_sync_interval;
  v7_.GetPresentFlags = H::get_present_flags;
  H::fill_recording(v6_);
  H::fill_common(v5_);
  // A start that fails halfway is undone at once, leaving device_ null and the reason in error_.
  // begin_frame, create_texture and finish test device_ and then do nothing.
  if (!start()) stop();
}

Engine::~Engine() {
  stop();
  if (current == this) current = nullptr;
}

bool Engine::start() {
  // wine's Direct3D 12 (vkd3d on Vulkan) offers feature level 11_0.
  const HRESULT made =
      D3D12CreateDevice(nullptr, D3D_FEATURE_LEVEL_11_0, __uuidof(ID3D12Device),
                        reinterpret_cast<void**>(&device_));
  if (FAILED(made) || !device_) {
    char text[96];
    std::snprintf(text, sizeof text,
                  "D3D12CreateDevice failed, HRESULT 0x%08lX (under wine: an X "
                  "server and a Vulkan driver)",
                  static_cast<unsigned long>(made));
    error_ = text;
    device_ = nullptr;
    return false;
  }
  D3D12_COMMAND_QUEUE_DESC queue{};
  queue.Type = D3D12_COMMAND_LIST_TYPE_DIRECT;
  if (FAILED(device_->CreateCommandQueue(&queue, __uuidof(ID3D12CommandQueue),
                                         reinterpret_cast<void**>(&queue_))) ||
      FAILED(device_->CreateFence(0, D3D12_FENCE_FLAG_NONE,
                                  __uuidof(ID3D12Fence),
                                  reinterpret_cast<void**>(&fence_)))) {
    error_ = "cannot make the queue and the frame fence";
    return false;
  }
  plugin_fence_ = std::make_unique<CountingFence>(fence_, &plugin_waits_);
  // An auto-reset event, unsignalled at first: a wait that succeeds clears it, so the next wait
  // does not return on an old signal.
  event_ = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // Frames held back occupy slots on top of those the GPU is working on: two in flight with a
  // delay of one need three.
  const int count = options_.frames_in_flight + options_.submit_delay;
  for (int i = 0; i < count; ++i) {
    auto f = std::make_unique<Frame>();
    if (FAILED(device_->CreateCommandAllocator(
            D3D12_COMMAND_LIST_TYPE_DIRECT, __uuidof(ID3D12CommandAllocator),
            reinterpret_cast<void**>(&f->allocator))) ||
        FAILED(device_->CreateCommandList(
            0, D3D12_COMMAND_LIST_TYPE_DIRECT, f->allocator, nullptr,
            __uuidof(ID3D12GraphicsCommandList),
            reinterpret_cast<void**>(&f->list)))) {
      error_ = "cannot make the frames' command lists";
      return false;
    }
    // A new command list is open for recording, but the Reset that starts a frame needs a closed
    // one.
    f->list->Close();
    frames_.push_back(std::move(f));
  }
  return true;
}

// The GPU must be idle before anything is released, but finish can run just when start got as far
// as the fence. The wrapper goes before the fence it borrows, and the device goes last. The
// pointers are nulled, so the destructor can call this again after a failed start.
void Engine::stop() {
  if (device_ && queue_ && fence_) finish();
  for (auto& t : textures_) t->resource->Release();
  textures_.clear();
  for (auto& f : frames_) {
    if (f->list) f->list->Release();
    if (f->allocator) f->allocator->Release();
  }
  frames_.clear();
  plugin_fence_.reset();
  if (fence_) fence_->Release();
  fence_ = nullptr;
  if (queue_) queue_->Release();
  queue_ = nullptr;
  if (event_) CloseHandle(event_);
  event_ = nullptr;
  if (device_) device_->Release();
  device_ = nullptr;
}

// Release returns the new count, so the AddRef and Release pair reads it without changing it. The
// engine's own reference is included.
ULONG Engine::device_references() {
  if (!device_) return 0;
  device_->AddRef();
  return device_->Release();
}

bool Engine::device_event(int type) {
  if (!callback_) return false;
  callback_(static_cast<UnityGfxDeviceEventType>(type));
  return true;
}

// The value must have been signalled on the queue already, or be certain to be; the wait has no
// time limit and would otherwise hang.
void Engine::wait_for(UINT64 value) {
  if (fence_->GetCompletedValue() >= value) return;
  fence_->SetEventOnCompletion(value, event_);
  WaitForSingleObject(event_, INFINITE);
}

void Engine::transition(ID3D12GraphicsCommandList* list, Texture& t,
                        D3D12_RESOURCE_STATES from, D3D12_RESOURCE_STATES to) {
  D3D12_RESOURCE_BARRIER b{};
  b.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  b.Transition.pResource = t.resource;
  b.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
  b.Transition.StateBefore = from;
  b.Transition.StateAfter = to;
  list->ResourceBarrier(1, &b);
}

// Does not signal the fence. The caller must signal afterwards, or rely on the signal at the end
// of the frame.
void Engine::close_and_run(ID3D12GraphicsCommandList* list) {
  list->Close();
  ID3D12CommandList* lists[] = {list};
  queue_->ExecuteCommandLists(1, lists);
}

Texture* Engine::create_texture(UINT width, UINT height, uint8_t fill,
                                DXGI_FORMAT format) {
  if (!device_) return nullptr;
  auto t = std::make_unique<Texture>();
  t->width = width;
  t->height = height;
  t->format = format;
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = D3D12_HEAP_TYPE_DEFAULT;
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D;
  desc.Width = width;
  desc.Height = height;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = format;
  desc.SampleDesc.Count = 1;
  if (FAILED(device_->CreateCommittedResource(
          &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_COPY_DEST,
          nullptr, __uuidof(ID3D12Resource),
          reinterpret_cast<void**>(&t->resource)))) {
    return nullptr;
  }
  D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
  UINT64 total = 0;
  device_->GetCopyableFootprints(&desc, 0, 1, 0, &footprint, nullptr, nullptr,
                                 &total);
  ID3D12Resource* upload = make_buffer(device_, D3D12_HEAP_TYPE_UPLOAD, total);
  void* mapped = nullptr;
  upload->Map(0, nullptr, &mapped);
  std::memset(mapped, fill, total);
  upload->Unmap(0, nullptr);
  // One frame's list, outside any frame, waited for here.
  finish();
  // finish has emptied the slots, so slot 0 can be borrowed without marking it in use. If a frame
  // was being recorded, finish has ended it. The copy takes a fence number of its own below, which
  // keeps the values rising across frames and copies.
  Frame& f = *frames_[0];
  f.allocator->Reset();
  f.list->Reset(f.allocator, nullptr);
  D3D12_TEXTURE_COPY_LOCATION to{};
  to.pResource = t->resource;
  to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  D3D12_TEXTURE_COPY_LOCATION from{};
  from.pResource = upload;
  from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  from.PlacedFootprint = footprint;
  f.list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
  transition(f.list, *t, D3D12_RESOURCE_STATE_COPY_DEST, kSampled);
  close_and_run(f.list);
  ++frame_;
  queue_->Signal(fence_, frame_);
  wait_for(frame_);
  // The GPU reads from this buffer during the copy, so it may be released just after the wait.
  upload->Release();
  textures_.push_back(std::move(t));
  // The engine keeps ownership. The pointer stays valid until stop, even when textures_ grows,
  // because the vector holds unique_ptrs.
  return textures_.back().get();
}

void Engine::begin_frame() {
  if (!device_ || recording_) return;
  ++frame_;
  // The fence number picks the slot: with three slots, frame 7 takes slot 1. Creating a texture
  // uses up a number too, so successive frames need not take neighbouring slots.
  Frame& f = *frames_[frame_ % frames_.size()];
  if (f.in_use) {
    if (!f.submitted) submit(f);
    // The allocator is reset further down, which is not allowed while the GPU may still be
    // executing commands recorded from it.
    wait_for(f.number);
    complete(f);
  }
  // Collects other frames that have finished by now, so their readbacks become ready without
  // waiting for their slots to come round again.
  for (auto& other : frames_) {
    if (other->in_use && other->submitted &&
        fence_->GetCompletedValue() >= other->number) {
      complete(*other);
    }
  }
  f.allocator->Reset();
  f.list->Reset(f.allocator, nullptr);
  f.number = frame_;
  f.in_use = true;
  f.submitted = false;
  recording_ = &f;
}

void Engine::render_event(void (*event)(int), int id) {
  if (options_.version >= 6 && configs_.find(id) == configs_.end())
    ++unconfigured_events_;
  event(id);
}

// Version 5: what the frame recorded so far runs first (after every frame
// held back), then the plug-in's list; the frame goes on in a new list.
UINT64 Engine::run_plugin_list(ID3D12GraphicsCommandList* list, int,
                               UnityGraphicsD3D12ResourceState*) {
  ++lists_executed_;
  flush();
  if (recording_) {
    close_and_run(recording_->list);
  }
  ID3D12CommandList* lists[] = {list};
  queue_->ExecuteCommandLists(1, lists);
  if (recording_) {
    // A list may be reset as soon as it has been submitted, but its allocator may not, because the
    // commands just sent can still be running. So recording goes on in the same allocator, which
    // is left alone until the slot is reused.
    recording_->list->Reset(recording_->allocator, nullptr);
    return recording_->number;
  }
  // Outside a frame no later submit would signal for this list, so it gets a number and a signal
  // of its own.
  queue_->Signal(fence_, ++frame_);
  return frame_;
}

// Records copies of the textures into the current frame, after whatever the plug-in has recorded
// so far, all into one buffer at aligned offsets. The result is an empty shell until complete
// fills it and sets `ready`; without a frame being recorded it stays that way.
std::shared_ptr<Readback> Engine::read_back(
    const std::vector<Texture*>& textures) {
  auto result = std::make_shared<Readback>();
  if (!recording_) return result;
  Frame& f = *recording_;
  result->frame = f.number;
  PendingReadback r;
  r.result = result;
  UINT64 total = 0;
  for (Texture* t : textures) {
    const D3D12_RESOURCE_DESC desc = t->resource->GetDesc();
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT footprint{};
    UINT64 bytes = 0;
    const UINT64 at = align_up(total, D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT);
    device_->GetCopyableFootprints(&desc, 0, 1, at, &footprint, nullptr,
                                   nullptr, &bytes);
    r.footprints.push_back(footprint);
    total = at + bytes;
  }
  r.buffer = make_buffer(device_, D3D12_HEAP_TYPE_READBACK, total ? total : 1);
  for (size_t i = 0; i < textures.size(); ++i) {
    Texture& t = *textures[i];
    transition(f.list, t, kSampled, D3D12_RESOURCE_STATE_COPY_SOURCE);
    D3D12_TEXTURE_COPY_LOCATION to{};
    to.pResource = r.buffer;
    to.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
    to.PlacedFootprint = r.footprints[i];
    D3D12_TEXTURE_COPY_LOCATION from{};
    from.pResource = t.resource;
    from.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
    f.list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
    transition(f.list, t, D3D12_RESOURCE_STATE_COPY_SOURCE, kSampled);
  }
  f.readbacks.push_back(std::move(r));
  return result;
}

void Engine::end_frame() {
  if (!recording_) return;
  Frame& f = *recording_;
  f.list->Close();
  recording_ = nullptr;
  held_.push_back(&f);
  // With a delay of 0 the frame is submitted at once. With 1 the newest frame is kept, so frame 7
  // goes to the queue when frame 8 ends.
  while (held_.size() > static_cast<size_t>(options_.submit_delay)) {
    submit(*held_.front());
    held_.pop_front();
  }
}

// The list must be closed already. The signal follows the list on the queue, so the fence reaches
// the number after the frame's commands are done.
void Engine::submit(Frame& f) {
  ID3D12CommandList* lists[] = {f.list};
  queue_->ExecuteCommandLists(1, lists);
  queue_->Signal(fence_, f.number);
  f.submitted = true;
}

// May run just after the fence has reached the frame's number, since before that the GPU may still
// be writing to the buffers.
void Engine::complete(Frame& f) {
  for (PendingReadback& r : f.readbacks) {
    void* mapped = nullptr;
    r.buffer->Map(0, nullptr, &mapped);
    const auto* bytes = static_cast<const uint8_t*>(mapped);
    for (const D3D12_PLACED_SUBRESOURCE_FOOTPRINT& fp : r.footprints) {
      const UINT width =
          fp.Footprint.Width * bytes_per_texel(fp.Footprint.Format);
      std::vector<uint8_t> plane(size_t(width) * fp.Footprint.Height);
      for (UINT y = 0; y < fp.Footprint.Height; ++y) {
        // Drops the padding between rows: a 200-wide RGBA texture has 800 bytes per row but a
        // pitch of 1024, so row 1 moves from 1024 to 800.
        std::memcpy(&plane[size_t(y) * width],
                    bytes + fp.Offset + UINT64(y) * fp.Footprint.RowPitch,
                    width);
      }
      r.result->planes.push_back(std::move(plane));
    }
    const D3D12_RANGE none{0, 0};
    r.buffer->Unmap(0, &none);
    r.buffer->Release();
    // Set after the planes have been added, so a ready result is a full one.
    r.result->ready = true;
  }
  f.readbacks.clear();
  f.in_use = false;
  f.submitted = false;
}

void Engine::flush() {
  while (!held_.empty()) {
    submit(*held_.front());
    held_.pop_front();
  }
}

void Engine::finish() {
  if (!device_) return;
  // The open frame has to be ended and submitted first; its number would otherwise not be
  // signalled, and the wait below would hang.
  if (recording_) end_frame();
  flush();
  // Every frame fence value handed out so far has been signalled.
  UINT64 newest = 0;
  // Fence values rise in the order of submission, so waiting for the highest number in use covers
  // the lower ones.
  for (auto& f : frames_) {
    if (f->in_use && f->number > newest) newest = f->number;
  }
  if (newest) wait_for(newest);
  for (auto& f : frames_) {
    if (f->in_use) complete(*f);
  }
}

}  // namespace d3d12_host
