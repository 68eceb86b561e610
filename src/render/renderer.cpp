// Renderers: open, close, queries and the texture binding.
#include "render/renderer.h"
#include "core/context.h"
#include "lumo.h"
#include "player/player.h"
#include "render/graphics_bridge.h"
#include "render/render_table.h"

using namespace lumo;

namespace {

int open_renderer(Context& c, int player, int64_t user_data, int backend,
                  int user_option) {
  if (!c.is_open) return ERR_NOT_OPEN;
  // Takes the lock a second time on this thread; it is re-entrant.
  if (!lumo_renderer_backend_is_mounted(backend))
    return ERR_BACKEND_NOT_MOUNTED;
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
  table_renderer_opened(*renderer);
  return slot;
}

template <typename Get>
int renderer_query(int handle, Get&& get) {
  return with_context(static_cast<int>(ERR_RENDERER_HANDLE), [&](Context& c) {
    std::shared_ptr<Renderer> renderer = lookup(c.renderers, handle);
    if (!renderer) return static_cast<int>(ERR_RENDERER_HANDLE);
    return get(c, *renderer);
  });
}

}  // namespace

Renderer::~Renderer() { table_renderer_closed(*this); }

extern "C" {

LUMO_API int lumo_renderer_open_advanced(int player, int64_t user_data,
                                         int backend, int user_option) {
  return with_context(static_cast<int>(ERR_NOT_OPEN), [&](Context& c) {
    return open_renderer(c, player, user_data, backend, user_option);
  });
}

LUMO_API int lumo_renderer_close(int renderer) {
  return with_context(static_cast<int>(ERR_RENDERER_HANDLE),
                      [renderer](Context& c) {
                        if (!in_range(c.renderers, renderer))
                          return static_cast<int>(ERR_RENDERER_HANDLE);
                        auto& slot = c.renderers[static_cast<size_t>(renderer)];
                        if (!slot) return static_cast<int>(ERR_RENDERER_CLOSED);
                        slot.reset();
                        return static_cast<int>(OK);
                      });
}

LUMO_API bool lumo_renderer_is_open(int renderer) {
  return with_context(false, [renderer](Context& c) {
    return lookup(c.renderers, renderer) != nullptr;
  });
}

LUMO_API int lumo_renderer_get_frame(int renderer) {
  return renderer_query(renderer, [](Context& c, const Renderer& r) {
    std::shared_ptr<Player> player = lookup(c.players, r.player_index);
    return player ? player->picture.frame_number
                  : static_cast<int>(ERR_RENDERER_PLAYER);
  });
}

LUMO_API int lumo_renderer_get_uploaded_frame(int renderer) {
  return renderer_query(renderer, [](Context&, Renderer& r) {
    std::lock_guard<std::mutex> guard(r.lock);
    return r.uploaded_frame;
  });
}

LUMO_API bool lumo_renderer_backend_is_mounted(int backend) {
  return with_context(false, [backend](Context&) {
    std::lock_guard<std::mutex> guard(graphics_bridge_mutex());
    return backend_mounted(backend);
  });
}

LUMO_API void LumoRendererUnity_SetUnityTexture(int renderer, int plane,
                                                void* texture, int width,
                                                int height) {
  with_context_void([&](Context& c) {
    std::shared_ptr<Renderer> r = lookup(c.renderers, renderer);
    const unsigned int index = static_cast<unsigned int>(plane);
    if (!r || index > static_cast<unsigned int>(kAlphaPlane)) return;
    {
      std::lock_guard<std::mutex> guard(r->lock);
      r->textures[index] = TextureBinding{texture, width, height};
    }
    // An event that copied the old binding may still upload into it.
    table_wait_events(*r);
  });
}

}  // extern "C"
