/*
 * Drives two players opened on one source through the same calls and reports as text where they
 * differ in what a host could see. The options under test go to the subject alone; the reference
 * runs without them. run() makes a step on both sides, waits out an asynchronous seek, uploads
 * both pictures and then compares state, plane hashes and texture contents, an empty string
 * meaning agreement. random_script derives the steps from a seed, so a failing script can be made
 * again. Player internals are read under the context lock.
 */
#include "differential/twins.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <mutex>
#include <random>
#include <sstream>
#include <thread>

#include "core/context.h"
#include "host/md5.h"
#include "lumo.h"
#include "player/player.h"
#include "support/picture_planes.h"

namespace twins {
namespace {

// What a host can see of a player, read under the context lock.
struct View {
  int state = 0;
  double time = 0;
  int frame_number = 0;
  double frame_time = 0;
  int width = 0;
  int height = 0;
  // Planes 0 to 2 hashed as one, empty while there is no picture.
  std::string md5;
  std::string alpha_md5;  // of the alpha plane, empty without one
};

// The fields are taken in one hold of the lock, so they belong to the same moment. A handle that
// isn't found leaves the defaults, so two missing players compare as equal.
View view(int handle) {
  View v;
  lumo::with_context_void([&](lumo::Context& c) {
    std::shared_ptr<lumo::Player> p = lumo::lookup(c.players, handle);
    if (!p) return;
    const lumo::Picture& pic = p->picture;
    v.state = p->state;
    v.time = p->time;
    v.frame_number = pic.frame_number;
    v.frame_time = pic.frame_time;
    v.width = pic.width;
    v.height = pic.height;
    const std::vector<uint8_t> planes[4] = {
        lumo_test::tight_plane(pic, 0), lumo_test::tight_plane(pic, 1),
        lumo_test::tight_plane(pic, 2), lumo_test::tight_plane(pic, 3)};
    if (planes[0].empty() && planes[1].empty() && planes[2].empty()) return;
    lumo_host::Md5 md5;
    for (int i = 0; i < 3; ++i) md5.update(planes[i].data(), planes[i].size());
    v.md5 = md5.hex();
    if (!planes[3].empty())
      v.alpha_md5 = lumo_host::md5_hex(planes[3].data(), planes[3].size());
  });
  return v;
}

// The negated == also reports a NaN on both sides, as a NaN equals nothing.
template <typename T>
void differ(std::ostringstream& out, const char* what, const T& a, const T& b) {
  if (!(a == b)) out << what << " " << a << " vs " << b << "; ";
}

double pick(std::mt19937& rng, double low, double high) {
  return std::uniform_real_distribution<double>(low, high)(rng);
}

// Of ten equally likely kinds, three aim at a picture's time or up to 2 ms beside it, one each at
// 0, the end, up to a second past it and up to a second before 0, and three anywhere. Without
// times, the first three kinds also fall through to anywhere.
double seek_target(std::mt19937& rng, double duration,
                   const std::vector<double>& times) {
  // An unknown duration is replaced by the last picture's time, or by 1 without one.
  const double end =
      duration > 0 ? duration : (times.empty() ? 1 : times.back());
  const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
  if (kind <= 2 && !times.empty()) {
    // A picture's own time, or just around it.
    const double t =
        times[std::uniform_int_distribution<size_t>(0, times.size() - 1)(rng)];
    const double nudge[] = {0, 0, 0.0005, -0.0005, 0.002, -0.002};
    return t + nudge[std::uniform_int_distribution<int>(0, 5)(rng)];
  }
  if (kind == 3) return 0;
  if (kind == 4) return end;
  if (kind == 5) return pick(rng, end, end + 1);
  if (kind == 6) return pick(rng, -1, 0);
  return pick(rng, 0, end);
}

}  // namespace

std::string describe(const Step& s) {
  static const char* const names[] = {
      "tick", "seek", "fraction",  "play",       "pause",
      "stop", "loop", "pause_all", "resume_all", "stop_all"};
  std::ostringstream out;
  out.precision(17);
  out << names[static_cast<int>(s.call)] << "(" << s.value << ")";
  return out.str();
}

// One generator feeds every choice, so the same arguments give the same script, and adding or
// reordering a draw changes the steps after it. The first step is a play, which counts towards the
// length.
std::vector<Step> random_script(uint32_t seed, int length, double duration,
                                const std::vector<double>& times) {
  std::mt19937 rng(seed);
  std::vector<Step> script;
  script.push_back({Call::kPlay});
  while (int(script.size()) < length) {
    const int r = std::uniform_int_distribution<int>(0, 99)(rng);
    Step s{Call::kTick};
    if (r < 30) {
      s.value = pick(rng, 0.005, 0.06);  // frame-sized ticks
    } else if (r < 36) {
      s.value = pick(rng, 0.3, 3.0);  // a hitch
    } else if (r < 37) {
      s.value = std::numeric_limits<double>::quiet_NaN();
    } else if (r < 62) {
      s = {Call::kSeek, seek_target(rng, duration, times)};
    } else if (r < 67) {
      s = {Call::kFraction, pick(rng, -0.2, 1.2)};
    } else if (r < 80) {
      s = {Call::kPlay};
    } else if (r < 85) {
      s = {Call::kPause};
    } else if (r < 89) {
      s = {Call::kStop};
    } else if (r < 95) {
      // r runs from 89 to 94 here, so its parity turns looping on and off equally often.
      s = {Call::kLoop, double(r % 2)};
    } else if (r < 97) {
      s = {Call::kPauseAll};
    } else if (r < 99) {
      s = {Call::kResumeAll};
    } else {
      s = {Call::kStopAll};
    }
    script.push_back(s);
  }
  return script;
}

// A failure returns early without setting opened_, and the destructor closes the players and
// source opened so far.
Twins::Twins(lumo_host::FakeEngine& engine, const std::string& path,
             const Setup& setup)
    : engine_(engine) {
  source_ = lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
  if (source_ < 0) return;
  for (Side* side : {&reference_, &subject_}) {
    side->player =
        lumo_player_open_advanced(source_, BACKEND_SOFTWARE, false, false, 0);
    if (side->player < 0) return;
    side->renderer =
        lumo_renderer_open_advanced(side->player, 0, BACKEND_D3D11, 0);
    if (side->renderer < 0) return;
    // An empty texture differs from the first real buffer size, which makes render() bind it then.
    for (auto*& t : side->textures) t = engine_.create_texture(0, 0);
  }
  if (lumo_player_set_fast_seek(subject_.player, setup.fast_seek) != OK ||
      lumo_player_set_decode_threads(subject_.player, setup.decode_threads) !=
          OK ||
      lumo_player_set_decode_ahead(subject_.player, setup.decode_ahead) != OK) {
    return;
  }
  // Rate and alpha change what a host sees, so both sides get them; the options above go to the
  // subject only.
  if (lumo_player_set_rate(reference_.player, setup.rate) != OK ||
      lumo_player_set_rate(subject_.player, setup.rate) != OK) {
    return;
  }
  if (setup.alpha && (lumo_player_set_alpha(reference_.player, true) != OK ||
                      lumo_player_set_alpha(subject_.player, true) != OK)) {
    return;
  }
  if (lumo_player_set_async_seek(subject_.player, setup.async_seek) != OK)
    return;
  // Without decode-ahead there is no worker to seek: the calls seek.
  async_seek_ = setup.async_seek && setup.decode_ahead > 0;
  opened_ = true;
}

Twins::~Twins() {
  // The players are closed before the source they were opened on.
  for (Side* side : {&reference_, &subject_}) {
    if (side->player >= 0) lumo_player_close(side->player);
  }
  if (source_ >= 0) lumo_source_close(source_);
}

// Makes a step that names one player. run() makes the steps without a handle itself, so they don't
// reach the default here.
int Twins::call(const Side& side, const Step& s) {
  switch (s.call) {
    case Call::kSeek:
      return lumo_player_time(side.player, s.value);
    case Call::kFraction:
      return lumo_player_normalize_time(side.player, s.value);
    case Call::kPlay:
      return lumo_player_play(side.player);
    case Call::kPause:
      return lumo_player_pause(side.player);
    case Call::kStop:
      return lumo_player_stop(side.player);
    case Call::kLoop:
      return lumo_player_set_loop(side.player, s.value != 0);
    default:
      return OK;
  }
}

// What the subject's asynchronous seek becomes, made on the reference: a
// fraction seek is a seek to the fraction's time, a play from the end a seek
// to 0 and the play.
int Twins::reference_call(const Step& s) {
  const int p = reference_.player;
  // A fraction of 1.2 becomes the full length and -0.2 becomes 0. A non-finite fraction or an
  // unknown length goes through as the plain call.
  if (async_seek_ && s.call == Call::kFraction && std::isfinite(s.value) &&
      duration() > 0) {
    return lumo_player_time(p, std::max(std::min(s.value, 1.0), 0.0) *
                                   lumo_player_get_time_length(p));
  }
  if (async_seek_ && s.call == Call::kPlay &&
      lumo_player_state(p) == PLAYER_ENDED) {
    // Only the play's result is returned, as the subject makes a single call.
    lumo_player_time(p, 0.0);
    return lumo_player_play(p);
  }
  return call(reference_, s);
}

// Until the subject has taken its seek's picture. No deadline: a seek that
// never ends fails by the test's own timeout.
void Twins::wait_for_seek() {
  while (lumo_player_is_seeking(subject_.player))
    std::this_thread::sleep_for(std::chrono::microseconds(200));
}

// Binds the textures at the player's buffer sizes, as a host does when they
// change, and uploads. No engine makes a texture above 16384 a side (and the
// stand-in's must fit the fuzzers' allocation ceiling): a picture that large
// keeps its old binding, as a host's would.
void Twins::render(Side& side) {
  for (int plane = 0; plane < 3; ++plane) {
    const int w = lumo_player_get_buffer_width(side.player, plane);
    const int h = lumo_player_get_buffer_height(side.player, plane);
    lumo_host::Texture* t = side.textures[plane];
    if (t->width == w && t->height == h) continue;
    // 16 << 20 is 16777216 texels, so 4096 by 4096 still gets a texture and 8192 by 4096 keeps the
    // old one.
    if (w > 16384 || h > 16384 || int64_t(w) * h > (16 << 20)) continue;
    engine_.resize_texture(t, w, h);
    LumoRendererUnity_SetUnityTexture(side.renderer, plane, t, w, h);
  }
  GetRenderEventFunc()(RENDER_EVENT_BASE + side.renderer);
}

std::string Twins::run(const Step& s) {
  int a = OK, b = OK;
  switch (s.call) {
    case Call::kTick:
      // These calls take no player handle, so one call moves both sides; a second tick would
      // advance them twice.
      a = b = lumo_update(s.value);
      break;
    case Call::kPauseAll:
      a = b = lumo_player_pause_all();
      break;
    case Call::kResumeAll:
      a = b = lumo_player_resume_all();
      break;
    case Call::kStopAll:
      a = b = lumo_player_stop_all();
      break;
    default:
      a = reference_call(s);
      b = call(subject_, s);
  }
  // Comparing earlier could catch the subject between its call and its new picture.
  if (async_seek_) wait_for_seek();
  std::ostringstream out;
  differ(out, "result", a, b);
  // Read before render(), while compare() reads the uploaded frame after it, so both stages of a
  // renderer are checked.
  differ(out, "renderer frame", lumo_renderer_get_frame(reference_.renderer),
         lumo_renderer_get_frame(subject_.renderer));
  render(reference_);
  render(subject_);
  return out.str() + compare();
}

std::string Twins::compare() {
  const View x = view(reference_.player);
  const View y = view(subject_.player);
  std::ostringstream out;
  // Seventeen digits tell any two different doubles apart in the message.
  out.precision(17);
  differ(out, "state", x.state, y.state);
  differ(out, "time", x.time, y.time);
  differ(out, "frame_number", x.frame_number, y.frame_number);
  differ(out, "frame_time", x.frame_time, y.frame_time);
  differ(out, "width", x.width, y.width);
  differ(out, "height", x.height, y.height);
  differ(out, "planes", x.md5, y.md5);
  differ(out, "alpha plane", x.alpha_md5, y.alpha_md5);
  differ(out, "uploaded frame",
         lumo_renderer_get_uploaded_frame(reference_.renderer),
         lumo_renderer_get_uploaded_frame(subject_.renderer));
  // Equal planes don't prove equal uploads, so the texels are compared too. A texture that
  // render() skipped for its size is compared with its old contents.
  for (int plane = 0; plane < 3; ++plane) {
    if (engine_.texels(reference_.textures[plane]) !=
        engine_.texels(subject_.textures[plane])) {
      out << "texture " << plane << "; ";
    }
  }
  return out.str();
}

double Twins::duration() const {
  return lumo_player_get_time_length(reference_.player);
}

double Twins::subject_frame_time() const {
  return view(subject_.player).frame_time;
}

std::string Twins::subject_md5() const { return view(subject_.player).md5; }

// One failed packet on either side is enough. A player that isn't found counts as no failure.
bool Twins::any_packet_failed() const {
  bool failed = false;
  lumo::with_context_void([&](lumo::Context& c) {
    for (const Side* side : {&reference_, &subject_}) {
      std::shared_ptr<lumo::Player> p = lumo::lookup(c.players, side->player);
      if (p && p->session.packets_failed > 0) failed = true;
    }
  });
  return failed;
}

}  // namespace twins
