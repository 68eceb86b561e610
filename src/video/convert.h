// Pictures that are not 8-bit I420 (VP9 profiles 1 to 3) made into the same
// tight 8-bit I420 planes.
#ifndef LUMO_VIDEO_CONVERT_H
#define LUMO_VIDEO_CONVERT_H

#include <cstdint>
#include <vector>

#include "vpx/vpx_image.h"

namespace lumo {

struct Picture;

// For the layouts 4:2:0, 4:2:2, 4:4:0 and 4:4:4 at 8, 10 or 12 bits, chroma
// is averaged down to 4:2:0 (an odd last row or column is averaged
// with itself) and deeper samples are rounded to 8 bits. `scratch` holds the
// averaged deep chroma. False, with the picture unchanged, when the image is
// not convertible or memory runs out.
bool convert_picture(Picture& picture, const vpx_image_t& image,
                     std::vector<uint16_t>& scratch);
// The same in two steps, into planes of the caller's: the image is
// convertible and `scratch` has room (false when not, or when memory runs
// out); then the conversion into three tight planes of the image's display
// size (Y, then U and V of its halves), which cannot fail.
bool prepare_conversion(const vpx_image_t& image,
                        std::vector<uint16_t>& scratch);
void convert_into(const vpx_image_t& image, uint8_t* const planes[3],
                  std::vector<uint16_t>& scratch);

}  // namespace lumo

#endif
