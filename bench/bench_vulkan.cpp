// The render thread's cost of one render event on Vulkan (renderer backend
// 6, an engine on lavapipe, no validation layer) against its floor, three
// memcpy of planes of the same sizes, measured alternately in the same run.
// The event's cost is what the engine's render thread pays: staging the
// planes and recording their barriers and copies; the GPU's copy runs later
// and is not timed.
//
//   lumo_bench_vulkan CLIP.webm [--events N] [--repetitions N]
//
// Prints one line per measure: NAME median min max (microseconds, over the
// repetitions' medians), and the engine's device.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "host/vulkan_engine.h"
#include "lumo.h"

namespace {

using Clock = std::chrono::steady_clock;

double micros(Clock::duration d) {
  return std::chrono::duration<double, std::micro>(d).count();
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void print(const char* name, const std::vector<double>& medians) {
  std::printf("%s %.2f %.2f %.2f\n", name, median(medians),
              *std::min_element(medians.begin(), medians.end()),
              *std::max_element(medians.begin(), medians.end()));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: lumo_bench_vulkan CLIP.webm [--events N] "
                 "[--repetitions N]\n");
    return 2;
  }
  int events = 200, repetitions = 5;
  for (int i = 2; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--events") == 0) events = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--repetitions") == 0)
      repetitions = std::atoi(argv[i + 1]);
  }
  events = std::max(events, 10);
  repetitions = std::max(repetitions, 1);
  lumo_host::VulkanOptions options;
  options.validation = false;
  lumo_host::VulkanEngine engine(options);
  if (!engine.error().empty()) {
    std::fprintf(stderr, "lumo_bench_vulkan: %s\n", engine.error().c_str());
    return 1;
  }
  UnityPluginLoad(engine.interfaces());
  if (lumo_open(1, 1, 1) != OK) return 1;
  const int source = lumo_source_open_from_uri(argv[1], 0, 0, 0);
  const int player =
      lumo_player_open_advanced(source, BACKEND_SOFTWARE, true, false, 0.0);
  const int renderer =
      lumo_renderer_open_advanced(player, 0, BACKEND_VULKAN, 0);
  if (source < 0 || player < 0 || renderer < 0) {
    std::fprintf(stderr, "lumo_bench_vulkan: cannot play %s on backend 6\n",
                 argv[1]);
    return 1;
  }
  // The floor: three memcpy into the same planes every time, and (as the
  // staging must write) into one of three sets of planes in turn, memory no
  // frame in flight reads.
  std::vector<uint8_t> from[3], to[3][3];
  for (int i = 0; i < 3; ++i) {
    const int w = lumo_player_get_buffer_width(player, i);
    const int h = lumo_player_get_buffer_height(player, i);
    lumo_host::VulkanTexture* t =
        engine.create_texture(uint32_t(w), uint32_t(h), 0);
    LumoRendererUnity_SetUnityTexture(renderer, i, t->native(), w, h);
    from[i].assign(size_t(w) * size_t(h), uint8_t(i + 1));
    for (auto& set : to) set[i].assign(from[i].size(), 0);
  }
  LumoRenderEventFunc event = GetRenderEventFunc();
  // lavapipe's copies run on the same processors and would compete with the
  // event for memory: each event is timed with the device idle, as on a GPU,
  // where they run elsewhere.
  auto frame = [&] {
    engine.finish();
    engine.begin_frame();
    const Clock::time_point start = Clock::now();
    engine.render_event(event, RENDER_EVENT_BASE + renderer);
    const Clock::duration took = Clock::now() - start;
    engine.end_frame();
    return micros(took);
  };
  auto copies = [&](int set) {
    std::vector<uint8_t>* into = to[set];
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < 3; ++i)
      std::memcpy(into[i].data(), from[i].data(), from[i].size());
    return micros(Clock::now() - start);
  };
  // The staging memory grows to what the frames in flight hold first.
  for (int i = 0; i < 10; ++i) frame();
  if (lumo_renderer_get_uploaded_frame(renderer) != 0) {
    std::fprintf(stderr,
                 "lumo_bench_vulkan: the render event uploaded "
                 "nothing\n");
    return 1;
  }
  std::vector<double> event_medians, copy_medians, turn_medians;
  for (int r = 0; r < repetitions; ++r) {
    std::vector<double> e, c, t;
    for (int i = 0; i < events; ++i) {
      e.push_back(frame());
      c.push_back(copies(0));
      t.push_back(copies(i % 3));
    }
    event_medians.push_back(median(e));
    copy_medians.push_back(median(c));
    turn_medians.push_back(median(t));
  }
  engine.finish();
  std::printf("device %s\n", engine.device_name().c_str());
  print("vulkan_event", event_medians);
  print("memcpy3", copy_medians);
  print("memcpy3_in_turn", turn_medians);
  std::printf("waits %d\n", engine.plugin_calls().waits);
  lumo_close();
  UnityPluginUnload();
  return 0;
}
