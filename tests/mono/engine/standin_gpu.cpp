// The native half of the Mono stand-in engine: the engine's interface
// tables, its Direct3D 11 device and the textures, in native memory (the
// host tools' FakeEngine), so that they outlive a scripting domain as the
// engine's own do. The managed stand-in (UnityEngine.dll of the tests)
// reaches them through these calls.
#include <memory>

#include "host/fake_engine.h"

namespace {
std::unique_ptr<lumo_host::FakeEngine> engine;

lumo_host::Texture* texture_of(void* texture) {
  return static_cast<lumo_host::Texture*>(texture);
}
}  // namespace

#define STANDIN_API extern "C" __attribute__((visibility("default")))

// A new engine with that renderer type (replacing the last one, which the
// plug-in must have let go of); answers the IUnityInterfaces for
// UnityPluginLoad.
STANDIN_API void* standin_gpu_start(int renderer_type) {
  engine.reset();
  lumo_host::EngineOptions options;
  options.renderer_type = renderer_type;
  options.record_bytes = false;
  options.record_uploads = false;
  engine = std::make_unique<lumo_host::FakeEngine>(options);
  return engine->interfaces();
}

STANDIN_API void standin_gpu_stop() { engine.reset(); }

STANDIN_API int standin_gpu_device_event(int type) {
  return engine && engine->send_device_event(type) ? 1 : 0;
}

STANDIN_API int standin_gpu_context_references() {
  return engine ? engine->context_references() : 0;
}

STANDIN_API void* standin_gpu_texture(int width, int height) {
  return engine ? engine->create_texture(width, height) : nullptr;
}

STANDIN_API void standin_gpu_write(void* texture, const uint8_t* data,
                                   int size) {
  if (engine && texture && size > 0)
    engine->write_texels(texture_of(texture), data, size_t(size));
}

STANDIN_API int standin_gpu_read(void* texture, uint8_t* out, int size) {
  if (!engine || !texture || size <= 0) return 0;
  return int(engine->read_texels(texture_of(texture), out, size_t(size)));
}

// UpdateSubresource calls that reached the texture: the plug-in's uploads.
STANDIN_API long long standin_gpu_updates(void* texture) {
  return engine && texture
             ? (long long)engine->update_count(texture_of(texture))
             : 0;
}
