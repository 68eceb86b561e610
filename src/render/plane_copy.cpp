// A plane of the newest picture copied into memory of the caller's: the
// engine's own texture upload, on graphics APIs the library does not drive.
#include "render/plane_copy.h"

#include <cstring>

#include "core/context.h"
#include "lumo.h"
#include "player/player.h"
#include "render/picture.h"

namespace lumo {

int copy_plane(Context& c, int handle, int plane, void* dst, int pitch,
               int dst_size) {
  std::shared_ptr<Player> player = lookup(c.players, handle);
  if (!player) return ERR_PLAYER_HANDLE;
  const PictureView picture = newest_picture(*player);
  const unsigned int index = static_cast<unsigned int>(plane);
  if (!dst || index >= static_cast<unsigned int>(picture.plane_count)) {
    return ERR_PLAYER_BUFFER;
  }
  const PlaneView& from = picture.planes[index];
  const size_t width = from.width > 0 ? static_cast<size_t>(from.width) : 0;
  const size_t height = from.height > 0 ? static_cast<size_t>(from.height) : 0;
  if (picture.frame_number < 0 || width == 0 || height == 0 ||
      from.size < width * height) {
    return -1;
  }
  if (pitch < from.width) return ERR_PLAYER_BUFFER;
  const long long needed =
      static_cast<long long>(pitch) * static_cast<long long>(height - 1) +
      static_cast<long long>(width);
  if (static_cast<long long>(dst_size) < needed) return ERR_PLAYER_BUFFER;
  auto* out = static_cast<uint8_t*>(dst);
  const size_t from_pitch = static_cast<size_t>(from.pitch);
  if (static_cast<size_t>(pitch) == width && from_pitch == width) {
    std::memcpy(out, from.data, width * height);
  } else {
    for (size_t row = 0; row < height; ++row) {
      std::memcpy(out + row * static_cast<size_t>(pitch),
                  from.data + row * from_pitch, width);
    }
  }
  return picture.frame_number;
}

// What copy_plane would answer for plane 0, without copying: a host that
// uploads itself learns whether the picture changed for the price of a call.
int picture_frame(Context& c, int handle) {
  std::shared_ptr<Player> player = lookup(c.players, handle);
  if (!player) return ERR_PLAYER_HANDLE;
  const PictureView picture = newest_picture(*player);
  if (picture.plane_count < 1) return -1;
  const PlaneView& luma = picture.planes[0];
  if (picture.frame_number < 0 || luma.width <= 0 || luma.height <= 0 ||
      luma.size <
          static_cast<size_t>(luma.width) * static_cast<size_t>(luma.height)) {
    return -1;
  }
  return picture.frame_number;
}

}  // namespace lumo
