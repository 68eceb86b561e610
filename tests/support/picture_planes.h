// A player's picture read as its tight planes, whichever form it has: the
// tests compare pictures byte for byte with ffmpeg's and with each other.
#ifndef LUMO_TESTS_SUPPORT_PICTURE_PLANES_H
#define LUMO_TESTS_SUPPORT_PICTURE_PLANES_H

#include <cstdint>
#include <vector>

namespace lumo {
struct Picture;
}

namespace lumo_test {

// Plane 0..3 (Y, U, V, A) as tight bytes, whether the picture has tight
// planes or lies in frame buffers; empty without one.
std::vector<uint8_t> tight_plane(const lumo::Picture& picture, int index);

}  // namespace lumo_test

#endif
