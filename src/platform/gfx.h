// The graphics operations the renderers need, one small interface for
// every engine graphics API. Direct3D 11 is the engine's real device on
// Windows and a host-supplied stand-in elsewhere
// (include/lumo_standin_d3d11.h); OpenGL is whatever GL the engine's process
// already has, looked up at run time so the library itself never links one.
// Vulkan and Direct3D 12 record copies into the engine's own frame from a
// staging ring of the library's; Vulkan's entry points come from the
// engine's instance, Direct3D 12 is Windows only.
#ifndef LUMO_PLATFORM_GFX_H
#define LUMO_PLATFORM_GFX_H

#include <cstdint>

#if defined(_WIN32)
struct ID3D11Device;
struct ID3D11DeviceContext;
#else
#include "lumo_standin_d3d11.h"
#endif

struct IUnityInterfaces;

namespace lumo::gfx {

// One plane to copy: `height` rows of `width` bytes, each `pitch` bytes
// after the one before, from `data` into the top-left width x height texels
// of `texture`. `done` is the answer. Tight planes have pitch = width; a
// frame buffer's rows are further apart.
struct PlaneUpload {
  void* texture = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t pitch = 0;
  const uint8_t* data = nullptr;
  bool done = false;
};

// --- Direct3D 11 -----------------------------------------------------------
#if defined(_WIN32)
using Device = ID3D11Device;
using DeviceContext = ID3D11DeviceContext;
#else
using Device = lumo_standin_device;
using DeviceContext = lumo_standin_context;
#endif

// A counted reference to the device's immediate context, or null.
DeviceContext* get_immediate_context(Device* device);
void release(DeviceContext* context);
// Copies rows of `width` bytes, `pitch` apart, into the top-left width x
// height texels.
void update_subresource(DeviceContext* context, void* texture, uint32_t width,
                        uint32_t height, const void* data, uint32_t pitch);

// --- OpenGL (Core 3.2+ and ES 3.0) -----------------------------------------
struct GlApi;

// The GL entry points of this process, or null when it has no GL. Needs no
// current context; what can only be found with one is looked up again at
// the first upload.
GlApi* gl_load();
void gl_unload(GlApi* api);
// On the thread whose context is current: binds each texture (its GL name
// is the pointer's value), uploads with glTexSubImage2D, sets each `done`
// from the GL error state, and leaves every piece of GL state it touched
// as it found it.
void gl_upload(GlApi& api, PlaneUpload* planes, int count);

// Where the process's GL entry points are found (gl_loader_*.cpp): opens
// the GL libraries already in the process, answers one entry point at a
// time, and lets go of them again.
bool gl_loader_open();
void* gl_loader_lookup(const char* name);
void gl_loader_close();

// The render events the engine is told about, at device initialisation:
// `count` ids from `first`.
struct EventIds {
  int first = 0;
  int count = 0;
};

// --- Vulkan ------------------------------------------------------------------
struct VulkanBackend;

// At device initialisation: the engine's Vulkan interface, its device's
// entry points and the render events configured (outside a render pass);
// null when the engine offers no interface or no device yet.
VulkanBackend* vulkan_open(IUnityInterfaces* interfaces, EventIds events);
// At device shutdown: waits for the GPU only when it may still read the
// staging memory, then frees it.
void vulkan_close(VulkanBackend* backend);
// In a render event: stages the planes and records their copies into the
// command buffer the engine is recording. Never waits for the GPU.
void vulkan_upload(VulkanBackend& backend, PlaneUpload* planes, int count);

// --- Direct3D 12 (Windows)
// -----------------------------------------------------
struct D3D12Backend;

// The newest of the engine's Direct3D 12 interfaces (7, then 6, then 5),
// its device and frame fence; null where there is none.
D3D12Backend* d3d12_open(IUnityInterfaces* interfaces, EventIds events);
void d3d12_close(D3D12Backend* backend);
// Records into the engine's command list (a list of the library's own,
// handed to the engine, with version 5). Never waits for the GPU.
void d3d12_upload(D3D12Backend& backend, PlaneUpload* planes, int count);

}  // namespace lumo::gfx

#endif
