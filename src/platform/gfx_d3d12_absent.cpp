// Direct3D 12 exists only on Windows: elsewhere its backend is never
// mounted.
#include "platform/gfx.h"

namespace lumo::gfx {

struct D3D12Backend {};

D3D12Backend* d3d12_open(IUnityInterfaces*, EventIds) { return nullptr; }

void d3d12_close(D3D12Backend*) {}

void d3d12_upload(D3D12Backend&, PlaneUpload* planes, int count) {
  for (int i = 0; i < count; ++i) planes[i].done = false;
}

}  // namespace lumo::gfx
