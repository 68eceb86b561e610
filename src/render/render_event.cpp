// The render-thread upload of a player's planes into its renderer's textures.
#include <algorithm>
#include <iterator>
#include <mutex>

#include "core/context.h"
#include "lumo.h"
#include "player/player.h"
#include "render/graphics_bridge.h"
#include "render/picture.h"
#include "render/renderer.h"

namespace lumo {
namespace {

constexpr uint32_t kEventIdHigh = 0x719C0000u;
constexpr int kBindings = static_cast<int>(std::size(Renderer{}.textures));

bool is_our_event(int id) {
  const uint32_t value = static_cast<uint32_t>(id);
  return value - kEventIdHigh < 0x10000u && ((value >> 8) & 0xFFu) == 0x0Au;
}

// What the device is asked to copy for one binding, or nothing (false)
// when the binding or the plane cannot give width x height bytes.
bool prepare_plane(const TextureBinding& binding, const PlaneView& plane,
                   gfx::PlaneUpload& out) {
  const uint64_t size = binding.width >= 1 && binding.height >= 1
                            ? static_cast<uint64_t>(binding.width) *
                                  static_cast<uint64_t>(binding.height)
                            : 0;
  if (!binding.texture || size == 0) return false;
  if (plane.size < size) return false;
  out.texture = binding.texture;
  out.width = static_cast<uint32_t>(binding.width);
  out.height = static_cast<uint32_t>(binding.height);
  // The planes are tight: rows of the bound width follow one another.
  out.pitch = out.width;
  out.data = plane.data;
  return true;
}

void upload_d3d11(gfx::PlaneUpload* planes, int count) {
  gfx::DeviceContext* context = graphics_bridge().immediate_context;
  for (int i = 0; i < count; ++i) {
    gfx::PlaneUpload& p = planes[i];
    if (!context || !p.texture) continue;
    gfx::update_subresource(context, p.texture, p.width, p.height, p.data);
    p.done = true;
  }
}

// The one device the engine renders with now, under the bridge's guard.
void upload_to_device(int backend, gfx::PlaneUpload* planes, int count) {
  const GraphicsBridge& bridge = graphics_bridge();
  switch (backend) {
    case BACKEND_D3D11:
      upload_d3d11(planes, count);
      break;
    case BACKEND_OPENGL:
      if (bridge.gl) gfx::gl_upload(*bridge.gl, planes, count);
      break;
    case BACKEND_VULKAN:
      if (bridge.vulkan) gfx::vulkan_upload(*bridge.vulkan, planes, count);
      break;
    case BACKEND_D3D12:
      if (bridge.d3d12) gfx::d3d12_upload(*bridge.d3d12, planes, count);
      break;
    default:
      break;
  }
}

bool native_backend(int backend) {
  return backend == BACKEND_D3D11 || backend == BACKEND_OPENGL ||
         backend == BACKEND_VULKAN || backend == BACKEND_D3D12;
}

void upload(Context& c, int slot) {
  std::shared_ptr<Renderer> renderer = lookup(c.renderers, slot);
  if (!renderer) return;
  const int backend = renderer->backend;
  if (!native_backend(backend)) return;
  std::shared_ptr<Player> player = lookup(c.players, renderer->player_index);
  if (!player) return;
  const PictureView picture = newest_picture(*player);
  if (picture.frame_number < 0) return;
  // One device for all planes: a shutdown waits until they are done.
  std::lock_guard<std::mutex> guard(graphics_bridge_mutex());
  if (!engine_renders(backend)) return;
  int count = std::min(picture.plane_count, kBindings);
  // The alpha plane counts only where a texture is bound for it.
  if (count > kAlphaPlane && !renderer->textures[kAlphaPlane].texture)
    count = kAlphaPlane;
  gfx::PlaneUpload planes[kMaxPlanes];
  // Every plane is attempted, whatever the others give.
  for (int i = 0; i < count; ++i) {
    prepare_plane(renderer->textures[i], picture.planes[i], planes[i]);
  }
  upload_to_device(backend, planes, count);
  bool all = count > 0;
  for (int i = 0; i < count; ++i) all = all && planes[i].done;
  if (all) renderer->uploaded_frame = picture.frame_number;
}

void UNITY_INTERFACE_API render_event_callback(int event_id) {
  // Foreign events are the engine's or another plug-in's: leave the lock alone.
  if (!is_our_event(event_id)) return;
  with_context_void([event_id](Context& c) { upload(c, event_id & 0xFF); });
}

}  // namespace
}  // namespace lumo

extern "C" LUMO_API LumoRenderEventFunc GetRenderEventFunc(void) {
  return lumo::render_event_callback;
}
