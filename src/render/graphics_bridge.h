// What the engine handed in at load: its interfaces, and the device of the
// graphics API it renders with (Direct3D 11, or OpenGL's entry points).
#ifndef LUMO_RENDER_GRAPHICS_BRIDGE_H
#define LUMO_RENDER_GRAPHICS_BRIDGE_H

#include <mutex>

#include "platform/gfx.h"
#include "platform/unity_interfaces.h"

namespace lumo {

struct GraphicsBridge {
  IUnityInterfaces* interfaces = nullptr;
  IUnityGraphics* graphics = nullptr;
  gfx::Device* device = nullptr;
  gfx::DeviceContext* immediate_context = nullptr;
  // Found while the engine renders OpenGL Core or OpenGL ES 3: no context is
  // held, the engine's is current on its render thread.
  gfx::GlApi* gl = nullptr;
  // Made at device initialisation while the engine renders Vulkan or
  // Direct3D 12, dropped (with their staging memory) at shutdown.
  gfx::VulkanBackend* vulkan = nullptr;
  gfx::D3D12Backend* d3d12 = nullptr;
};

// Written by the engine's load, unload and device events; read under the
// context lock.
GraphicsBridge& graphics_bridge();

// The bridge's own guard. The engine may send a device event on any thread,
// also while a render event is between two planes, so every write and every
// read of the bridge holds it. Taken after the context lock, never before.
std::mutex& graphics_bridge_mutex();

// The engine renders with the API of renderer backend `backend` right now.
bool engine_renders(int backend);
// The renderer backend can upload: its device is there. Under the guard.
bool backend_mounted(int backend);

// The engine's plug-in load and unload: its interfaces taken and the device
// events registered, or let go of again.
void bridge_load(IUnityInterfaces* interfaces);
void bridge_unload();

}  // namespace lumo

#endif
