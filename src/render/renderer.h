// A renderer binds one player to three engine textures (Y, U, V), and a
// fourth (A) for a player with alpha on.
#ifndef LUMO_RENDER_RENDERER_H
#define LUMO_RENDER_RENDERER_H

#include <cstdint>

namespace lumo {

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
  int32_t uploaded_frame = -1;
  int64_t user_data = 0;
  TextureBinding textures[4];
};

}  // namespace lumo

#endif
