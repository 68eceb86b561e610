// The render-thread upload of a player's planes into its renderer's textures.
#include <mutex>
#include <vector>

#include "core/context.h"
#include "lumo.h"
#include "player/player.h"
#include "render/graphics_bridge.h"
#include "render/renderer.h"

namespace lumo {
namespace {

constexpr uint32_t kEventIdHigh = 0x719C0000u;

bool is_our_event(int id) {
  const uint32_t value = static_cast<uint32_t>(id);
  return value - kEventIdHigh < 0x10000u && ((value >> 8) & 0xFFu) == 0x0Au;
}

bool upload_plane(const TextureBinding& binding,
                  const std::vector<uint8_t>& plane) {
  const uint64_t size = binding.width >= 1 && binding.height >= 1
                            ? static_cast<uint64_t>(binding.width) *
                                  static_cast<uint64_t>(binding.height)
                            : 0;
  gfx::DeviceContext* context = graphics_bridge().immediate_context;
  if (!context) return false;
  if (!binding.texture || size == 0) return false;
  if (plane.size() < size) return false;
  gfx::update_subresource(context, binding.texture,
                          static_cast<uint32_t>(binding.width),
                          static_cast<uint32_t>(binding.height), plane.data());
  return true;
}

void upload(Context& c, int slot) {
  std::shared_ptr<Renderer> renderer = lookup(c.renderers, slot);
  if (!renderer || renderer->backend != BACKEND_D3D11) return;
  std::shared_ptr<Player> player = lookup(c.players, renderer->player_index);
  if (!player || player->picture.frame_number < 0) return;
  // One device for all planes: a shutdown waits until they are done.
  std::lock_guard<std::mutex> guard(graphics_bridge_mutex());
  if (!engine_renders_d3d11()) return;
  // Every plane is attempted, whatever the earlier ones gave. The alpha
  // plane counts only while alpha is on and a texture is bound for it.
  const Picture& picture = player->picture;
  const std::vector<uint8_t>* planes[] = {&picture.plane_y, &picture.plane_u,
                                          &picture.plane_v, &picture.plane_a};
  const bool alpha = player->alpha_enabled &&
                     renderer->textures[kAlphaPlane].texture != nullptr;
  const int count = alpha ? kAlphaPlane + 1 : kAlphaPlane;
  bool all = true;
  for (int i = 0; i < count; ++i)
    all = upload_plane(renderer->textures[i], *planes[i]) && all;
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
