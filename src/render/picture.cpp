/*
 * Passes the player's own picture view on to the render code.
 */
#include "render/picture.h"

namespace lumo {

PictureView newest_picture(const Player& player) {
  return picture_view(player);
}

}  // namespace lumo
