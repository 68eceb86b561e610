// The exported calls of renderers, and the planes copied out for the
// engine's own upload.
#include "api/call.h"
#include "render/plane_copy.h"

using namespace lumo;

namespace {

// Opens, closes and queries renderers, takes the engine's textures for their planes, and copies
// picture planes out for callers that upload by themselves. Queries go through with_renderer,
// which finds the record under the context lock and answers a fixed value when the handle names
// none. Opening, closing and plane copies pass the raw handle on with the context, so the
// functions they call do the lookup. The plane calls take a player's handle, not a renderer's, and
// fail with the player's error code.
constexpr int kBadHandle = ERR_RENDERER_HANDLE;

}  // namespace

extern "C" {

LUMO_API int lumo_renderer_open_advanced(int player, int64_t user_data,
                                         int backend, int user_option) {
  return with_context(static_cast<int>(ERR_NOT_OPEN), [&](Context& c) {
    return open_renderer(c, player, user_data, backend, user_option);
  });
}

LUMO_API int lumo_renderer_close(int renderer) {
  return with_context(kBadHandle, [renderer](Context& c) {
    return close_renderer(c, renderer);
  });
}

LUMO_API bool lumo_renderer_is_open(int renderer) {
  return with_renderer(renderer, false,
                       [](Context&, const Renderer&) { return true; });
}

LUMO_API int lumo_renderer_get_frame(int renderer) {
  return with_renderer(renderer, kBadHandle, [](Context& c, const Renderer& r) {
    // The context goes along because renderer_frame needs more than the renderer record, unlike
    // uploaded_frame, which works from the record alone.
    return renderer_frame(c, r);
  });
}

LUMO_API int lumo_renderer_get_uploaded_frame(int renderer) {
  return with_renderer(renderer, kBadHandle,
                       [](Context&, Renderer& r) { return uploaded_frame(r); });
}

LUMO_API bool lumo_renderer_backend_is_mounted(int backend) {
  return with_context(
      false, [backend](Context&) { return renderer_backend_mounted(backend); });
}

LUMO_API void LumoRendererUnity_SetUnityTexture(int renderer, int plane,
                                                void* texture, int width,
                                                int height) {
  with_context_void([&](Context& c) {
    std::shared_ptr<Renderer> r = lookup(c.renderers, renderer);
    // The call returns nothing, so a handle that names no renderer is skipped silently and the
    // caller cannot learn that the texture was not bound.
    if (r) bind_texture(*r, plane, texture, width, height);
  });
}

LUMO_API int lumo_player_copy_plane(int player, int plane, void* dst,
                                    int dst_row_pitch, int dst_size) {
  return with_context(static_cast<int>(ERR_PLAYER_HANDLE), [&](Context& c) {
    // Pitch and size are passed on unchecked, so copy_plane is where they have to be held against
    // the plane's real dimensions before anything is written to dst.
    return copy_plane(c, player, plane, dst, dst_row_pitch, dst_size);
  });
}

LUMO_API int lumo_player_get_picture_frame(int player) {
  return with_context(static_cast<int>(ERR_PLAYER_HANDLE),
                      [&](Context& c) { return picture_frame(c, player); });
}

}  // extern "C"
