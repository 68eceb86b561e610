// The graphics operations the render room needs, one small interface for
// every engine graphics API. Direct3D 11 is the engine's real device on
// Windows and a host-supplied stand-in elsewhere
// (include/lumo_standin_d3d11.h); OpenGL is whatever GL the engine's process
// already has, looked up at run time so the library itself never links one.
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

// One plane to copy: `height` rows of `width` tight bytes from `data` into
// the top-left width x height texels of `texture`. `done` is the answer.
struct PlaneUpload {
  void* texture = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  const uint8_t* data = nullptr;
  bool done = false;
};

// --- Direct3D 11 -----------------------------------------------------------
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

// --- OpenGL (Core 3.2+ and ES 3.0) -----------------------------------------
struct GlApi;

// The GL entry points of this process, or null when it has no GL. Needs no
// current context; what can only be found with one is looked up again at
// the first upload.
GlApi* gl_load();
void gl_unload(GlApi* api);
// On the thread whose context is current: binds each texture (its GL name
// is the pointer's value), uploads with glTexSubImage2D, sets each `done`
// from the GL error state, and leaves every piece of GL state it touched
// as it found it.
void gl_upload(GlApi& api, PlaneUpload* planes, int count);

// Where the process's GL entry points are found (gl_loader_*.cpp): opens
// the GL libraries already in the process, answers one entry point at a
// time, and lets go of them again.
bool gl_loader_open();
void* gl_loader_lookup(const char* name);
void gl_loader_close();

}  // namespace lumo::gfx

#endif
