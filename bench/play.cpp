// Plays one WebM file from start to end through the exported interface, the
// way an engine would: a player opened with autoplay, then one update tick
// per frame interval until the player has ended. Decoding is all there is;
// nothing is uploaded, so the figure compares with a decoder that shows
// nothing (vpxdec --noblit, ffmpeg -f null).
//
//   lumo_bench_play FILE [--loops N] [--threads N] [--alpha] [--convert]
//                        [--ahead N] [--upload]      prints "frames N"
//
// --loops N: the player loops, and playback stops after N passes, so that the
// restarts at the end of the stream are part of the run.
// --threads N: libvpx threads for the player's decoder.
// --alpha, --convert: the player decodes the alpha stream too, or converts
// other sample formats, from the first picture on.
// --ahead N: decode-ahead N (the workers decode; the pictures are frame
// buffers). --upload: a render event after every tick uploads the picture
// into three textures of the stand-in device, as a game's frame would.
// Preloaded with the allocation counter, it also counts the allocations made
// from the first second of playback to the end.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "alloc_counter.h"
#include "lumo.h"
#include "standin_engine.h"

namespace {

struct Playback {
  int player = -1;
  int renderer = -1;
  lumo_bench::Texture textures[4];
};

// The renderer is only there to read the player's frame number.
struct Settings {
  int threads = 1;
  bool alpha = false;
  bool convert = false;
  int ahead = 0;
  bool upload = false;
};

void bind_textures(Playback& p, bool alpha) {
  for (int i = 0; i < (alpha ? 4 : 3); ++i) {
    const int w = lumo_player_get_buffer_width(p.player, i);
    const int h = lumo_player_get_buffer_height(p.player, i);
    p.textures[i] = lumo_bench::make_texture(uint32_t(w), uint32_t(h));
    LumoRendererUnity_SetUnityTexture(p.renderer, i, &p.textures[i], w, h);
  }
}

bool open_playback(const char* path, bool loop, const Settings& settings,
                   Playback& p) {
  if (lumo_open(1, 1, 1) != OK) return false;
  int source = lumo_source_open_from_uri(path, 0, 0, 0);
  if (source < 0) {
    std::fprintf(stderr, "cannot open %s (%d)\n", path, source);
    return false;
  }
  // Set up before the first picture, then played as an autoplay open would.
  p.player =
      lumo_player_open_advanced(source, BACKEND_SOFTWARE, false, loop, 0.0);
  if (p.player < 0) {
    std::fprintf(stderr, "no player for %s (%d)\n", path, p.player);
    return false;
  }
  if (lumo_player_set_decode_threads(p.player, settings.threads) != OK ||
      (settings.alpha && lumo_player_set_alpha(p.player, true) != OK) ||
      (settings.convert && lumo_player_set_convert(p.player, true) != OK) ||
      lumo_player_set_decode_ahead(p.player, settings.ahead) != OK) {
    std::fprintf(stderr, "a setting was refused for %s\n", path);
    return false;
  }
  lumo_player_play(p.player);
  lumo_update(0);
  p.renderer = lumo_renderer_open_advanced(p.player, 0, BACKEND_D3D11, 0);
  if (p.renderer < 0) return false;
  if (settings.upload) bind_textures(p, settings.alpha);
  return true;
}

// Pictures decoded between two looks at the frame number, which restarts
// from 0 when a looping player goes back to the start.
long new_frames(int before, int now) {
  if (now >= before) return now - before;
  return now + 1;
}

int run(const char* path, int loops, const Settings& settings) {
  lumo_bench::Engine engine;
  lumo_bench::AllocWindow window;
  Playback p;
  if (!open_playback(path, loops > 0, settings, p)) return 1;
  double fps = lumo_player_get_frame_per_second(p.player);
  const double dt = fps > 0 ? 1.0 / fps : 0.04;
  const double length = lumo_player_get_time_length(p.player);
  const double play_for = length * (loops > 0 ? loops : 1);
  const long max_ticks = static_cast<long>(std::ceil(play_for / dt)) + 1000;
  long frames = 0, first_counted = -1;
  const LumoRenderEventFunc event = GetRenderEventFunc();
  int frame = lumo_renderer_get_frame(p.renderer);
  frames += frame + 1;
  double played = 0;
  for (long tick = 0; tick < max_ticks; ++tick) {
    if (lumo_player_state(p.player) != PLAYER_PLAYING) break;
    if (loops > 0 && played + dt > play_for) break;
    if (first_counted < 0 && played >= 1.0) {
      first_counted = frames;
      window.begin();
    }
    lumo_update(dt);
    if (settings.upload) event(RENDER_EVENT_BASE + p.renderer);
    played += dt;
    const int now = lumo_renderer_get_frame(p.renderer);
    frames += new_frames(frame, now);
    frame = now;
  }
  window.end();
  const int state = lumo_player_state(p.player);
  if (settings.upload && lumo_renderer_get_uploaded_frame(p.renderer) !=
                             lumo_renderer_get_frame(p.renderer)) {
    std::fprintf(stderr, "the last picture was not uploaded\n");
    return 1;
  }
  std::printf("frames %ld\n", frames);
  if (window.present()) {
    window.report(stdout, first_counted < 0 ? 0 : frames - first_counted);
  }
  lumo_close();
  const int expected = loops > 0 ? PLAYER_PLAYING : PLAYER_ENDED;
  if (state != expected || frames <= 0) {
    std::fprintf(stderr, "playback stopped in state %d after %ld frames\n",
                 state, frames);
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  int loops = 0;
  Settings settings;
  bool ok = argc >= 2;
  for (int i = 2; ok && i < argc; i += 1) {
    if (std::strcmp(argv[i], "--alpha") == 0) {
      settings.alpha = true;
    } else if (std::strcmp(argv[i], "--convert") == 0) {
      settings.convert = true;
    } else if (std::strcmp(argv[i], "--upload") == 0) {
      settings.upload = true;
    } else if (i + 1 >= argc) {
      ok = false;
    } else if (std::strcmp(argv[i], "--loops") == 0) {
      loops = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--threads") == 0) {
      settings.threads = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--ahead") == 0) {
      settings.ahead = std::atoi(argv[++i]);
    } else {
      ok = false;
    }
  }
  if (!ok || loops < 0) {
    std::fprintf(stderr,
                 "usage: %s FILE.webm [--loops N] [--threads N] [--alpha] "
                 "[--convert] [--ahead N] [--upload]\n",
                 argv[0]);
    return 2;
  }
  return run(argv[1], loops, settings);
}
