/*
 * Flattens a player's newest picture into raw pointers and sizes, and compares two such views by
 * address without reading a pixel; a view owns nothing, so it holds good only while the picture's
 * buffers stay in place.
 */
#include "player/picture_view.h"

#include "player/player.h"

namespace lumo {
namespace {

PlaneView view(const PlaneRef& plane) {
  return PlaneView{plane.data, plane.size, plane.width, plane.height,
                   plane.stride};
}

}  // namespace

PictureView picture_view(const Player& player) {
  const Picture& from = player.picture;
  PictureView picture;
  picture.frame_number = from.frame_number;
  picture.plane_count = 3;
  for (int i = 0; i < 3; ++i) picture.planes[i] = view(picture_plane(from, i));
  picture.frames[0] = from.frame.get();
  // With alpha on, the alpha plane is the fourth, of the luma's size.
  if (player.alpha_enabled) {
    picture.plane_count = 4;
    picture.planes[3] = view(picture_plane(from, 3));
    picture.frames[1] = from.alpha_frame.get();
  }
  return picture;
}

bool same_view(const PictureView& a, const PictureView& b) {
  // Equal counts let the loop index both views by a's count. The number matters even over
  // unchanged planes: a seek by fraction can renumber the picture without decoding, and the views
  // then differ.
  if (a.frame_number != b.frame_number || a.plane_count != b.plane_count)
    return false;
  for (int i = 0; i < a.plane_count; ++i) {
    const PlaneView& x = a.planes[i];
    const PlaneView& y = b.planes[i];
    if (x.data != y.data || x.size != y.size || x.width != y.width ||
        x.height != y.height || x.pitch != y.pitch)
      return false;
  }
  // The second entry stays null without alpha, so comparing both works for three planes as for
  // four.
  return a.frames[0] == b.frames[0] && a.frames[1] == b.frames[1];
}

}  // namespace lumo
