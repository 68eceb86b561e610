// A renderer binds one player to three engine textures (Y, U, V), and a
// fourth (A) for a player with alpha on.
#ifndef LUMO_RENDER_RENDERER_H
#define LUMO_RENDER_RENDERER_H

#include <cstdint>
#include <memory>
#include <mutex>

namespace lumo {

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

}  // namespace lumo

#endif
