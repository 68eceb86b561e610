/*
 * Plays one stream from loading the plug-in to unloading it and passes each new picture to the
 * sinks. open_all opens the library, source, player and renderer in turn; the player takes the
 * source's handle and the renderer the player's. run_session then repeats a tick: due seeks,
 * texture sizes, render, read back, end checks, lumo_update. Failures travel out as a
 * SessionResult, and Handles closes whatever was opened on each way out.
 */
#include "session.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "host/fake_engine.h"
#include "lumo.h"
#include "result_names.h"

namespace lumo_play {
namespace {

// A failed call of the library, named by its result code.
SessionResult refused(const std::string& call, int code) {
  SessionResult r;
  r.exit_code = kExitLibrary;
  r.message = call + " failed: " + describe_result(code);
  return r;
}

// Three one-byte-per-texel textures bound at the player's buffer sizes.
class Planes {
 public:
  Planes(lumo_host::FakeEngine& engine, int renderer)
      : engine_(engine), renderer_(renderer) {
    // The textures start empty; follow() gives them their size and binds them before the first
    // render.
    for (auto& t : textures_) t = engine_.create_texture(0, 0);
  }

  // Rebinds every plane whose size the player now gives differently.
  void follow(int player) {
    for (int plane = 0; plane < 3; ++plane) {
      int w = lumo_player_get_buffer_width(player, plane);
      int h = lumo_player_get_buffer_height(player, plane);
      lumo_host::Texture* t = textures_[plane];
      // Until the first pass is complete bound_ is false, so all three planes are bound once
      // whatever their size. Later calls touch only planes whose size changed.
      if (bound_ && t->width == w && t->height == h) continue;
      engine_.resize_texture(t, w, h);
      LumoRendererUnity_SetUnityTexture(renderer_, plane, t, w, h);
    }
    bound_ = true;
  }

  // Has to run after the render event, as it copies what the upload left in the textures. The
  // picture takes its size from plane 0, the full-size luma plane.
  void read(Picture& picture) const {
    for (int plane = 0; plane < 3; ++plane) {
      picture.planes[plane] = engine_.texels(textures_[plane]);
    }
    picture.width = textures_[0]->width;
    picture.height = textures_[0]->height;
  }

 private:
  lumo_host::FakeEngine& engine_;
  int renderer_;
  bool bound_ = false;
  lumo_host::Texture* textures_[3] = {};
};

class Progress {
 public:
  // Descriptor 2 is stderr; when it is redirected, nothing is drawn and no carriage returns end up
  // in a log.
  explicit Progress(double total) : total_(total), on_(isatty(2) == 1) {}
  ~Progress() { done(); }
  void show(double clock, long pictures) {
    clock_ = clock;
    pictures_ = pictures;
    // Draws on every eighth call only, to keep terminal output from slowing the loop.
    if (on_ && ++calls_ % 8 == 0) draw();
  }
  // The final state, then the line is left behind.
  void done() {
    // Runs twice after a normal run, once from run_session and once from the destructor, and
    // finished_ stops the second. On an early return the destructor alone ends the line. With no
    // call to show() there is no line to end.
    if (!on_ || calls_ == 0 || finished_) return;
    finished_ = true;
    draw();
    std::fputs("\n", stderr);
  }

 private:
  void draw() const {
    const int width = 30;
    if (total_ > 0) {
      // The cap at 1.0 keeps filled at 30 or less once the clock passes the total; beyond that,
      // width - filled would be negative and turn into a huge string length. 2.5 of 10 seconds
      // gives 7.5, rounded to 8 marks.
      int filled = int(std::lround(std::min(1.0, clock_ / total_) * width));
      std::string bar = "[" + std::string(filled, '#') +
                        std::string(width - filled, '.') + "]";
      std::fprintf(stderr, "\r%s %7.2f / %.2f s  %ld pictures ", bar.c_str(),
                   clock_, total_, pictures_);
    } else {
      std::fprintf(stderr, "\r%7.2f s  %ld pictures ", clock_, pictures_);
    }
    std::fflush(stderr);
  }

