/* lumo2: the graphics seam for hosts without Direct3D 11.
 *
 * On Windows the library talks to the engine's real ID3D11Device. Everywhere
 * else, the pointer that the engine's IUnityGraphicsD3D11::GetDevice returns
 * is taken to be a lumo_standin_device, and the library calls exactly these
 * three operations on it: get the immediate context, release it, and
 * UpdateSubresource with a box and a row pitch. A host (a test, lumo-play, a
 * custom engine) fills in the function pointers and receives every upload.
 * Texture pointers are the host's own; the library only passes them back. */
#ifndef LUMO_STANDIN_D3D11_H
#define LUMO_STANDIN_D3D11_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Same layout as D3D11_BOX. */
typedef struct lumo_standin_box {
  uint32_t left, top, front;
  uint32_t right, bottom, back;
} lumo_standin_box;

typedef struct lumo_standin_context lumo_standin_context;
struct lumo_standin_context {
  /* Copy rows of row_pitch bytes from data into the box of texture. */
  void (*update_subresource)(lumo_standin_context* self, void* texture,
                             uint32_t subresource, const lumo_standin_box* box,
                             const void* data, uint32_t row_pitch,
                             uint32_t depth_pitch);
  /* Drops the reference that get_immediate_context handed out. */
  uint32_t (*release)(lumo_standin_context* self);
  void* user;
};

typedef struct lumo_standin_device lumo_standin_device;
struct lumo_standin_device {
  /* Stores a counted reference to the device's immediate context. */
  void (*get_immediate_context)(lumo_standin_device* self,
                                lumo_standin_context** context);
  void* user;
};

#ifdef __cplusplus
}
#endif

#endif /* LUMO_STANDIN_D3D11_H */
