// The newest picture of a player as the uploads and copies read it (the
// views are the player's own, player/picture_view.h).
#ifndef LUMO_RENDER_PICTURE_H
#define LUMO_RENDER_PICTURE_H

#include "player/picture_view.h"

namespace lumo {

PictureView newest_picture(const Player& player);

}  // namespace lumo

#endif
