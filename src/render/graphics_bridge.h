// What the engine handed in at load: its interfaces and the D3D11 device.
#ifndef LUMO_RENDER_GRAPHICS_BRIDGE_H
#define LUMO_RENDER_GRAPHICS_BRIDGE_H

#include "platform/gfx.h"
#include "platform/unity_interfaces.h"

namespace lumo {

struct GraphicsBridge {
  IUnityInterfaces* interfaces = nullptr;
  IUnityGraphics* graphics = nullptr;
  gfx::Device* device = nullptr;
  gfx::DeviceContext* immediate_context = nullptr;
};

// Written by the engine's load, unload and device events; read under the
// context lock.
GraphicsBridge& graphics_bridge();

// The engine renders with Direct3D 11 right now.
bool engine_renders_d3d11();

}  // namespace lumo

#endif
