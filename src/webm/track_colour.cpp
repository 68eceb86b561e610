#include "webm/track_colour.h"

namespace lumo {
namespace {

// H.273 codes a picture can carry: 0 (identity), 1, 4 to 14. 2 means
// unspecified and 3 is reserved; both leave the choice to the next source.
bool usable_matrix(long long code) {
  return code == 0 || code == 1 || (code >= 4 && code <= 14);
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

}  // namespace lumo
