// The engine's plug-in entry points and the graphics device state.
#include "render/graphics_bridge.h"

#include "lumo.h"

namespace lumo {
namespace {

GraphicsBridge bridge;
std::mutex bridge_mutex;

template <typename T>
T* get_interface(IUnityInterfaces* interfaces, unsigned long long high,
                 unsigned long long low) {
  if (!interfaces->GetInterface) return nullptr;
  return reinterpret_cast<T*>(
      interfaces->GetInterface(UnityInterfaceGUID{high, low}));
}

bool is_opengl(int renderer) {
  return renderer == kUnityGfxRendererOpenGLCore ||
         renderer == kUnityGfxRendererOpenGLES30;
}

// Every renderer slot an event can address.
constexpr gfx::EventIds kEvents{RENDER_EVENT_BASE, 256};

void initialize_graphics() {
  if (!bridge.interfaces || !bridge.graphics) return;
  const int renderer = bridge.graphics->GetRenderer();
  if (is_opengl(renderer)) {
    if (!bridge.gl) bridge.gl = gfx::gl_load();
    return;
  }
  // A backend of an earlier device holds that device's memory.
  if (renderer == kUnityGfxRendererVulkan) {
    gfx::vulkan_close(bridge.vulkan);
    bridge.vulkan = gfx::vulkan_open(bridge.interfaces, kEvents);
    return;
  }
  if (renderer == kUnityGfxRendererD3D12) {
    gfx::d3d12_close(bridge.d3d12);
    bridge.d3d12 = gfx::d3d12_open(bridge.interfaces, kEvents);
    return;
  }
  if (renderer != kUnityGfxRendererD3D11) return;
  auto* d3d11 = get_interface<IUnityGraphicsD3D11>(
      bridge.interfaces, LUMO_GUID_UNITY_GRAPHICS_D3D11_HIGH,
      LUMO_GUID_UNITY_GRAPHICS_D3D11_LOW);
  if (!d3d11) {
    bridge.device = nullptr;
    return;
  }
  bridge.device = static_cast<gfx::Device*>(d3d11->GetDevice());
  if (!bridge.device) return;
  // A context still held from an earlier device would leak its reference.
  if (bridge.immediate_context) gfx::release(bridge.immediate_context);
  bridge.immediate_context = gfx::get_immediate_context(bridge.device);
}

void release_devices() {
  if (bridge.immediate_context) gfx::release(bridge.immediate_context);
  bridge.immediate_context = nullptr;
  bridge.device = nullptr;
  gfx::gl_unload(bridge.gl);
  bridge.gl = nullptr;
  gfx::vulkan_close(bridge.vulkan);
  bridge.vulkan = nullptr;
  gfx::d3d12_close(bridge.d3d12);
  bridge.d3d12 = nullptr;
}

// Runs op on the bridge under its guard. These are the engine's entry points:
// should the guard fail to lock, the call does nothing rather than throw into
// the engine.
template <typename Op>
void with_bridge(Op&& op) noexcept {
  try {
    std::lock_guard<std::mutex> guard(bridge_mutex);
    op();
  } catch (...) {
  }
}

void UNITY_INTERFACE_API device_event_callback(UnityGfxDeviceEventType type) {
  // Engines send event kinds this library has no name for: carried as int.
  with_bridge([kind = static_cast<int>(type)] {
    if (kind == kUnityGfxDeviceEventShutdown) {
      release_devices();
    } else if (kind == kUnityGfxDeviceEventInitialize) {
      initialize_graphics();
    }
  });
}

}  // namespace

GraphicsBridge& graphics_bridge() { return bridge; }

std::mutex& graphics_bridge_mutex() { return bridge_mutex; }

bool engine_renders(int backend) {
  if (!bridge.graphics) return false;
  const int renderer = bridge.graphics->GetRenderer();
  switch (backend) {
    case BACKEND_D3D11:
      return renderer == kUnityGfxRendererD3D11;
    case BACKEND_OPENGL:
      return is_opengl(renderer);
    case BACKEND_VULKAN:
      return renderer == kUnityGfxRendererVulkan;
    case BACKEND_D3D12:
      return renderer == kUnityGfxRendererD3D12;
    default:
      return false;
  }
}

bool backend_mounted(int backend) {
  switch (backend) {
    case BACKEND_D3D11:
      return bridge.immediate_context != nullptr;
    case BACKEND_OPENGL:
      return bridge.gl != nullptr;
    case BACKEND_VULKAN:
      return bridge.vulkan != nullptr;
    case BACKEND_D3D12:
      return bridge.d3d12 != nullptr;
    default:
      return false;
  }
}

// The engine's callback registry is called without the guard held: an engine
// may send the first event from inside the registration, or wait for an
// event in flight before it unregisters.
void bridge_load(IUnityInterfaces* interfaces) {
  IUnityGraphics* graphics = nullptr;
  with_bridge([&] {
    bridge.interfaces = interfaces;
    bridge.graphics = interfaces
                          ? get_interface<IUnityGraphics>(
                                interfaces, LUMO_GUID_UNITY_GRAPHICS_HIGH,
                                LUMO_GUID_UNITY_GRAPHICS_LOW)
                          : nullptr;
    graphics = bridge.graphics;
  });
  if (!graphics) return;
  graphics->RegisterDeviceEventCallback(device_event_callback);
  with_bridge(initialize_graphics);
}

void bridge_unload() {
  IUnityGraphics* graphics = nullptr;
  with_bridge([&] { graphics = bridge.graphics; });
  if (graphics) graphics->UnregisterDeviceEventCallback(device_event_callback);
  with_bridge([] {
    release_devices();
    bridge.graphics = nullptr;
    bridge.interfaces = nullptr;
  });
}

}  // namespace lumo
