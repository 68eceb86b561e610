// Where Direct3D 11 does not exist, the host's stand-in device receives the
// same three calls that the Windows build makes on the real device.
#include "platform/gfx.h"

namespace lumo::gfx {

DeviceContext* get_immediate_context(Device* device) {
  DeviceContext* context = nullptr;
  if (device && device->get_immediate_context)
    device->get_immediate_context(device, &context);
  return context;
}

void release(DeviceContext* context) {
  if (context && context->release) context->release(context);
}

void update_subresource(DeviceContext* context, void* texture, uint32_t width,
                        uint32_t height, const void* data, uint32_t pitch) {
  if (!context->update_subresource) return;
  const lumo_standin_box box{0, 0, 0, width, height, 1};
  context->update_subresource(context, texture, 0, &box, data, pitch, 0);
}

}  // namespace lumo::gfx
