// The render-thread upload of a player's planes into its renderer's textures.
#include <mutex>

#include "core/context.h"
#include "lumo.h"
#include "platform/unity_interfaces.h"
#include "player/player.h"
#include "render/board_event.h"
#include "render/picture.h"
#include "render/render_event.h"
#include "render/renderer.h"
#include "render/upload.h"

namespace lumo {
namespace {

constexpr uint32_t kEventIdHigh = 0x719C0000u;

bool is_our_event(int id) {
  const uint32_t value = static_cast<uint32_t>(id);
  return value - kEventIdHigh < 0x10000u && ((value >> 8) & 0xFFu) == 0x0Au;
}

// Under the library's lock: the player's picture as it stands.
void upload(Context& c, int slot) {
  std::shared_ptr<Renderer> renderer = lookup(c.renderers, slot);
  if (!renderer) return;
  std::shared_ptr<Player> player = lookup(c.players, renderer->player_index);
  if (!player) return;
  upload_picture(*renderer, newest_picture(*player));
}

void UNITY_INTERFACE_API render_event_callback(int event_id) {
  // Foreign events are the engine's or another plug-in's: leave the lock alone.
  if (!is_our_event(event_id)) return;
  const int slot = event_id & 0xFF;
  // A player whose picture is published is uploaded without the lock.
  if (upload_from_board(slot)) return;
  with_context_void([slot](Context& c) { upload(c, slot); });
}

}  // namespace

RenderEventCallback render_event_function() { return render_event_callback; }

}  // namespace lumo
