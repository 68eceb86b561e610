// A decoded picture stored in frame buffers: the decoder's own buffer where
// it decodes into the pool (VP9), held and not copied; otherwise one copy
// into a buffer of the pool, tight (VP8, whose decoder keeps its buffers; a
// converted picture; an opaque alpha plane).
#ifndef LUMO_VIDEO_FRAME_STORE_H
#define LUMO_VIDEO_FRAME_STORE_H

#include <cstdint>
#include <vector>

#include "video/frame_pool.h"
#include "video/picture.h"
#include "vpx/vpx_image.h"

namespace lumo {

struct FrameSource {
  FramePool* pool = nullptr;
  bool colour_pooled = false;  // the colour decoder decodes into `pool`
  bool alpha_pooled = false;   // and the alpha decoder
  bool convert = false;        // pictures that are not 8-bit I420 convert
};

// Stores `image` (and, with `with_alpha`, its alpha plane from `alpha`:
// opaque where that is null or does not match the picture) in `picture`.
// The picture is stored whole or not at all: false, with it unchanged, for
// an image that cannot be shown or when memory runs out.
bool store_in_pool(Picture& picture, const vpx_image_t& image, bool with_alpha,
                   const vpx_image_t* alpha, const FrameSource& from,
                   std::vector<uint16_t>& scratch);

}  // namespace lumo

#endif
