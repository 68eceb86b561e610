// A minimal engine for the benchmarks: the interface registry the library
// asks for at load, an engine that always renders with Direct3D 11, and a
// stand-in device whose UpdateSubresource copies rows into plain buffers, as
// a driver copies into a mapped texture.
#ifndef LUMO_BENCH_STANDIN_ENGINE_H
#define LUMO_BENCH_STANDIN_ENGINE_H

#include <cstdint>
#include <vector>

namespace lumo_bench {

// A texture of one byte per texel; rows are `width` bytes apart.
struct Texture {
  uint32_t width = 0;
  uint32_t height = 0;
  std::vector<uint8_t> texels;
};

Texture make_texture(uint32_t width, uint32_t height);

// Loads the library into the stand-in engine (UnityPluginLoad) and unloads it
// again on destruction.
struct Engine {
  Engine();
  ~Engine();
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  // UpdateSubresource calls received so far.
  uint64_t uploads() const;
};

}  // namespace lumo_bench

#endif
