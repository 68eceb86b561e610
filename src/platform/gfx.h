// The three Direct3D 11 operations the library needs. On Windows they are the
// real ID3D11Device / ID3D11DeviceContext calls; elsewhere they go to a
// host-supplied stand-in (include/lumo_standin_d3d11.h).
#ifndef LUMO_PLATFORM_GFX_H
#define LUMO_PLATFORM_GFX_H

#include <cstdint>

#if defined(_WIN32)
struct ID3D11Device;
struct ID3D11DeviceContext;
#else
#include "lumo_standin_d3d11.h"
#endif

namespace lumo::gfx {

#if defined(_WIN32)
using Device = ID3D11Device;
using DeviceContext = ID3D11DeviceContext;
#else
using Device = lumo_standin_device;
using DeviceContext = lumo_standin_context;
#endif

// A counted reference to the device's immediate context, or null.
DeviceContext* get_immediate_context(Device* device);
void release(DeviceContext* context);
// Copies rows of `width` bytes into the top-left width x height texels.
void update_subresource(DeviceContext* context, void* texture, uint32_t width,
                        uint32_t height, const void* data);

}  // namespace lumo::gfx

#endif
