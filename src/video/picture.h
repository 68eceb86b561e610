// The newest picture: three tight I420 planes and which picture they hold.
#ifndef LUMO_VIDEO_PICTURE_H
#define LUMO_VIDEO_PICTURE_H

#include <cstdint>
#include <vector>

#include "video/colour.h"
#include "vpx/vpx_image.h"

namespace lumo {

// The planes are all empty when there is no picture. With alpha on, plane_a
// holds its tight width x height alpha plane too.
struct Picture {
  std::vector<uint8_t> plane_y;
  std::vector<uint8_t> plane_u;
  std::vector<uint8_t> plane_v;
  std::vector<uint8_t> plane_a;
  int width = 0;
  int height = 0;
  int frame_number = -1;
  double frame_time = -1.0;
  int color_matrix = kMatrixUnspecified;
  bool full_range = false;
};

// The size of a chroma plane side for a luma side: halved, rounded up.
inline int chroma_size(int luma) {
  return static_cast<int>((static_cast<long long>(luma) + 1) / 2);
}

// No picture: planes emptied (their storage kept), no number, no time. The
// size and colours stay those of the last picture.
void clear_picture(Picture& picture);

// Copies an 8-bit I420 image into the tight planes and takes its size.
// False, with the picture unchanged, for any other image or when memory
// runs out.
bool copy_picture(Picture& picture, const vpx_image_t* image);

}  // namespace lumo

#endif
