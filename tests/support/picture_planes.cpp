/*
 * Copies one plane of a picture into a vector of its own, dropping the padding between rows.
 */
#include "support/picture_planes.h"

#include <algorithm>

#include "video/picture.h"

namespace lumo_test {

std::vector<uint8_t> tight_plane(const lumo::Picture& picture, int index) {
  const lumo::PlaneRef plane = lumo::picture_plane(picture, index);
  std::vector<uint8_t> out;
  if (plane.size == 0 || !plane.data) return out;
  out.resize(plane.size);
  for (int r = 0; r < plane.height; ++r) {
    // Rows lie stride apart here, width apart in out: with width 3, stride 8, row 2 moves from 16
    // to 6.
    const uint8_t* row = plane.data + size_t(r) * size_t(plane.stride);
    std::copy(row, row + plane.width,
              out.begin() + ptrdiff_t(r) * ptrdiff_t(plane.width));
  }
  return out;
}

}  // namespace lumo_test
