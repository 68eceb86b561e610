// Uploads into the engine's Direct3D 12 textures from the render event: the
// planes are written into a persistently mapped upload-heap buffer of the
// library's, rows padded to the copy pitch Direct3D 12 asks for, and each
// texture is moved to COPY_DEST, filled with CopyTextureRegion from its
// placed footprint and moved back, on the engine's command list (with
// interface version 5, a list of the library's own that the engine
// executes). A region is written again only once the engine's frame fence
// has passed the frame that read it; until then new regions come from
// further on, or from a larger buffer, so the render thread never waits.
//
// The engine does not say which state it keeps a sampled texture in; it is
// taken to be PIXEL_SHADER_RESOURCE, where COMMON promotes to when sampled.
#ifndef WIDL_EXPLICIT_AGGREGATE_RETURNS
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#endif
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "platform/gfx.h"
#include "platform/unity_d3d12.h"
#include "platform/upload_ring.h"

namespace lumo::gfx {
namespace {

constexpr D3D12_RESOURCE_STATES kSampled =
    D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
// How long a device shutdown waits for the GPU to finish with the staging
// memory before letting go of it anyway.
constexpr DWORD kShutdownWaitMs = 2000;

// The calls of whichever interface version the engine offers.
struct EngineCalls {
  decltype(IUnityGraphicsD3D12v7::GetDevice) GetDevice = nullptr;
  decltype(IUnityGraphicsD3D12v7::GetFrameFence) GetFrameFence = nullptr;
  decltype(IUnityGraphicsD3D12v7::GetNextFrameFenceValue)
      GetNextFrameFenceValue = nullptr;
  decltype(IUnityGraphicsD3D12v7::ExecuteCommandList) ExecuteCommandList =
      nullptr;
  // Versions 6 and 7 only.
  decltype(IUnityGraphicsD3D12v7::ConfigureEvent) ConfigureEvent = nullptr;
  decltype(IUnityGraphicsD3D12v7::CommandRecordingState) CommandRecordingState =
      nullptr;
};

struct Staging {
  ID3D12Resource* buffer = nullptr;
  uint8_t* mapped = nullptr;
  UINT64 last_fence = 0;  // once replaced: the fence value it waits for
};

struct Allocator {
  ID3D12CommandAllocator* allocator = nullptr;
  UINT64 fence = 0;  // the frame fence passes this once the GPU is done
};

// One plane's copy: its texture and where its rows lie in the staging.
struct PlaneCopy {
  ID3D12Resource* texture = nullptr;
  DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
  UINT row_pitch = 0;
  UINT64 offset = 0;  // from the event's region
  UINT64 bytes = 0;   // 0: the plane is not copied
};

}  // namespace

struct D3D12Backend {
  EngineCalls engine;
  ID3D12Device* device = nullptr;
  Staging staging;
  UploadRing ring;
  std::vector<Staging> replaced;
  // With version 5: the library's own command list and its allocators.
  ID3D12GraphicsCommandList* list = nullptr;
  std::vector<Allocator> allocators;
};

namespace {

template <typename Version>
void take_common(const Version* v, EngineCalls& c) {
  c.GetDevice = v->GetDevice;
  c.GetFrameFence = v->GetFrameFence;
  c.GetNextFrameFenceValue = v->GetNextFrameFenceValue;
  c.ExecuteCommandList = v->ExecuteCommandList;
}

template <typename Version>
void take_recording(const Version* v, EngineCalls& c) {
  take_common(v, c);
  c.ConfigureEvent = v->ConfigureEvent;
  c.CommandRecordingState = v->CommandRecordingState;
}

template <typename T>
const T* find(IUnityInterfaces* interfaces, unsigned long long high,
              unsigned long long low) {
  return reinterpret_cast<const T*>(
      interfaces->GetInterface(UnityInterfaceGUID{high, low}));
}

bool find_engine(IUnityInterfaces* interfaces, EngineCalls& c) {
  if (auto* v7 = find<IUnityGraphicsD3D12v7>(
          interfaces, LUMO_GUID_UNITY_GRAPHICS_D3D12_V7_HIGH,
          LUMO_GUID_UNITY_GRAPHICS_D3D12_V7_LOW)) {
    take_recording(v7, c);
  } else if (auto* v6 = find<IUnityGraphicsD3D12v6>(
                 interfaces, LUMO_GUID_UNITY_GRAPHICS_D3D12_V6_HIGH,
                 LUMO_GUID_UNITY_GRAPHICS_D3D12_V6_LOW)) {
    take_recording(v6, c);
  } else if (auto* v5 = find<IUnityGraphicsD3D12v5>(
                 interfaces, LUMO_GUID_UNITY_GRAPHICS_D3D12_V5_HIGH,
                 LUMO_GUID_UNITY_GRAPHICS_D3D12_V5_LOW)) {
    take_common(v5, c);
  } else {
    return false;
  }
  const bool recording = c.ConfigureEvent && c.CommandRecordingState;
  return c.GetDevice && c.GetFrameFence && c.GetNextFrameFenceValue &&
         (recording || c.ExecuteCommandList);
}

UINT64 align_up(UINT64 value, UINT64 alignment) {
  return (value + alignment - 1) & ~(alignment - 1);
}

void release(Staging& s) {
  if (s.buffer) s.buffer->Release();
  s = Staging{};
}

bool make_staging(ID3D12Device* device, UINT64 size, Staging* out) {
  D3D12_HEAP_PROPERTIES heap{};
  heap.Type = D3D12_HEAP_TYPE_UPLOAD;
  heap.CreationNodeMask = 1;
  heap.VisibleNodeMask = 1;
  D3D12_RESOURCE_DESC desc{};
  desc.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
  desc.Width = size;
  desc.Height = 1;
  desc.DepthOrArraySize = 1;
  desc.MipLevels = 1;
  desc.Format = DXGI_FORMAT_UNKNOWN;
  desc.SampleDesc.Count = 1;
  desc.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
  Staging s;
  if (FAILED(device->CreateCommittedResource(
          &heap, D3D12_HEAP_FLAG_NONE, &desc, D3D12_RESOURCE_STATE_GENERIC_READ,
          nullptr, __uuidof(ID3D12Resource),
          reinterpret_cast<void**>(&s.buffer)))) {
    return false;
  }
  // Written by the CPU only: no range is read.
  const D3D12_RANGE none{0, 0};
  void* mapped = nullptr;
  if (FAILED(s.buffer->Map(0, &none, &mapped)) || !mapped) {
    release(s);
    return false;
  }
  s.mapped = static_cast<uint8_t*>(mapped);
  *out = s;
  return true;
}

void release_finished(D3D12Backend& b, UINT64 completed) {
  b.ring.retire(completed);
  size_t kept = 0;
  for (Staging& s : b.replaced) {
    if (s.last_fence <= completed) {
      release(s);
    } else {
      b.replaced[kept++] = s;
    }
  }
  b.replaced.resize(kept);
}

bool grow(D3D12Backend& b, UINT64 needed) {
  const UINT64 wanted = grown_capacity(b.ring.capacity(), needed);
  Staging fresh;
  UINT64 capacity = wanted;
  if (!make_staging(b.device, capacity, &fresh)) {
    capacity = needed;
    if (wanted == needed || !make_staging(b.device, capacity, &fresh))
      return false;
  }
  if (b.staging.buffer && b.ring.in_use()) {
    b.staging.last_fence = b.ring.newest_frame();
    try {
      b.replaced.push_back(b.staging);
    } catch (...) {
      release(fresh);
      return false;
    }
  } else {
    release(b.staging);
  }
  b.staging = fresh;
  b.ring = UploadRing(capacity);
  return true;
}

bool reserve(D3D12Backend& b, UINT64 bytes, UINT64 frame, UINT64* base) {
  const UINT64 alignment = D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT;
  if (b.staging.buffer && b.ring.take(bytes, alignment, frame, base))
    return true;
  return grow(b, bytes) && b.ring.take(bytes, alignment, frame, base);
}

bool one_byte_format(DXGI_FORMAT format) {
  switch (format) {
    case DXGI_FORMAT_R8_TYPELESS:
    case DXGI_FORMAT_R8_UNORM:
    case DXGI_FORMAT_R8_UINT:
    case DXGI_FORMAT_R8_SNORM:
    case DXGI_FORMAT_R8_SINT:
    case DXGI_FORMAT_A8_UNORM:
      return true;
    default:
      return false;
  }
}

// The texture is one this copy is valid for: a plain 2D texture of one byte
// per texel, large enough.
bool can_copy_into(const D3D12_RESOURCE_DESC& desc, const PlaneUpload& p) {
  return desc.Dimension == D3D12_RESOURCE_DIMENSION_TEXTURE2D &&
         one_byte_format(desc.Format) && desc.SampleDesc.Count == 1 &&
         desc.Width >= p.width && desc.Height >= p.height;
}

// Where each usable plane's rows go in the event's region; the total size.
UINT64 lay_out(const PlaneUpload* planes, int count, PlaneCopy* copies) {
  UINT64 total = 0;
  for (int i = 0; i < count; ++i) {
    const PlaneUpload& p = planes[i];
    copies[i] = PlaneCopy{};
    if (!p.texture || !p.data || p.width == 0 || p.height == 0 ||
        p.pitch < p.width) {
      continue;
    }
    auto* texture = static_cast<ID3D12Resource*>(p.texture);
    const D3D12_RESOURCE_DESC desc = texture->GetDesc();
    if (!can_copy_into(desc, p)) continue;
    PlaneCopy& c = copies[i];
    c.texture = texture;
    c.format = desc.Format;
    c.row_pitch = static_cast<UINT>(
        align_up(p.width, D3D12_TEXTURE_DATA_PITCH_ALIGNMENT));
    c.offset = align_up(total, D3D12_TEXTURE_DATA_PLACEMENT_ALIGNMENT);
    c.bytes = UINT64(c.row_pitch) * (p.height - 1) + p.width;
    total = c.offset + c.bytes;
  }
  return total;
}

void stage_rows(uint8_t* to, const PlaneCopy& c, const PlaneUpload& p) {
  for (uint32_t row = 0; row < p.height; ++row) {
    std::memcpy(to + size_t(row) * c.row_pitch, p.data + size_t(row) * p.pitch,
                p.width);
  }
}

D3D12_RESOURCE_BARRIER transition(ID3D12Resource* texture,
                                  D3D12_RESOURCE_STATES from,
                                  D3D12_RESOURCE_STATES to) {
  D3D12_RESOURCE_BARRIER barrier{};
  barrier.Type = D3D12_RESOURCE_BARRIER_TYPE_TRANSITION;
  barrier.Transition.pResource = texture;
  barrier.Transition.Subresource = D3D12_RESOURCE_BARRIER_ALL_SUBRESOURCES;
  barrier.Transition.StateBefore = from;
  barrier.Transition.StateAfter = to;
  return barrier;
}

void transition_all(ID3D12GraphicsCommandList* list, const PlaneCopy* copies,
                    int count, D3D12_RESOURCE_STATES from,
                    D3D12_RESOURCE_STATES to) {
  D3D12_RESOURCE_BARRIER barriers[4];
  UINT n = 0;
  for (int i = 0; i < count; ++i) {
    if (copies[i].bytes)
      barriers[n++] = transition(copies[i].texture, from, to);
  }
  if (n) list->ResourceBarrier(n, barriers);
}

void record_copy(const D3D12Backend& b, ID3D12GraphicsCommandList* list,
                 const PlaneCopy& c, const PlaneUpload& p, UINT64 at) {
  D3D12_TEXTURE_COPY_LOCATION to{};
  to.pResource = c.texture;
  to.Type = D3D12_TEXTURE_COPY_TYPE_SUBRESOURCE_INDEX;
  to.SubresourceIndex = 0;
  D3D12_TEXTURE_COPY_LOCATION from{};
  from.pResource = b.staging.buffer;
  from.Type = D3D12_TEXTURE_COPY_TYPE_PLACED_FOOTPRINT;
  from.PlacedFootprint.Offset = at;
  from.PlacedFootprint.Footprint.Format = c.format;
  from.PlacedFootprint.Footprint.Width = p.width;
  from.PlacedFootprint.Footprint.Height = p.height;
  from.PlacedFootprint.Footprint.Depth = 1;
  from.PlacedFootprint.Footprint.RowPitch = c.row_pitch;
  list->CopyTextureRegion(&to, 0, 0, 0, &from, nullptr);
}

// Version 5: an allocator the GPU is done with (a new one rather than a
// wait), and the library's list reset onto it.
ID3D12GraphicsCommandList* open_own_list(D3D12Backend& b, UINT64 completed,
                                         Allocator** used) {
  Allocator* free_one = nullptr;
  for (Allocator& a : b.allocators) {
    if (a.fence <= completed) free_one = &a;
  }
  if (!free_one) {
    Allocator fresh;
    if (FAILED(b.device->CreateCommandAllocator(
            D3D12_COMMAND_LIST_TYPE_DIRECT, __uuidof(ID3D12CommandAllocator),
            reinterpret_cast<void**>(&fresh.allocator)))) {
      return nullptr;
    }
    try {
      b.allocators.push_back(fresh);
    } catch (...) {
      fresh.allocator->Release();
      return nullptr;
    }
    free_one = &b.allocators.back();
  } else if (FAILED(free_one->allocator->Reset())) {
    return nullptr;
  }
  HRESULT hr;
  if (!b.list) {
    hr = b.device->CreateCommandList(
        0, D3D12_COMMAND_LIST_TYPE_DIRECT, free_one->allocator, nullptr,
        __uuidof(ID3D12GraphicsCommandList), reinterpret_cast<void**>(&b.list));
  } else {
    hr = b.list->Reset(free_one->allocator, nullptr);
  }
  if (FAILED(hr)) return nullptr;
  *used = free_one;
  return b.list;
}

// Version 5: the list goes to the engine, which runs it on its queue.
bool submit_own_list(D3D12Backend& b, const PlaneCopy* copies, int count,
                     UINT64 frame, Allocator* used) {
  if (FAILED(b.list->Close())) return false;
  UnityGraphicsD3D12ResourceState states[4];
  int n = 0;
  for (int i = 0; i < count; ++i) {
    if (copies[i].bytes) states[n++] = {copies[i].texture, kSampled, kSampled};
  }
  const UINT64 done =
      std::max(frame, b.engine.ExecuteCommandList(b.list, n, states));
  used->fence = done;
  b.ring.hold_newest(done);
  return true;
}

UINT64 newest_fence(const D3D12Backend& b) {
  UINT64 newest = b.ring.newest_frame();
  for (const Staging& s : b.replaced) newest = std::max(newest, s.last_fence);
  for (const Allocator& a : b.allocators) newest = std::max(newest, a.fence);
  return newest;
}

void wait_for_gpu(const D3D12Backend& b) {
  ID3D12Fence* fence = b.engine.GetFrameFence();
  const UINT64 newest = newest_fence(b);
  if (!fence || fence->GetCompletedValue() >= newest) return;
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (!event) return;
  if (SUCCEEDED(fence->SetEventOnCompletion(newest, event)))
    WaitForSingleObject(event, kShutdownWaitMs);
  CloseHandle(event);
}

}  // namespace

D3D12Backend* d3d12_open(IUnityInterfaces* interfaces, EventIds events) {
  if (!interfaces || !interfaces->GetInterface) return nullptr;
  EngineCalls engine;
  if (!find_engine(interfaces, engine)) return nullptr;
  ID3D12Device* device = engine.GetDevice();
  if (!device || !engine.GetFrameFence()) return nullptr;
  auto* b = new (std::nothrow) D3D12Backend;
  if (!b) return nullptr;
  b->engine = engine;
  b->device = device;
  if (engine.ConfigureEvent) {
    // Every id is configured: the engine keeps a configuration per event.
    const UnityD3D12PluginEventConfig config{
        kUnityD3D12GraphicsQueueAccess_DontCare, 0, false};
    for (int i = 0; i < events.count; ++i) {
      engine.ConfigureEvent(events.first + i, &config);
    }
  }
  return b;
}

void d3d12_close(D3D12Backend* b) {
  if (!b) return;
  wait_for_gpu(*b);
  for (Staging& s : b->replaced) release(s);
  release(b->staging);
  if (b->list) b->list->Release();
  for (Allocator& a : b->allocators) a.allocator->Release();
  delete b;
}

void d3d12_upload(D3D12Backend& b, PlaneUpload* planes, int count) {
  for (int i = 0; i < count; ++i) planes[i].done = false;
  if (count > 4) count = 4;
  ID3D12Fence* fence = b.engine.GetFrameFence();
  if (!fence) return;
  const UINT64 completed = fence->GetCompletedValue();
  const UINT64 frame = b.engine.GetNextFrameFenceValue();
  release_finished(b, completed);
  PlaneCopy copies[4];
  const UINT64 total = lay_out(planes, count, copies);
  UINT64 base = 0;
  if (total == 0 || !reserve(b, total, frame, &base)) return;
  ID3D12GraphicsCommandList* list = nullptr;
  Allocator* own = nullptr;
  if (b.engine.CommandRecordingState) {
    UnityGraphicsD3D12RecordingState state{};
    if (b.engine.CommandRecordingState(&state)) list = state.commandList;
  } else {
    list = open_own_list(b, completed, &own);
  }
  if (!list) return;
  transition_all(list, copies, count, kSampled, D3D12_RESOURCE_STATE_COPY_DEST);
  for (int i = 0; i < count; ++i) {
    if (!copies[i].bytes) continue;
    const UINT64 at = base + copies[i].offset;
    stage_rows(b.staging.mapped + at, copies[i], planes[i]);
    record_copy(b, list, copies[i], planes[i], at);
  }
  transition_all(list, copies, count, D3D12_RESOURCE_STATE_COPY_DEST, kSampled);
  if (own && !submit_own_list(b, copies, count, frame, own)) return;
  for (int i = 0; i < count; ++i) planes[i].done = copies[i].bytes != 0;
}

}  // namespace lumo::gfx
