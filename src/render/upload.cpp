#include "render/upload.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>
#include <new>
#include <type_traits>
#include <vector>

#include "lumo.h"
#include "render/graphics_bridge.h"
#include "render/renderer.h"

namespace lumo {
namespace {

constexpr int kBindings =
    static_cast<int>(std::extent<decltype(Renderer::textures)>::value);

// The first `bytes` bytes the plane would hold as tight rows, from rows
// `pitch` apart: for a binding of another width, which reads the plane as
// rows of its own width.
bool tight_bytes(const PlaneView& plane, size_t bytes,
                 std::vector<uint8_t>& out) {
  try {
    out.resize(bytes);
  } catch (const std::bad_alloc&) {
    return false;
  }
  const size_t w = static_cast<size_t>(plane.width);
  for (size_t done = 0, row = 0; done < bytes; done += w, ++row) {
    std::memcpy(out.data() + done,
                plane.data + row * static_cast<size_t>(plane.pitch),
                std::min(w, bytes - done));
  }
  return true;
}

// What the device is asked to copy for one binding, or nothing (false)
// when the binding or the plane cannot give width x height bytes. The
// binding reads the plane as if it were tight: rows of the binding's width
// one after the other.
bool prepare_plane(const TextureBinding& binding, const PlaneView& plane,
                   gfx::PlaneUpload& out, std::vector<uint8_t>& scratch) {
  const uint64_t size = binding.width >= 1 && binding.height >= 1
                            ? static_cast<uint64_t>(binding.width) *
                                  static_cast<uint64_t>(binding.height)
                            : 0;
  if (!binding.texture || size == 0) return false;
  if (plane.size < size) return false;
  out.texture = binding.texture;
  out.width = static_cast<uint32_t>(binding.width);
  out.height = static_cast<uint32_t>(binding.height);
  out.pitch = out.width;
  out.data = plane.data;
  if (plane.pitch == plane.width) return true;
  // The plane's own rows, where they lie; a binding of another width
  // (a host's mistake) takes the tight bytes made here.
  if (binding.width == plane.width) {
    out.pitch = static_cast<uint32_t>(plane.pitch);
    return true;
  }
  if (!tight_bytes(plane, static_cast<size_t>(size), scratch)) return false;
  out.data = scratch.data();
  return true;
}

void upload_d3d11(gfx::PlaneUpload* planes, int count) {
  gfx::DeviceContext* context = graphics_bridge().immediate_context;
  for (int i = 0; i < count; ++i) {
    gfx::PlaneUpload& p = planes[i];
    if (!context || !p.texture) continue;
    gfx::update_subresource(context, p.texture, p.width, p.height, p.data,
                            p.pitch);
    p.done = true;
  }
}

// The one device the engine renders with now, under the bridge's guard.
void upload_to_device(int backend, gfx::PlaneUpload* planes, int count) {
  const GraphicsBridge& bridge = graphics_bridge();
  switch (backend) {
    case BACKEND_D3D11:
      upload_d3d11(planes, count);
      break;
    case BACKEND_OPENGL:
      if (bridge.gl) gfx::gl_upload(*bridge.gl, planes, count);
      break;
    case BACKEND_VULKAN:
      if (bridge.vulkan) gfx::vulkan_upload(*bridge.vulkan, planes, count);
      break;
    case BACKEND_D3D12:
      if (bridge.d3d12) gfx::d3d12_upload(*bridge.d3d12, planes, count);
      break;
    default:
      break;
  }
}

bool native_backend(int backend) {
  return backend == BACKEND_D3D11 || backend == BACKEND_OPENGL ||
         backend == BACKEND_VULKAN || backend == BACKEND_D3D12;
}

}  // namespace

void upload_picture(Renderer& renderer, const PictureView& picture) {
  const int backend = renderer.backend;
  if (!native_backend(backend)) return;
  if (picture.frame_number < 0) return;
  TextureBinding bindings[kBindings];
  {
    std::lock_guard<std::mutex> guard(renderer.lock);
    std::copy(std::begin(renderer.textures), std::end(renderer.textures),
              bindings);
  }
  // One device for all planes: a shutdown waits until they are done.
  std::lock_guard<std::mutex> guard(graphics_bridge_mutex());
  if (!engine_renders(backend)) return;
  int count = std::min(picture.plane_count, kBindings);
  // The alpha plane counts only where a texture is bound for it.
  if (count > kAlphaPlane && !bindings[kAlphaPlane].texture)
    count = kAlphaPlane;
  gfx::PlaneUpload planes[kMaxPlanes];
  std::vector<uint8_t> scratch[kMaxPlanes];
  // Every plane is attempted, whatever the others give.
  for (int i = 0; i < count; ++i) {
    prepare_plane(bindings[i], picture.planes[i], planes[i], scratch[i]);
  }
  upload_to_device(backend, planes, count);
  bool all = count > 0;
  for (int i = 0; i < count; ++i) all = all && planes[i].done;
  if (!all) return;
  std::lock_guard<std::mutex> frame(renderer.lock);
  renderer.uploaded_frame = picture.frame_number;
}

}  // namespace lumo
