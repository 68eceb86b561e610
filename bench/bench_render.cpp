// One render event (three UpdateSubresource calls from the player's planes)
// and the three lumo_player_copy_plane calls of the engine's own upload,
// against their floor: three memcpy of planes of the same sizes.
#include <cstring>
#include <vector>

#include "bench_common.h"
#include "lumo.h"
#include "standin_engine.h"

namespace lumo_bench {
namespace {

// Measures the upload of one picture in three ways: the render event, lumo_player_copy_plane, and
// bare memcpy as the floor. Each benchmark opens its own context and player, takes the plane sizes
// from that player and reports throughput over the same byte count, which makes the three
// comparable. The first two do the work once before timing, to check that a picture really
// arrives.
struct PlaneSizes {
  uint32_t w[3] = {};
  uint32_t h[3] = {};
  size_t bytes(int i) const { return static_cast<size_t>(w[i]) * h[i]; }
  size_t total() const { return bytes(0) + bytes(1) + bytes(2); }
};

// Chroma sizes round up, so odd pictures keep their last column and row: 1919x1079 gives 960x540
// chroma planes.
PlaneSizes sizes_of(int player) {
  PlaneSizes s;
  const uint32_t w = static_cast<uint32_t>(lumo_player_get_width(player));
  const uint32_t h = static_cast<uint32_t>(lumo_player_get_height(player));
  s.w[0] = w;
  s.h[0] = h;
  s.w[1] = s.w[2] = (w + 1) / 2;
  s.h[1] = s.h[2] = (h + 1) / 2;
  return s;
}

void render_event(benchmark::State& state, const std::string& clip) {
  int source = open_context_and_source(clip, 1, 1);
  int player =
      lumo_player_open_advanced(source, BACKEND_SOFTWARE, true, false, 0.0);
  int renderer = lumo_renderer_open_advanced(player, 0, BACKEND_D3D11, 0);
  const PlaneSizes s = sizes_of(player);
  // The renderer is handed the addresses of these elements, so the array must stay in place until
  // lumo_close.
  Texture textures[3];
  for (int i = 0; i < 3; ++i) {
    textures[i] = make_texture(s.w[i], s.h[i]);
    LumoRendererUnity_SetUnityTexture(renderer, i, &textures[i],
                                      static_cast<int>(s.w[i]),
                                      static_cast<int>(s.h[i]));
  }
  LumoRenderEventFunc event = GetRenderEventFunc();
  // One untimed event proves the path works: the uploaded frame number must equal the renderer's
  // current one.
  event(RENDER_EVENT_BASE + renderer);
  if (renderer < 0 || lumo_renderer_get_frame(renderer) < 0 ||
      lumo_renderer_get_uploaded_frame(renderer) !=
          lumo_renderer_get_frame(renderer)) {
    // An error set before the loop makes it run zero iterations, and control still reaches
    // lumo_close.
    state.SkipWithError("the render event uploaded no picture");
  }
  for (auto _ : state) {
    // No lumo_update runs in between, so the player's clock is not ticked between events.
    event(RENDER_EVENT_BASE + renderer);
    benchmark::ClobberMemory();
  }
  // For 1920x1080 this counts 2073600 + 2 * 518400 = 3110400 bytes per iteration.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(s.total()));
  lumo_close();
}

// Into tight memory, as an R8 texture's own texels are.
void copy_planes(benchmark::State& state, const std::string& clip) {
  int source = open_context_and_source(clip, 1, 1);
  int player =
      lumo_player_open_advanced(source, BACKEND_SOFTWARE, true, false, 0.0);
  const PlaneSizes s = sizes_of(player);
  std::vector<uint8_t> to[3];
  for (int i = 0; i < 3; ++i) to[i].assign(s.bytes(i), 0);
  auto copy_all = [&] {
    bool ok = true;
    for (int i = 0; i < 3; ++i) {
      // The call stands before "&& ok" so that a failed plane does not short-circuit the copies
      // after it.
      ok = lumo_player_copy_plane(player, i, to[i].data(),
                                  static_cast<int>(s.w[i]),
                                  static_cast<int>(s.bytes(i))) >= 0 &&
           ok;
    }
    return ok;
  };
  if (!copy_all()) state.SkipWithError("copy_plane copied no picture");
  for (auto _ : state) {
    copy_all();
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(s.total()));
  lumo_close();
}

void three_memcpy(benchmark::State& state, const std::string& clip) {
  int source = open_context_and_source(clip, 1, 1);
  int player =
      lumo_player_open_advanced(source, BACKEND_SOFTWARE, false, false, 0.0);
  const PlaneSizes s = sizes_of(player);
  // The player was needed just for its dimensions; the copies below use plain vectors.
  lumo_close();
  std::vector<uint8_t> from[3], to[3];
  for (int i = 0; i < 3; ++i) {
    // Filling both sides writes their memory before timing, which keeps first-touch page faults
    // out of the loop.
    from[i].assign(s.bytes(i), static_cast<uint8_t>(i + 1));
    to[i].assign(s.bytes(i), 0);
  }
  // Zero-sized planes would time empty copies and report a meaningless floor.
  if (s.total() == 0) state.SkipWithError("the clip has no picture size");
  for (auto _ : state) {
    for (int i = 0; i < 3; ++i) {
      std::memcpy(to[i].data(), from[i].data(), s.bytes(i));
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(s.total()));
}

}  // namespace

// The clip path is bound by value, as the functions run later, from RunSpecifiedBenchmarks. A clip
// "a.webm" yields "render/event/a", "render/copy_plane/a" and "render/memcpy3/a".
void register_render_benchmarks(const std::string& clip) {
  const std::string name = clip_name(clip);
  with_spread(benchmark::RegisterBenchmark(("render/event/" + name).c_str(),
                                           render_event, clip))
      ->Unit(benchmark::kMicrosecond);
  with_spread(benchmark::RegisterBenchmark(
                  ("render/copy_plane/" + name).c_str(), copy_planes, clip))
      ->Unit(benchmark::kMicrosecond);
  with_spread(benchmark::RegisterBenchmark(("render/memcpy3/" + name).c_str(),
                                           three_memcpy, clip))
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace lumo_bench
