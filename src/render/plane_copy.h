// A plane of the newest picture copied into memory of the caller's: the
// engine's own texture upload, on graphics APIs the library does not drive.
#ifndef LUMO_RENDER_PLANE_COPY_H
#define LUMO_RENDER_PLANE_COPY_H

namespace lumo {

struct Context;

// lumo_player_copy_plane: answers the picture's frame number, -1 when there
// is none, or a result code.
int copy_plane(Context& context, int player, int plane, void* dst, int pitch,
               int dst_size);
// What copy_plane would answer for plane 0, copying nothing.
int picture_frame(Context& context, int player);

}  // namespace lumo

#endif
