// The Direct3D 11 calls behind lumo::gfx, made on the engine's own device.
#include <d3d11.h>

#include "platform/gfx.h"

namespace lumo::gfx {

DeviceContext* get_immediate_context(Device* device) {
  if (device == nullptr) return nullptr;
  ID3D11DeviceContext* context = nullptr;
  // This adds a reference to the context, which the caller gives back through release().
  device->GetImmediateContext(&context);
  return context;
}

void release(DeviceContext* context) {
  if (context != nullptr) context->Release();
}

void update_subresource(DeviceContext* context, void* texture, uint32_t width,
                        uint32_t height, const void* data, uint32_t pitch) {
  // Right, bottom and back are exclusive, so a flat box needs back = 1; texels outside it keep
  // their contents.
  const D3D11_BOX box = {0, 0, 0, width, height, 1};
  context->UpdateSubresource(static_cast<ID3D11Resource*>(texture), 0, &box,
                             data, pitch, 0);
}

}  // namespace lumo::gfx
