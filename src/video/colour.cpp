/*
 * Settles a picture's matrix and range independently, each from the stream when its value is not
 * negative, otherwise from the image.
 */
#include "video/colour.h"

namespace lumo {
namespace {

int matrix_of(vpx_color_space_t space) {
  switch (space) {
    case VPX_CS_BT_601:
      return 5;
    case VPX_CS_BT_709:
      return 1;
    case VPX_CS_SMPTE_170:
      return 6;
    case VPX_CS_SMPTE_240:
      return 7;
    case VPX_CS_BT_2020:
      return 9;
    case VPX_CS_SRGB:
      return 0;
    default:
      // Negative because 0 is a real code; picture_colour then keeps the default, 2.
      return -1;  // unknown or reserved
  }
}

}  // namespace

PictureColour picture_colour(const StreamColour& stream,
                             const vpx_image_t& image) {
  PictureColour out;
  const int own = matrix_of(image.cs);
  if (stream.matrix >= 0) {
    out.matrix = stream.matrix;
  } else if (own >= 0) {
    out.matrix = own;
  }
  if (stream.full_range >= 0) {
    // Only 1 means full range; 0 or 2 gives false.
    out.full_range = stream.full_range == 1;
  } else {
    out.full_range = image.range == VPX_CR_FULL_RANGE;
  }
  return out;
}

}  // namespace lumo