  double total_;
  bool on_;
  long calls_ = 0;
  double clock_ = 0;
  long pictures_ = 0;
  bool finished_ = false;
};

// The handles of one run, closed in the engine's order whatever happens.
struct Handles {
  lumo_host::FakeEngine& engine;
  int source = -1, player = -1, renderer = -1;
  explicit Handles(lumo_host::FakeEngine& e) : engine(e) {
    UnityPluginLoad(engine.interfaces());
  }
  // Closes in reverse order of opening, so the renderer goes before the player it was opened on,
  // and the player before its source. A handle still at -1 was not opened and is skipped.
  ~Handles() {
    if (renderer >= 0) lumo_renderer_close(renderer);
    if (player >= 0) lumo_player_close(player);
    if (source >= 0) lumo_source_close(source);
    lumo_close();
    UnityPluginUnload();
  }
};

SessionResult open_all(Handles& h, const Options& options,
                       const std::string& uri) {
  int r = lumo_open(1, 1, 1);
  if (r != OK) return refused("lumo_open", r);
  h.source = lumo_source_open_from_uri(uri.c_str(), 0, 0, 0);
  if (h.source < 0) {
    // A negative handle is itself the result code. It is saved for the message before the field
    // goes back to -1, the mark for "not open".
    int code = h.source;
    h.source = -1;
    return refused("opening source '" + uri + "'", code);
  }
  h.player = lumo_player_open_advanced(h.source, BACKEND_SOFTWARE, true,
                                       options.loop, options.start);
  if (h.player < 0) {
    int code = h.player;
    h.player = -1;
    return refused("opening a player on '" + uri + "'", code);
  }
  h.renderer = lumo_renderer_open_advanced(h.player, 0, BACKEND_D3D11, 0);
  if (h.renderer < 0) {
    int code = h.renderer;
    h.renderer = -1;
    return refused("opening a renderer", code);
  }
  return {};
}

// Stops at the first sink that fails, so the sinks after it do not get this picture; the caller
// then ends the run.
bool hand_out(const std::vector<PictureSink*>& sinks, const Picture& p) {
  for (PictureSink* sink : sinks) {
    if (!sink->take(p)) return false;
  }
  return true;
}

}  // namespace

SessionResult run_session(const Options& options, const std::string& uri,
                          const std::vector<PictureSink*>& sinks) {
  lumo_host::EngineOptions engine_options;
  engine_options.record_uploads = false;  // the textures are read instead
  lumo_host::FakeEngine engine(engine_options);
  // Declared after the engine and before planes and progress, so on return the progress line ends
  // first, then the handles close while the engine still exists.
  Handles h(engine);
  SessionResult result = open_all(h, options, uri);
  if (result.exit_code != kExitOk) return result;

  const LumoRenderEventFunc render = GetRenderEventFunc();
  const double dt = 1.0 / options.fps;
  const double length = lumo_player_get_time_length(h.player);
  Planes planes(engine, h.renderer);
  Progress progress(options.duration >= 0 ? options.duration : length);
  std::vector<bool> seek_done(options.seeks.size(), false);
  int last_uploaded = -1;
  // Starts at 0, so a stream without a length that shows nothing at all is given up after one
  // second of play time.
  double last_new_picture = 0;
  // Counting ticks keeps the play time free of summed rounding errors.
  for (long tick = 0;; ++tick) {
    const double played = double(tick) * dt;
    for (size_t i = 0; i < options.seeks.size(); ++i) {
      // The 1e-9 absorbs rounding in tick * dt, which could otherwise make a seek one tick late. A
      // seek due at 0 is carried out before the first render.
      if (seek_done[i] || played + 1e-9 < options.seeks[i].at) continue;
      seek_done[i] = true;
      int r = lumo_player_time(h.player, options.seeks[i].target);
      if (r != OK) return refused("lumo_player_time", r);
      // A seek leaves an ended player paused; this run keeps playing.
      if (lumo_player_state(h.player) == PLAYER_PAUSED) {
        r = lumo_player_play(h.player);
        if (r != OK) return refused("lumo_player_play", r);
      }
    }
    // Sizes are matched before the render event so that the upload finds textures that fit the
    // player's current buffers.
    planes.follow(h.player);
    // The event number carries the renderer handle as an offset from the base.
    render(RENDER_EVENT_BASE + h.renderer);
    int uploaded = lumo_renderer_get_uploaded_frame(h.renderer);
    // A negative number means nothing has been uploaded yet, and an unchanged one means the
    // textures still hold the picture already handed out.
    if (uploaded >= 0 && uploaded != last_uploaded) {
      Picture picture;
      picture.frame = uploaded;
      picture.clock = lumo_player_get_time(h.player);
      picture.frame_rate = lumo_player_get_frame_per_second(h.player);
      planes.read(picture);
      last_uploaded = uploaded;
      last_new_picture = played;
      ++result.pictures;
      if (!hand_out(sinks, picture)) {
        result.exit_code = kExitOutput;
        result.message = "writing the output failed";
        return result;
      }
    }
    progress.show(lumo_player_get_time(h.player), result.pictures);
    // Tested after the render, so the tick that reaches the limit still shows its picture: one
    // second at 60 fps renders ticks 0 to 60, 61 in all.
    if (options.duration >= 0 && played + 1e-9 >= options.duration) break;
    // Ended, or anything else that stopped the clock for good; a seek still
    // to come may start it again.
    const bool seeks_left =
        std::find(seek_done.begin(), seek_done.end(), false) != seek_done.end();
    if (!seeks_left && lumo_player_state(h.player) != PLAYER_PLAYING) break;
    // A stream without a duration never ends by itself.
    if (length <= 0 && played - last_new_picture >= 1.0) break;
    // Time moves on last, so tick 0 renders the opening position, or the target of a seek due at
    // 0, before any play time has passed.
    int r = lumo_update(dt);
    if (r != OK) return refused("lumo_update", r);
  }
  progress.done();
  // Only a run that ended without a refused call or a failed sink gets here, so this code does not
  // hide an earlier error.
  if (result.pictures == 0) {
    result.exit_code = kExitNoPicture;
    result.message =
        "no picture was ever shown (lumo_renderer_get_frame answered " +
        std::to_string(lumo_renderer_get_frame(h.renderer)) +
        "); is the stream I420 (4:2:0, 8 bit)?";
  }
  return result;
}

}  // namespace lumo_play
