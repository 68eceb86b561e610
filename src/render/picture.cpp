#include "render/picture.h"

#include "player/player.h"

namespace lumo {
namespace {

int chroma(int luma) {
  return static_cast<int>((static_cast<long long>(luma) + 1) / 2);
}

PlaneView view(const std::vector<uint8_t>& buffer, int width, int height) {
  return PlaneView{buffer.data(), buffer.size(), width, height};
}

}  // namespace

PictureView newest_picture(const Player& player) {
  const Picture& from = player.picture;
  PictureView picture;
  picture.frame_number = from.frame_number;
  picture.plane_count = 3;
  const int w = from.width, h = from.height;
  picture.planes[0] = view(from.plane_y, w, h);
  picture.planes[1] = view(from.plane_u, chroma(w), chroma(h));
  picture.planes[2] = view(from.plane_v, chroma(w), chroma(h));
  return picture;
}

}  // namespace lumo
