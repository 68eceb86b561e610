#include "player/picture_view.h"

#include "player/player.h"

namespace lumo {
namespace {

PlaneView view(const std::vector<uint8_t>& buffer, int width, int height) {
  return PlaneView{buffer.data(), buffer.size(), width, height};
}

}  // namespace

PictureView picture_view(const Player& player) {
  const Picture& from = player.picture;
  PictureView picture;
  picture.frame_number = from.frame_number;
  picture.plane_count = 3;
  const int w = from.width, h = from.height;
  picture.planes[0] = view(from.plane_y, w, h);
  picture.planes[1] = view(from.plane_u, chroma_size(w), chroma_size(h));
  picture.planes[2] = view(from.plane_v, chroma_size(w), chroma_size(h));
  // With alpha on, the alpha plane is the fourth, of the luma's size.
  if (player.alpha_enabled) {
    picture.plane_count = 4;
    picture.planes[3] = view(from.plane_a, w, h);
  }
  return picture;
}

bool same_view(const PictureView& a, const PictureView& b) {
  if (a.frame_number != b.frame_number || a.plane_count != b.plane_count)
    return false;
  for (int i = 0; i < a.plane_count; ++i) {
    const PlaneView& x = a.planes[i];
    const PlaneView& y = b.planes[i];
    if (x.data != y.data || x.size != y.size || x.width != y.width ||
        x.height != y.height)
      return false;
  }
  return true;
}

}  // namespace lumo
