// The newest picture of a player as the uploads and copies read it: one
// view per plane. They read the picture through it only.
#ifndef LUMO_PLAYER_PICTURE_VIEW_H
#define LUMO_PLAYER_PICTURE_VIEW_H

#include <cstddef>
#include <cstdint>

namespace lumo {

struct Player;
struct FrameBuffer;

// Y, U, V, and room for a fourth plane.
inline constexpr int kMaxPlanes = 4;

struct PlaneView {
  const uint8_t* data = nullptr;
  size_t size = 0;  // bytes the plane holds as if tight, 0 when empty
  int width = 0;    // of the picture's plane, in bytes per row
  int height = 0;
  int pitch = 0;  // bytes from one row to the next: `width` when tight
};

struct PictureView {
  int frame_number = -1;  // -1: none
  int plane_count = 0;
  PlaneView planes[kMaxPlanes];
  // The frame buffers the planes lie in (none for tight planes): whoever
  // keeps the view past the library's lock holds them (picture_board.h).
  FrameBuffer* frames[2] = {};
};

PictureView picture_view(const Player& player);

bool same_view(const PictureView& a, const PictureView& b);

}  // namespace lumo

#endif
