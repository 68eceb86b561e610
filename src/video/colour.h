// What a picture says about its colours: the matrix (as an ITU-T H.273
// MatrixCoefficients code) and whether its samples use the full range.
#ifndef LUMO_VIDEO_COLOUR_H
#define LUMO_VIDEO_COLOUR_H

#include "mkvparser/mkvparser.h"
#include "vpx/vpx_image.h"

namespace lumo {

inline constexpr int kMatrixUnspecified = 2;

// The track's Colour element, where it gives a usable value; -1 where not.
struct StreamColour {
  int matrix = -1;
  int full_range = -1;  // 1 full, 0 studio
};

StreamColour stream_colour(const mkvparser::VideoTrack& track);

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
