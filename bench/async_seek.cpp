// Seeks as the engine's two threads see them: the script thread's cost of
// one lumo_player_time call, the time from that call until the render event
// has uploaded the new picture, and the longest render event while the seeks
// run (a render thread issues one every 2 ms throughout), against the same
// render thread with no seek at all.
//
//   lumo_bench_async_seek FILE [--async 0|1] [--ahead N] [--threads N]
//                         [--seeks N] [--interval SECONDS]
//
// The player has fast seeking on, decode-ahead N (default 3) and libvpx
// threads N (default 4); --async 1 switches asynchronous seeks on. Seeks go
// to 10 %, 50 %, 90 %, 30 % and 70 % of the clip in turn. --interval: the
// clip's keyframe interval; the program then also decodes one interval in
// the call (no decode-ahead, the same threads) as the peer of the time to
// the picture.
//
// Prints "seeks N call_median_us A call_max_us B picture_median_ms C
// picture_max_ms D event_median_us E event_max_us F idle_event_max_us G
// copy_median_us H copy_max_us I interval_ms J".
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "lumo.h"
#include "standin_engine.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Options {
  const char* file = nullptr;
  bool async = false;
  int ahead = 3;
  int threads = 4;
  int seeks = 10;
  double interval = 0;
};

bool parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const bool has_value = i + 1 < argc;
    const char* a = argv[i];
    if (std::strcmp(a, "--async") == 0 && has_value) {
      o.async = std::atoi(argv[++i]) != 0;
    } else if (std::strcmp(a, "--ahead") == 0 && has_value) {
      o.ahead = std::atoi(argv[++i]);
    } else if (std::strcmp(a, "--threads") == 0 && has_value) {
      o.threads = std::atoi(argv[++i]);
    } else if (std::strcmp(a, "--seeks") == 0 && has_value) {
      o.seeks = std::atoi(argv[++i]);
    } else if (std::strcmp(a, "--interval") == 0 && has_value) {
      o.interval = std::atof(argv[++i]);
    } else if (!o.file) {
      o.file = a;
    } else {
      return false;
    }
  }
  return o.file != nullptr;
}

double us_since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start)
      .count();
}

double median(std::vector<double> v) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

double largest(const std::vector<double>& v) {
  return v.empty() ? 0 : *std::max_element(v.begin(), v.end());
}

// The render thread: one event every 2 ms, each timed, sorted by whether
// seeks were running; and next to each, a plain copy of as many bytes, the
// peer that shows what the machine's load alone costs.
class RenderThread {
 public:
  RenderThread(int renderer, size_t bytes)
      : renderer_(renderer), from_(bytes, 1), to_(bytes, 0) {
    thread_ = std::thread([this] { run(); });
  }
  ~RenderThread() {
    running_ = false;
    thread_.join();
  }
  void set_seeking(bool on) { seeking_ = on; }
  std::vector<double> events(bool seeking) {
    std::lock_guard<std::mutex> guard(lock_);
    return seeking ? seeking_us_ : idle_us_;
  }
  std::vector<double> copies() {
    std::lock_guard<std::mutex> guard(lock_);
    return copy_us_;
  }

 private:
  void run() {
    LumoRenderEventFunc event = GetRenderEventFunc();
    auto next = Clock::now();
    while (running_.load()) {
      const bool seeking = seeking_.load();
      const auto start = Clock::now();
      event(RENDER_EVENT_BASE + renderer_);
      const double us = us_since(start);
      const auto copy_start = Clock::now();
      std::memcpy(to_.data(), from_.data(), from_.size());
      const double copy_us = us_since(copy_start);
      {
        std::lock_guard<std::mutex> guard(lock_);
        (seeking ? seeking_us_ : idle_us_).push_back(us);
        if (seeking) copy_us_.push_back(copy_us);
      }
      next += std::chrono::milliseconds(2);
      std::this_thread::sleep_until(next);
    }
  }

  int renderer_;
  std::atomic<bool> running_{true};
  std::atomic<bool> seeking_{false};
  std::mutex lock_;
  std::vector<uint8_t> from_, to_;
  std::vector<double> idle_us_, seeking_us_, copy_us_;
  std::thread thread_;
};

