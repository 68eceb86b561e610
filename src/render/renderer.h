// A renderer binds one player to three engine textures (Y, U, V), and a
// fourth (A) for a player with alpha on.
#ifndef LUMO_RENDER_RENDERER_H
#define LUMO_RENDER_RENDERER_H

#include <cstdint>
#include <memory>
#include <mutex>

namespace lumo {

struct Context;
struct PictureBoard;

inline constexpr int kAlphaPlane = 3;

struct TextureBinding {
  void* texture = nullptr;
  int32_t width = 0;
  int32_t height = 0;
};

struct Renderer {
  int32_t player_index = 0;
  int32_t backend = 0;
  int32_t user_option = 0;
  int32_t uploaded_frame = -1;  // under `lock`
  int64_t user_data = 0;
  TextureBinding textures[4];  // under `lock`
  // Render events may reach the renderer without the library's lock
  // (render_table.h): its bindings and uploaded frame have a lock of their
  // own, held only to copy them.
  std::mutex lock;
  int32_t slot = -1;
  std::shared_ptr<PictureBoard> board;  // its player's

  Renderer() = default;
  Renderer(const Renderer&) = delete;
  Renderer& operator=(const Renderer&) = delete;
  // Leaves the render table, once no render event uses it any more.
  ~Renderer();
};

// The calls on renderers, under the library's lock; each answers the call's
// result. Opening checks the backend and the player, then takes the lowest
// free slot.
int open_renderer(Context& context, int player, int64_t user_data, int backend,
                  int user_option);
int close_renderer(Context& context, int renderer);
// Closing a player closes the renderers that show it.
void close_renderers_of(Context& context, int player);
// The backend's device is there to upload with.
bool renderer_backend_mounted(int backend);
// The frame number of the picture the renderer's player holds.
int renderer_frame(Context& context, const Renderer& renderer);
int uploaded_frame(Renderer& renderer);
// Binds a texture for plane 0..3 (anything else is ignored); once this has
// returned, no render event writes into the old one.
void bind_texture(Renderer& renderer, int plane, void* texture, int width,
                  int height);

}  // namespace lumo

#endif
