// One render event's upload of a picture into a renderer's textures, the
// same whether the event holds the library's lock or reads a published
// view of the picture.
#ifndef LUMO_RENDER_UPLOAD_H
#define LUMO_RENDER_UPLOAD_H

#include "player/picture_view.h"

namespace lumo {

struct Renderer;

// Uploads every plane of `picture` the renderer has a binding for, on the
// device of its backend, and records the picture as uploaded when all of
// them landed. Nothing for a picture with no frame number.
void upload_picture(Renderer& renderer, const PictureView& picture);

}  // namespace lumo

#endif
