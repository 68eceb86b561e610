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
  // One device for all three planes: a shutdown waits until they are done.
  std::lock_guard<std::mutex> guard(graphics_bridge_mutex());
  if (!engine_renders_d3d11()) return;
  // All three are attempted, whatever the earlier ones gave.
  const Picture& picture = player->picture;
  const bool y = upload_plane(renderer->textures[0], picture.plane_y);
  const bool u = upload_plane(renderer->textures[1], picture.plane_u);
  const bool v = upload_plane(renderer->textures[2], picture.plane_v);
  if (y && u && v) renderer->uploaded_frame = picture.frame_number;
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
