// Track-level colours: the Colour element of a video track entry.
#ifndef LUMO_WEBM_TRACK_COLOUR_H
#define LUMO_WEBM_TRACK_COLOUR_H

#include "mkvparser/mkvparser.h"

namespace lumo {

// What the track's Colour element says, where it gives a usable value; -1
// where not. The matrix is an ITU-T H.273 MatrixCoefficients code.
struct StreamColour {
  int matrix = -1;
  int full_range = -1;  // 1 full, 0 studio
};

StreamColour stream_colour(const mkvparser::VideoTrack& track);

}  // namespace lumo

#endif
