// Track-level alpha: the AlphaMode element of a video track entry.
#ifndef LUMO_WEBM_TRACK_ALPHA_H
#define LUMO_WEBM_TRACK_ALPHA_H

#include "mkvparser/mkvparser.h"

namespace lumo {

// True when the track entry's Video element holds AlphaMode 1. Reads the
// entry's bytes through `reader`, within the size mkvparser parsed.
bool track_declares_alpha(mkvparser::IMkvReader& reader,
                          const mkvparser::Track& track);

}  // namespace lumo

#endif
