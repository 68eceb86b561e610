#include "video/colour.h"

namespace lumo {
namespace {

// H.273 codes a picture can carry: 0 (identity), 1, 4 to 14. 2 means
// unspecified and 3 is reserved; both leave the choice to the next source.
bool usable_matrix(long long code) {
  return code == 0 || code == 1 || (code >= 4 && code <= 14);
}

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
      return -1;  // unknown or reserved
  }
}

}  // namespace

StreamColour stream_colour(const mkvparser::VideoTrack& track) {
  StreamColour out;
  const mkvparser::Colour* colour = track.GetColour();
  if (!colour) return out;
  if (usable_matrix(colour->matrix_coefficients))
    out.matrix = static_cast<int>(colour->matrix_coefficients);
  // Range 1 is broadcast (studio), 2 full; 0 and 3 say nothing by themselves.
  if (colour->range == 1 || colour->range == 2)
    out.full_range = colour->range == 2 ? 1 : 0;
  return out;
}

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
    out.full_range = stream.full_range == 1;
  } else {
    out.full_range = image.range == VPX_CR_FULL_RANGE;
  }
  return out;
}

}  // namespace lumo