// One keyframe interval decoded in the call, from a fresh player.
double interval_ms(const Options& o, int source) {
  const int p = lumo_player_open_advanced(source, 1, false, false, 0);
  if (p < 0 || lumo_player_set_decode_threads(p, o.threads) != OK) return 0;
  lumo_player_time(p, 0.0);
  const auto start = Clock::now();
  lumo_player_time(p, o.interval - 0.01);
  const double ms = us_since(start) / 1000;
  lumo_player_close(p);
  return ms;
}

int run(const Options& o) {
  lumo_bench::Engine engine;
  if (lumo_open(1, 2, 1) != OK) return 1;
  const int source = lumo_source_open_from_uri(o.file, 0, 0, 0);
  const int player =
      source >= 0 ? lumo_player_open_advanced(source, 1, false, false, 0) : -1;
  if (player < 0 || lumo_player_set_fast_seek(player, true) != OK ||
      lumo_player_set_decode_threads(player, o.threads) != OK ||
      lumo_player_set_decode_ahead(player, o.ahead) != OK ||
      lumo_player_set_async_seek(player, o.async) != OK) {
    std::fprintf(stderr, "cannot set up a player on %s\n", o.file);
    return 1;
  }
  const double length = lumo_player_get_time_length(player);
  const int renderer = lumo_renderer_open_advanced(player, 0, BACKEND_D3D11, 0);
  lumo_player_time(player, 0.0);
  while (lumo_player_is_seeking(player))
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  lumo_bench::Texture textures[3];
  for (int i = 0; i < 3; ++i) {
    const int w = lumo_player_get_buffer_width(player, i);
    const int h = lumo_player_get_buffer_height(player, i);
    textures[i] = lumo_bench::make_texture(uint32_t(w), uint32_t(h));
    LumoRendererUnity_SetUnityTexture(renderer, i, &textures[i], w, h);
  }
  if (renderer < 0 || !(length > 0)) {
    std::fprintf(stderr, "no renderer or no length for %s\n", o.file);
    return 1;
  }
  const double peer = o.interval > 0 ? interval_ms(o, source) : 0;
  std::vector<double> calls, pictures;
  size_t bytes = 0;
  for (const lumo_bench::Texture& t : textures) bytes += t.texels.size();
  {
    RenderThread render(renderer, bytes);
    // Idle first: the same events with nothing else going on.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    render.set_seeking(true);
    const double targets[] = {0.1, 0.5, 0.9, 0.3, 0.7};
    for (int i = 0; i < o.seeks; ++i) {
      const auto start = Clock::now();
      lumo_player_time(player, targets[i % 5] * length);
      calls.push_back(us_since(start));
      // Until the new picture is in the player and uploaded.
      while (lumo_player_is_seeking(player) ||
             lumo_renderer_get_uploaded_frame(renderer) !=
                 lumo_renderer_get_frame(renderer)) {
        std::this_thread::sleep_for(std::chrono::microseconds(250));
      }
      pictures.push_back(us_since(start) / 1000);
    }
    render.set_seeking(false);
    const std::vector<double> seeking = render.events(true);
    const std::vector<double> idle = render.events(false);
    const std::vector<double> copies = render.copies();
    std::printf(
        "seeks %zu call_median_us %.2f call_max_us %.2f picture_median_ms "
        "%.2f picture_max_ms %.2f event_median_us %.2f event_max_us %.2f "
        "idle_event_max_us %.2f copy_median_us %.2f copy_max_us %.2f "
        "interval_ms %.2f\n",
        calls.size(), median(calls), largest(calls), median(pictures),
        largest(pictures), median(seeking), largest(seeking), largest(idle),
        median(copies), largest(copies), peer);
  }
  lumo_close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: %s FILE.webm [--async 0|1] [--ahead N] [--threads N] "
                 "[--seeks N] [--interval SECONDS]\n",
                 argv[0]);
    return 2;
  }
  return run(o);
}
