// The newest picture: three I420 planes (a fourth with alpha) and which
// picture they hold. Either tight planes of its own (the default), or planes
// that lie in frame buffers of the player's pool, each with its stride (a
// player with frame buffers, see frame_pool.h): the same picture either way.
#ifndef LUMO_VIDEO_PICTURE_H
#define LUMO_VIDEO_PICTURE_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "video/colour.h"
#include "video/frame_pool.h"
#include "vpx/vpx_image.h"

namespace lumo {

// The planes are all empty when there is no picture. With alpha on, plane_a
// holds its tight width x height alpha plane too.
struct Picture {
  std::vector<uint8_t> plane_y;
  std::vector<uint8_t> plane_u;
  std::vector<uint8_t> plane_v;
  std::vector<uint8_t> plane_a;
  // In frame buffers instead: Y, U and V in `frame`, A in `alpha_frame`,
  // each plane at `data` with rows `stride` bytes apart.
  FrameRef frame;
  FrameRef alpha_frame;
  const uint8_t* data[4] = {};
  int stride[4] = {};
  int width = 0;
  int height = 0;
  int frame_number = -1;
  double frame_time = -1.0;
  int color_matrix = kMatrixUnspecified;
  bool full_range = false;
};

// One plane as readers take it, whichever form the picture has: `height`
// rows of `width` bytes, `stride` apart; `size` counts the bytes the plane
// holds as if tight (0 when there is none).
struct PlaneRef {
  const uint8_t* data = nullptr;
  int stride = 0;
  int width = 0;
  int height = 0;
  size_t size = 0;
};

// The size of a chroma plane side for a luma side: halved, rounded up.
inline int chroma_size(int luma) {
  return static_cast<int>((static_cast<long long>(luma) + 1) / 2);
}

// Plane 0..3 (Y, U, V, A).
PlaneRef picture_plane(const Picture& picture, int index);
// The picture has planes (a picture, or a nominal number without one).
bool has_planes(const Picture& picture);
// The alpha plane goes (alpha switched off).
void drop_alpha_plane(Picture& picture);

// No picture: planes emptied (their storage kept), no number, no time. The
// size and colours stay those of the last picture.
void clear_picture(Picture& picture);

// Copies an 8-bit I420 image into the tight planes and takes its size.
// False, with the picture unchanged, for any other image or when memory
// runs out.
bool copy_picture(Picture& picture, const vpx_image_t* image);

// The same picture in a frame buffer of `pool` (tight rows): for a picture
// of tight planes that must move into frame buffers. False, unchanged, when
// memory runs out.
bool move_into_pool(Picture& picture, FramePool& pool);

}  // namespace lumo

#endif
