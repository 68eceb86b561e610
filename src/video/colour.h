// What a picture says about its colours: the matrix (as an ITU-T H.273
// MatrixCoefficients code) and whether its samples use the full range.
#ifndef LUMO_VIDEO_COLOUR_H
#define LUMO_VIDEO_COLOUR_H

#include "vpx/vpx_image.h"
#include "webm/track_colour.h"

namespace lumo {

inline constexpr int kMatrixUnspecified = 2;

struct PictureColour {
  int matrix = kMatrixUnspecified;
  bool full_range = false;
};

// The container wins where it says something, then the picture's own header
// (VP9), else unspecified (shown as BT.601) and studio range.
PictureColour picture_colour(const StreamColour& stream,
                             const vpx_image_t& image);

}  // namespace lumo

#endif
