/*
 * Answers the library's interface lookups with static tables of function pointers, so plugin
 * loading runs without a real engine or GPU. Constructing an Engine hands over the registry. From
 * it a GUID lookup leads to the graphics or the D3D11 interface, the latter to a device, and the
 * device to one context. Uploads through that context end as row copies in a Texture's byte
 * vector, and a counter shared by the whole process records them.
 */
#include "standin_engine.h"

#include <cstring>

#include "lumo.h"
#include "lumo_standin_d3d11.h"
#include "platform/unity_interfaces.h"

namespace lumo_bench {
namespace {

uint64_t g_uploads = 0;

void update_subresource(lumo_standin_context*, void* texture, uint32_t,
                        const lumo_standin_box* box, const void* data,
                        uint32_t row_pitch, uint32_t) {
  auto* t = static_cast<Texture*>(texture);
  ++g_uploads;
  // The count above includes calls dropped here. Right and bottom are exclusive, so a box may end
  // exactly at the texture's edge. A null box, which Direct3D 11 takes as the whole resource,
  // copies nothing.
  if (!box || box->right > t->width || box->bottom > t->height) return;
  const uint32_t row_bytes = box->right - box->left;
  const auto* src = static_cast<const uint8_t*>(data);
  // One byte per texel makes this a plain index: with width 8, top 1 and left 2 the first row
  // starts at 10 and the next at 18. The source steps by its own pitch, which may exceed the row's
  // bytes.
  uint8_t* dst = t->texels.data() + box->top * t->width + box->left;
  for (uint32_t r = box->top; r < box->bottom; ++r) {
    std::memcpy(dst, src, row_bytes);
    dst += t->width;
    src += row_pitch;
  }
}

// The context is a static object, so releasing it frees nothing.
uint32_t release_context(lumo_standin_context*) { return 0; }

lumo_standin_context g_context = {update_subresource, release_context, nullptr};

void get_immediate_context(lumo_standin_device*, lumo_standin_context** out) {
  *out = &g_context;
}

lumo_standin_device g_device = {get_immediate_context, nullptr};

IUnityGraphicsDeviceEventCallback g_device_callback = nullptr;

UnityGfxRenderer UNITY_INTERFACE_API get_renderer() {
  return kUnityGfxRendererD3D11;
}
void UNITY_INTERFACE_API
register_callback(IUnityGraphicsDeviceEventCallback callback) {
  g_device_callback = callback;
}
void UNITY_INTERFACE_API
unregister_callback(IUnityGraphicsDeviceEventCallback) {
  g_device_callback = nullptr;
}
int UNITY_INTERFACE_API reserve_event_ids(int) { return 0; }

IUnityGraphics g_graphics = {get_renderer, register_callback,
                             unregister_callback, reserve_event_ids};

void* UNITY_INTERFACE_API get_device() { return &g_device; }

// Only the device getter is filled in; calling any other entry would jump through a null pointer.
IUnityGraphicsD3D11 g_d3d11 = {get_device, nullptr, nullptr, nullptr,
                               nullptr,    nullptr, nullptr, nullptr};

IUnityInterface* UNITY_INTERFACE_API
get_interface_split(unsigned long long high, unsigned long long low) {
  if (high == LUMO_GUID_UNITY_GRAPHICS_HIGH &&
      low == LUMO_GUID_UNITY_GRAPHICS_LOW) {
    return reinterpret_cast<IUnityInterface*>(&g_graphics);
  }
  if (high == LUMO_GUID_UNITY_GRAPHICS_D3D11_HIGH &&
      low == LUMO_GUID_UNITY_GRAPHICS_D3D11_LOW) {
    return reinterpret_cast<IUnityInterface*>(&g_d3d11);
  }
  // An unknown GUID gets null.
  return nullptr;
}

IUnityInterface* UNITY_INTERFACE_API get_interface(UnityInterfaceGUID guid) {
  return get_interface_split(guid.m_GUIDHigh, guid.m_GUIDLow);
}
void UNITY_INTERFACE_API register_interface(UnityInterfaceGUID,
                                            IUnityInterface*) {}
void UNITY_INTERFACE_API register_interface_split(unsigned long long,
                                                  unsigned long long,
                                                  IUnityInterface*) {}

IUnityInterfaces g_interfaces = {get_interface, register_interface,
                                 get_interface_split, register_interface_split};

}  // namespace

Texture make_texture(uint32_t width, uint32_t height) {
  Texture t;
  t.width = width;
  t.height = height;
  // Widening before multiplying keeps the product from wrapping at 32 bits, as 65536 x 65536 would
  // to 0.
  t.texels.assign(static_cast<size_t>(width) * height, 0);
  return t;
}

// Load acquires the immediate context by itself; unload releases it and
// closes the context with everything in it.
Engine::Engine() { UnityPluginLoad(&g_interfaces); }

Engine::~Engine() { UnityPluginUnload(); }

uint64_t Engine::uploads() const { return g_uploads; }

}  // namespace lumo_bench
