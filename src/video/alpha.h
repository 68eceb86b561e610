// The alpha stream: a second decoder of the track's codec, fed each block's
// alpha frame next to its colour frame, and the alpha plane it gives.
#ifndef LUMO_VIDEO_ALPHA_H
#define LUMO_VIDEO_ALPHA_H

#include <cstdint>
#include <vector>

#include "video/decode_session.h"

namespace lumo {

// The packet is a keyframe of the track's codec, by its own header.
bool is_keyframe(const Stream& stream, const std::vector<uint8_t>& packet);

bool reset_alpha_decoder(const Stream& stream, DecodeSession& session);
// The alpha picture of the pending packet; null when there is none to show
// (the picture is then opaque).
const vpx_image_t* decode_alpha(DecodeSession& session, const Stream& stream);
// Room for the alpha plane of a picture of `colour`'s size.
bool reserve_alpha(Picture& picture, const vpx_image_t& colour);
// The alpha plane from the image the alpha decoder gave: opaque where there
// is none, or where it does not match the colour picture.
void copy_alpha(Picture& picture, const vpx_image_t* alpha);

}  // namespace lumo

#endif
