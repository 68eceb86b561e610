// Player getters. Each answers a fixed value for a bad handle.
#include "api/call.h"

using namespace lumo;

namespace {

// Plane 3, the alpha plane, exists while alpha is on.
int plane_size(const Player& p, int luma, int plane) {
  // The cast folds the negative check into the others: plane -1 becomes 4294967295, matches none
  // of the tests below and gets size 0.
  const unsigned int index = static_cast<unsigned int>(plane);
  if (index == 0) return luma;
  if (index <= 2) return chroma_size(luma);
  // Alpha has the full luma size, not the chroma size. With alpha off, plane 3 answers 0 just like
  // a plane that does not exist.
  if (index == 3 && p.alpha_enabled) return luma;
  return 0;
}

}  // namespace

extern "C" {

LUMO_API bool lumo_player_is_open(int player) {
  // with_player has already turned away a handle without a player, so reaching the operation is
  // the whole answer.
  return with_player(player, false, [](const Player&) { return true; });
}

LUMO_API bool lumo_player_is_prepare(int player) {
  return with_player(player, false, [](const Player& p) { return p.prepared; });
}

LUMO_API int lumo_player_state(int player) {
  // States and the error share one int, so a caller has to test for ERR_PLAYER_HANDLE before
  // reading the answer as a state.
  return with_player(player, static_cast<int>(ERR_PLAYER_HANDLE),
                     [](const Player& p) { return p.state; });
}

LUMO_API double lumo_player_get_time(int player) {
  // A bad handle answers -1.0 because 0.0 is an ordinary time, the start of the video.
  return with_player(player, -1.0, [](const Player& p) { return p.time; });
}

LUMO_API double lumo_player_get_time_length(int player) {
  return with_player(player, 0.0, [](const Player& p) { return p.duration; });
}

LUMO_API double lumo_player_get_normalize_time(int player) {
  return with_player(player, -1.0, [](const Player& p) {
    // The test avoids dividing by zero while no length is known, and answers the same -1.0 as a
    // bad handle. At 5 seconds of 20 the result is 0.25.
    return p.duration > 0 ? p.time / p.duration : -1.0;
  });
}

LUMO_API double lumo_player_get_frame_per_second(int player) {
  return with_player(player, 0.0,
                     [](const Player& p) { return p.stream.frame_rate; });
}

LUMO_API int lumo_player_get_width(int player) {
  return with_player(player, 0,
                     [](const Player& p) { return p.picture.width; });
}

LUMO_API int lumo_player_get_height(int player) {
  return with_player(player, 0,
                     [](const Player& p) { return p.picture.height; });
}

LUMO_API int lumo_player_get_buffer_width(int player, int plane) {
  return with_player(player, 0, [plane](const Player& p) {
    // The same helper serves width and height, since a plane is scaled alike in both directions;
    // only the luma size passed in differs.
    return plane_size(p, p.picture.width, plane);
  });
}

LUMO_API int lumo_player_get_buffer_height(int player, int plane) {
  return with_player(player, 0, [plane](const Player& p) {
    return plane_size(p, p.picture.height, plane);
  });
}

LUMO_API int lumo_player_get_pixel_format(int player) {
  return with_player(player, 0, [](const Player&) {
    // The format is fixed for every open player, also when alpha adds a fourth plane; that plane
    // shows only in the buffer sizes.
    return static_cast<int>(PIXEL_FORMAT_I420);
  });
}

// The player keeps no I/O buffer queue; the counter exists for callers that
// poll it, and answers 0 for an open player.
LUMO_API int lumo_player_debug_get_io_buffer_in_count(int player) {
  return with_player(player, static_cast<int>(ERR_PLAYER_HANDLE),
                     [](const Player&) { return 0; });
}

LUMO_API int lumo_player_debug_get_io_buffer_out_count(int player) {
  // Forwarding keeps both counters alike: 0 for an open player and ERR_PLAYER_HANDLE for a bad
  // handle.
  return lumo_player_debug_get_io_buffer_in_count(player);
}

}  // extern "C"
