// Storing a decoded picture in the tight planes.
#include "video/picture.h"

#include <cstring>
#include <limits>

#include "core/buffer.h"

namespace lumo {

void clear_picture(Picture& picture) {
  picture.frame_time = -1.0;
  picture.frame_number = -1;
  picture.plane_y.clear();
  picture.plane_u.clear();
  picture.plane_v.clear();
  picture.plane_a.clear();
}

bool copy_picture(Picture& p, const vpx_image_t* image) {
  if (!image || image->fmt != VPX_IMG_FMT_I420) return false;
  const uint64_t w = image->d_w;
  const uint64_t h = image->d_h;
  if (w == 0 || h == 0) return false;
  if (w > static_cast<uint64_t>(std::numeric_limits<int>::max()) ||
      h > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
    return false;
  }
  const uint64_t cw = (w + 1) / 2;
  const uint64_t ch = (h + 1) / 2;
  // Room for all three first: a picture that cannot be stored leaves the
  // previous one whole, never a Y plane without its U and V.
  if (!reserve_buffer(p.plane_y, w * h) ||
      !reserve_buffer(p.plane_u, cw * ch) ||
      !reserve_buffer(p.plane_v, cw * ch)) {
    return false;
  }
  p.plane_y.resize(w * h);
  p.plane_u.resize(cw * ch);
  p.plane_v.resize(cw * ch);
  for (uint64_t r = 0; r < h; ++r) {
    const uint8_t* row =
        image->planes[0] + static_cast<ptrdiff_t>(r) * image->stride[0];
    std::memcpy(p.plane_y.data() + r * w, row, w);
  }
  for (uint64_t r = 0; r < ch; ++r) {
    const ptrdiff_t rr = static_cast<ptrdiff_t>(r);
    std::memcpy(p.plane_u.data() + r * cw,
                image->planes[1] + rr * image->stride[1], cw);
    std::memcpy(p.plane_v.data() + r * cw,
                image->planes[2] + rr * image->stride[2], cw);
  }
  p.width = static_cast<int>(w);
  p.height = static_cast<int>(h);
  return true;
}

}  // namespace lumo
