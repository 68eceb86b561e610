// Renderers: open, close and the texture binding.
#include "render/renderer.h"

#include "core/context.h"
#include "lumo.h"
#include "player/player.h"
#include "render/graphics_bridge.h"
#include "render/render_table.h"

namespace lumo {

int open_renderer(Context& c, int player, int64_t user_data, int backend,
                  int user_option) {
  if (!c.is_open) return ERR_NOT_OPEN;
  if (!renderer_backend_mounted(backend)) return ERR_BACKEND_NOT_MOUNTED;
  std::shared_ptr<Player> shown = lookup(c.players, player);
  if (!shown) return ERR_RENDERER_PLAYER;
  const int slot = find_free_slot(c.renderers);
  if (slot < 0) return ERR_RENDERER_TABLE_FULL;
  auto renderer = std::make_shared<Renderer>();
  renderer->player_index = player;
  renderer->backend = backend;
  renderer->user_option = user_option;
  renderer->user_data = user_data;
  renderer->slot = slot;
  renderer->board = shown->board;
  c.renderers[static_cast<size_t>(slot)] = renderer;
  // Comes last, so an event that finds the renderer here sees its backend and board already set.
  table_renderer_opened(*renderer);
  return slot;
}

// Runs when the last reference goes and waits until no event uses the renderer, before its lock
// and bindings are destroyed.
Renderer::~Renderer() { table_renderer_closed(*this); }

bool renderer_backend_mounted(int backend) {
  std::lock_guard<std::mutex> guard(graphics_bridge_mutex());
  return backend_mounted(backend);
}

int close_renderer(Context& c, int handle) {
  if (!in_range(c.renderers, handle)) return ERR_RENDERER_HANDLE;
  auto& slot = c.renderers[static_cast<size_t>(handle)];
  if (!slot) return ERR_RENDERER_CLOSED;
  // Frees the slot; if this was the last reference, the destructor's wait happens inside this
  // call.
  slot.reset();
  return OK;
}

void close_renderers_of(Context& c, int player) {
  for (auto& slot : c.renderers) {
    if (slot && slot->player_index == player) slot.reset();
  }
}

int renderer_frame(Context& c, const Renderer& r) {
  // The renderer keeps the player's index, not the player, so the lookup can fail.
  std::shared_ptr<Player> player = lookup(c.players, r.player_index);
  return player ? player->picture.frame_number : ERR_RENDERER_PLAYER;
}

int uploaded_frame(Renderer& r) {
  std::lock_guard<std::mutex> guard(r.lock);
  return r.uploaded_frame;
}

void bind_texture(Renderer& r, int plane, void* texture, int width,
                  int height) {
  // A negative plane becomes a huge unsigned value (-1 gives 4294967295), so one comparison
  // refuses both ends of the range.
  const unsigned int index = static_cast<unsigned int>(plane);
  if (index > static_cast<unsigned int>(kAlphaPlane)) return;
  {
    // Released before the wait below: an event finishing its upload takes this lock to record its
    // frame, so waiting with it held could deadlock.
    std::lock_guard<std::mutex> guard(r.lock);
    r.textures[index] = TextureBinding{texture, width, height};
  }
  // An event that copied the old binding may still upload into it.
  table_wait_events(r);
}

}  // namespace lumo
