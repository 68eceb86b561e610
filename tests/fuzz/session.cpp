#include "session.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <string>
#include <thread>

#include "core/context.h"
#include "host/fake_engine.h"
#include "lumo.h"
#include "player/player.h"
#include "support/picture_planes.h"
#include "video/frame_pool.h"

namespace lumo_fuzz {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
// No engine makes a texture above 16384 a side, and the stand-in engine's
// textures must stay well under the 32 MB at which the fuzz runs fail every
// allocation (scripts/fuzz): a header declaring more is not bound at all.
constexpr int64_t kMaxTextureSide = 16384;
// Half of that 32 MB limit, 16,777,216 bytes. At a byte per texel a 4096x4096 plane just passes
// and 8192x4096 is skipped, although both keep within the side limit.
constexpr int64_t kMaxTextureBytes = 16 << 20;
constexpr double kInf = std::numeric_limits<double>::infinity();

// Arguments a script picks from: ordinary engine frames and seeks, the
// boundaries around one frame of 25 fps, and values a careless host sends.
constexpr double kSteps[] = {0.0, 0.001, 0.016, 0.033, 0.04, 0.1,
                             0.5, 2.0,   -1.0,  kNaN,  kInf, 1e300};
// At 25 fps a frame starts at 0.04 s, so 0.0395 and 0.0405 fall half a millisecond to either side
// of it. 1e-300 is still above zero, so the clock must keep it exactly.
constexpr double kSeekTimes[] = {0.0,  0.02, 0.0395, 0.0405, 0.1,
                                 0.5,  1.0,  3.0,    1e9,    -1.0,
                                 kNaN, kInf, -kInf,  1e-300};
// A finite fraction outside 0 to 1 is clamped, so 2.0 means the end and -1.0 the start; NaN must
// be refused.
constexpr double kFractions[] = {0.0, 0.1, 0.5, 0.999, 1.0, 2.0, -1.0, kNaN};
// Rates a settings step switches to (0: left as it is): within the sound's
// range, beyond it, and refused.
constexpr double kRates[] = {0.0, 1.0, 1.5, 5.0, kNaN, 0.0625, -2.0, 20.0};

// Wrapping by the table's length makes any value a valid index: 23 in the twelve entries of kSteps
// picks entry 11, 1e300.
template <typename T, size_t N>
T pick(const T (&table)[N], unsigned value) {
  return table[value % N];
}

// The order is part of the script format: step takes a byte modulo kOpCount as the operation and
// names it from a table in this same order. Adding or moving an entry changes what existing script
// bytes do.
enum Op {
  kUpdate,
  kSeek,
  kFraction,
  kStop,
  kPlay,
  kPause,
  kLoop,
  kRender,
  kRenderMisbound,
  kReopen,
  kSettings,
  kOpCount
};

// What the checks need of the player, read under the context lock.
struct PlayerView {
  // False when the handle finds no player; the other fields then keep their defaults and mean
  // nothing.
  bool present = false;
  int state = 0;
  int frame_number = -1;
  double time = 0;
  double duration = 0;
  double frame_time = -1;
  int width = 0;
  int height = 0;
  bool alpha = false;
  bool seeking = false;  // an asynchronous seek in flight (not taken by this)
  // Copies, so two views can be compared after the lock is gone and the player has moved on.
  std::vector<uint8_t> planes[4];  // Y, U, V, A
};

// Reads everything in one visit to the context, so the fields belong to the same moment. Separate
// exported getters could straddle a change made in between.
PlayerView view_of(int handle) {
  PlayerView v;
  lumo::with_context_void([&](lumo::Context& c) {
    std::shared_ptr<lumo::Player> p = lumo::lookup(c.players, handle);
    if (!p) return;
    v.present = true;
    v.state = p->state;
    v.frame_number = p->picture.frame_number;
    v.time = p->time;
    v.duration = p->duration;
    v.frame_time = p->picture.frame_time;
    v.width = p->picture.width;
    v.height = p->picture.height;
    for (int i = 0; i < 4; ++i)
      v.planes[i] = lumo_test::tight_plane(p->picture, i);
    v.alpha = p->alpha_enabled;
    v.seeking = p->seek_pending;
  });
  return v;
}

// While an asynchronous seek is in flight the player keeps its picture.
bool same_picture(const PlayerView& a, const PlayerView& b) {
  return a.frame_number == b.frame_number && a.frame_time == b.frame_time &&
         a.width == b.width && a.height == b.height &&
         a.planes[0] == b.planes[0];
}

bool is_state(int state) {
  return state == PLAYER_STOPPED || state == PLAYER_PLAYING ||
         state == PLAYER_PAUSED || state == PLAYER_ENDED;
}

class Session {
 public:
  Session(lumo_host::FakeEngine& engine, SessionReport& report,
          const SessionOptions& options)
      : engine_(engine), report_(report), options_(options) {}

  void run(const std::string& path, const uint8_t* script, size_t size);

 private:
  // Records and returns, so callers go on checking unless they return themselves. The step number
  // and doing_ locate the failure; one found while the file is being opened starts with "step 0
  // (open): ".
  void fault(const std::string& what) {
    report_.faults.push_back("step " + std::to_string(step_) + " (" + doing_ +
                             "): " + what);
  }
  void expect_code(const char* call, int got, std::initializer_list<int> ok);
  bool open_player(bool loop);
  void check_invariants();
  void step(uint8_t byte);
  void update(double dt);
  void seek(double seconds);
  void seek_fraction(double fraction);
  void render(const int (&sizes)[4][2]);
  void buffer_sizes(int (&sizes)[4][2]);
  void settings(unsigned how);
  void render_at_buffer_size();
  void copy_planes();
  void render_misbound(unsigned how);
  void reopen();
  void read_sound();

  lumo_host::FakeEngine& engine_;
  SessionReport& report_;
  // Kept for the whole session, because each reopen applies the same options to the new player.
  SessionOptions options_;
  // Runs on through prologue, script and epilogue. The prologue takes 0 to 5, so a fault in the
  // first script byte is reported as step 6.
  int step_ = 0;
  std::string doing_ = "open";
  int source_ = -1;
  int player_ = -1;
  // Negative while no renderer is open. After a reopen that fails it stays negative, which is how
  // run knows to end the script.
  int renderer_ = -1;
  // The loop setting last given to the player; update needs it to tell a legal wrap to the start
  // from a clock running backwards.
  bool loop_ = false;
  // The last rate the player accepted. update multiplies its steps by this, so it must not take a
  // refused value.
  double rate_ = 1.0;
  // Created once in run and resized for each render, so they outlive a player that is closed and
  // reopened.
  lumo_host::Texture* textures_[4] = {};
};

// Takes a list because some calls have more than one right answer, such as sound on a file without
// a usable track.
void Session::expect_code(const char* call, int got,
                          std::initializer_list<int> ok) {
  for (int code : ok) {
    if (got == code) return;
  }
  fault(std::string(call) + " answered " + std::to_string(got));
}

// Opens the player, applies the options and attaches a renderer. False means there is nothing to
// play: either the player was refused, which is no fault when the code is ERR_PLAYER_SETUP, or the
// renderer failed, which always is. The first open tolerates a refusal, while reopen reports it,
// since the same file has already opened once.
bool Session::open_player(bool loop) {
  player_ = lumo_player_open_advanced(source_, BACKEND_SOFTWARE, true, loop, 0);
  if (player_ < 0) {
    expect_code("lumo_player_open_advanced", player_, {ERR_PLAYER_SETUP});
    return false;
  }
  loop_ = loop;
  expect_code("lumo_player_set_fast_seek",
              lumo_player_set_fast_seek(player_, options_.fast_seek), {OK});
  expect_code("lumo_player_set_decode_threads",
              lumo_player_set_decode_threads(player_, options_.decode_threads),
              {OK});
  expect_code("lumo_player_set_decode_ahead",
              lumo_player_set_decode_ahead(player_, options_.decode_ahead),
              {OK});
  // A settings step may have changed rate_ on the previous player; a new one starts from the
  // option again.
  rate_ = options_.rate;
  expect_code("lumo_player_set_rate", lumo_player_set_rate(player_, rate_),
              {OK});
  expect_code("lumo_player_set_async_seek",
              lumo_player_set_async_seek(player_, options_.async_seek), {OK});
  // Sound on, mixed and resampled, wherever the file has a usable track.
  expect_code("lumo_player_set_audio",
              lumo_player_set_audio(player_, true, 44100, 2),
              {OK, ERR_PLAYER_NO_AUDIO});
  renderer_ = lumo_renderer_open_advanced(player_, 0, BACKEND_D3D11, 0);
  if (renderer_ < 0)
    fault("lumo_renderer_open_advanced answered " + std::to_string(renderer_));
  return renderer_ >= 0;
}

// Alpha and conversion on or off, as the script says. Alpha is refused on a
// stream without it, and changes nothing then.
void Session::settings(unsigned how) {
  // The lowest bit of how turns alpha on, the next one conversion, and the rest pick a rate. With
  // how = 11 both are on and 11 >> 2 = 2 picks 1.5.
  const bool has_alpha = lumo_player_has_alpha(player_);
  const bool alpha = how & 1;
  const bool was = view_of(player_).alpha;
  const int rc = lumo_player_set_alpha(player_, alpha);
  // Only turning alpha on can be refused; turning it off must succeed even on a stream that has
  // none.
  if (alpha && !has_alpha) {
    expect_code("lumo_player_set_alpha", rc, {ERR_PLAYER_NO_ALPHA});
    if (view_of(player_).alpha != was) fault("a refused alpha changed it");
  } else {
    expect_code("lumo_player_set_alpha", rc, {OK});
  }
  expect_code("lumo_player_set_convert",
              lumo_player_set_convert(player_, (how & 2) != 0), {OK});
  const double rate = pick(kRates, how >> 2);
  if (rate == 0.0) return;
  // NaN fails both comparisons and so counts as invalid, without a test of its own.
  const bool valid = rate >= 0.0625 && rate <= 16;
  expect_code("lumo_player_set_rate", lumo_player_set_rate(player_, rate),
              {valid ? OK : ERR_PLAYER_VALUE});
  // rate_ moves only with an accepted value, so the comparison below also proves that a refused
  // rate left the old one in force.
  if (valid) rate_ = rate;
  if (lumo_player_get_rate(player_) != rate_)
    fault("the rate is not the one set");
}

// What holds after every call, whatever the file held.
void Session::check_invariants() {
  // One view serves all the checks below, and the exported getters are compared against it. With
  // the player gone nothing else can be judged, hence the early return.
  const PlayerView v = view_of(player_);
  if (!v.present) {
    fault("the player is gone");
    return;
  }
  if (!is_state(v.state)) fault("state " + std::to_string(v.state));
  if (lumo_player_state(player_) != v.state) fault("lumo_player_state");
  if (!std::isfinite(v.time) || v.time < 0) fault("time not finite or < 0");
  if (!std::isfinite(v.duration) || v.duration < 0) fault("bad duration");
  // A duration of 0 sets no upper limit on the clock.
  if (v.duration > 0 && v.time > v.duration) fault("time beyond duration");
  const bool empty = v.planes[0].empty();
  if (empty != v.planes[1].empty() || empty != v.planes[2].empty())
    fault("some planes empty, some not");
  if (!empty) {
    // Widened before multiplying, so large dimensions from a header cannot overflow an int. A
    // negative size turns into a huge number here, but the test for <= 0 reports it first.
    const uint64_t w = static_cast<uint64_t>(v.width);
    const uint64_t h = static_cast<uint64_t>(v.height);
    // Chroma is half the luma size in each direction, rounded up: a 5x3 picture has 3 * 2 = 6
    // bytes in each chroma plane.
    const uint64_t chroma = ((w + 1) / 2) * ((h + 1) / 2);
    if (v.width <= 0 || v.height <= 0 || v.planes[0].size() != w * h ||
        v.planes[1].size() != chroma || v.planes[2].size() != chroma)
      fault("plane sizes do not match " + std::to_string(v.width) + "x" +
            std::to_string(v.height));
    // An alpha plane, when there is one, is the luma's size.
    if (!v.planes[3].empty() && v.planes[3].size() != w * h)
      fault("alpha plane size");
  } else if (!v.planes[3].empty()) {
    fault("an alpha plane without a picture");
  }
  if (!v.alpha && !v.planes[3].empty()) fault("an alpha plane with alpha off");
  // The size getters must agree with the picture's dimensions whether or not there are plane
  // bytes. Chroma rounds up here too, in 64 bits so that adding 1 cannot overflow, and the alpha
  // plane reports 0x0 while alpha is off.
  for (int plane = 0; plane < 4; ++plane) {
    const int luma_w = v.width, luma_h = v.height;
    const bool luma = plane == 0 || plane == 3;
    int want_w = luma ? luma_w : int((int64_t(luma_w) + 1) / 2);
    int want_h = luma ? luma_h : int((int64_t(luma_h) + 1) / 2);
    if (plane == 3 && !v.alpha) want_w = want_h = 0;
    if (lumo_player_get_buffer_width(player_, plane) != want_w ||
        lumo_player_get_buffer_height(player_, plane) != want_h)
      fault("buffer size of plane " + std::to_string(plane));
  }
  if (renderer_ >= 0 && lumo_renderer_get_frame(renderer_) != v.frame_number)
    fault("renderer frame differs from the player's");
}

// What an audio callback would read after a frame: never more sound than
// asked for, never a sample that is not a number or beyond twice full scale.
void Session::read_sound() {
  // Room for 512 frames of two channels, the channel count open_player asks for. The answer counts
  // frames, not floats, so its limit is 512.
  float sound[512 * 2];
  const int n = lumo_player_audio_read(player_, sound, 512);
  // A normal answer, since open_player also accepts a file without usable sound.
  if (n == ERR_PLAYER_AUDIO_OFF) return;
  if (n < 0 || n > 512)
    fault("lumo_player_audio_read answered " + std::to_string(n));
  for (float v : sound) {
    // Written as a negated range so that NaN fails it; testing for below -2 or above 2 would let
    // NaN through.
    if (!(v >= -2.0f && v <= 2.0f)) {
      fault("a sample out of range");
      return;
    }
  }
}

// Advances the library by dt and predicts the clock from the view taken before. The sound is read
// first, so a state change caused by reading it would show in the second view as well.
void Session::update(double dt) {
  const PlayerView before = view_of(player_);
  expect_code("lumo_update", lumo_update(dt), {OK});
  read_sound();
  const PlayerView after = view_of(player_);
  // The clock must not have moved at all here, so the times are compared exactly, without a
  // tolerance.
  if (before.state != PLAYER_PLAYING || after.seeking) {
    // Not playing, or a seek's clock waiting for its picture.
    if (after.state != before.state || after.time != before.time)
      fault("a player that was not playing moved");
    if (after.seeking && !same_picture(before, after))
      fault("the picture changed while a seek was in flight");
    return;
  }
  if (after.state != PLAYER_PLAYING && after.state != PLAYER_ENDED)
    fault("a playing player became " + std::to_string(after.state));
  // NaN, infinite, zero and negative steps are all expected to count as no time passing, while
  // lumo_update still answers OK.
  const double step = std::isfinite(dt) && dt > 0 ? dt : 0.0;
  // At rate 1.5 a step of 0.04 moves the clock by 0.06. The cap keeps the expected time finite
  // however large the step is.
  const double moved =
      std::min(before.time + step * rate_, std::numeric_limits<double>::max());
  // The end is exact, not overshot: with a duration of 1.0, a clock at 0.98 and a step of 0.04 at
  // rate 1, the sum is 1.02, so the player must be ended with its time at exactly 1.0.
  if (!loop_ && before.duration > 0 && moved >= before.duration &&
      (after.state != PLAYER_ENDED || after.time != before.duration))
    fault("reaching the end without loop did not end at the duration");
  if (after.state == PLAYER_PLAYING && after.time < before.time && !loop_)
    fault("the clock went back without a loop");
}

// Predicts the clock, picture and state after a seek in seconds. The state matters because seeking
// must neither start nor stop playback, with one exception for an ended player.
void Session::seek(double seconds) {
  const PlayerView before = view_of(player_);
  const int rc = lumo_player_time(player_, seconds);
  if (!std::isfinite(seconds)) {
    expect_code("lumo_player_time", rc, {ERR_PLAYER_TIME});
    return;
  }
  expect_code("lumo_player_time", rc, {OK});
  const PlayerView after = view_of(player_);
  // Below zero means the start and past a known duration means the end: on a 3 second file, -1
  // gives 0 and 1e9 gives 3. Without a duration there is no upper clamp.
  double want = seconds > 0 ? seconds : 0.0;
  if (before.duration > 0 && want > before.duration) want = before.duration;
  if (after.time != want) fault("seek left the clock elsewhere");
  // In flight, the picture is the one before the seek (or before the one it
  // superseded) until it is taken.
  if (after.seeking) {
    if (!before.seeking && !same_picture(before, after))
      fault("an asynchronous seek changed the picture at once");
  } else if (!after.planes[0].empty() &&
             after.frame_time > after.time + lumo::kFrameTimeTolerance) {
    fault("after a seek the picture is later than the clock");
  }
  // A player that had ended becomes paused when it seeks back from the end, since it is no longer
  // there. On a 3 second file a seek to 0.5 pauses it, while 1e9 is clamped to 3 and leaves it
  // ended.
  const int want_state = before.state == PLAYER_ENDED && want < before.duration
                             ? PLAYER_PAUSED
                             : before.state;
  if (after.state != want_state) fault("seek changed the state");
}

void Session::seek_fraction(double fraction) {
  const PlayerView before = view_of(player_);
  const int rc = lumo_player_normalize_time(player_, fraction);
  // A fraction has no meaning without a duration, so even a valid one must be refused then.
  if (!std::isfinite(fraction) || before.duration <= 0) {
    expect_code("lumo_player_normalize_time", rc, {ERR_PLAYER_NORMALIZE});
    return;
  }
  expect_code("lumo_player_normalize_time", rc, {OK});
  // The same clamp and single multiplication must give exactly the library's time: on a 2 second
  // file 0.5 lands on 1.0, and a fraction of 2.0 on 2.0.
  const double f = fraction < 0 ? 0.0 : fraction > 1 ? 1.0 : fraction;
  if (view_of(player_).time != f * before.duration)
    fault("fraction seek left the clock elsewhere");
}

// Binds each plane to a texture of the given size and runs the render event.
// The upload happens exactly when every plane has the bytes its binding
// asks for, and then each texture holds the first bytes of its plane. The
// alpha plane counts while alpha is on.
void Session::render(const int (&sizes)[4][2]) {
  // All four sizes are tested before any texture is touched, so an oversized picture is skipped
  // whole and leaves the earlier bindings as they were.
  for (const auto& size : sizes) {
    const int64_t w = size[0], h = size[1];
    if (w > kMaxTextureSide || h > kMaxTextureSide ||
        w * h > kMaxTextureBytes) {
      return;
    }
  }
  for (int plane = 0; plane < 4; ++plane) {
    // The texture really gets the size the renderer is told, so the renderer never writes to a
    // texture of another size.
    engine_.resize_texture(textures_[plane], sizes[plane][0], sizes[plane][1]);
    LumoRendererUnity_SetUnityTexture(renderer_, plane, textures_[plane],
                                      sizes[plane][0], sizes[plane][1]);
  }
  const int uploaded_before = lumo_renderer_get_uploaded_frame(renderer_);
  // The event number carries the renderer's handle, offset by the base.
  GetRenderEventFunc()(RENDER_EVENT_BASE + renderer_);
  const PlayerView v = view_of(player_);
  const int planes = v.alpha ? 4 : 3;
  // Without a picture nothing can fit, whatever the sizes.
  bool fits = v.frame_number >= 0;
  for (int plane = 0; plane < planes; ++plane) {
    const int64_t w = sizes[plane][0], h = sizes[plane][1];
    // The sizes are tested first, so a negative product is never turned into a huge unsigned
    // number. A binding smaller than the plane still fits.
    if (w < 1 || h < 1 || uint64_t(w * h) > v.planes[plane].size())
      fits = false;
  }
  const int uploaded = lumo_renderer_get_uploaded_frame(renderer_);
  if (!fits) {
    // The uploaded frame must stay at its earlier value, so a partly valid binding may not count
    // as an upload.
    if (uploaded != uploaded_before) fault("an upload that cannot fit landed");
    return;
  }
  if (uploaded != v.frame_number) fault("the picture was not uploaded");
  for (int plane = 0; plane < planes; ++plane) {
    const std::vector<uint8_t> texels = engine_.texels(textures_[plane]);
    // The size test comes first because memcmp would otherwise read past the plane. Bytes are
    // compared as one run, not by row: a 4x2 plane bound as 3x2 must hold the first 6 of its 8
    // bytes.
    if (texels.size() > v.planes[plane].size() ||
        std::memcmp(texels.data(), v.planes[plane].data(), texels.size()) != 0)
      fault("texture " + std::to_string(plane) + " differs from its plane");
  }
  report_.pictures_uploaded += 1;
}

// A plane the player does not offer comes out as 0x0, as the alpha plane does while alpha is off.
void Session::buffer_sizes(int (&sizes)[4][2]) {
  for (int plane = 0; plane < 4; ++plane) {
    sizes[plane][0] = lumo_player_get_buffer_width(player_, plane);
    sizes[plane][1] = lumo_player_get_buffer_height(player_, plane);
  }
}

void Session::render_at_buffer_size() {
  int sizes[4][2];
  buffer_sizes(sizes);
  render(sizes);
  copy_planes();
}

// The engine's own upload of the same picture: each plane's bytes (the alpha
// plane's too while alpha is on) at a padded pitch, -1 while there is no
// picture, and a destination one byte short refused.
void Session::copy_planes() {
  const PlayerView v = view_of(player_);
  for (int plane = 0; plane < (v.alpha ? 4 : 3); ++plane) {
    const int64_t w = lumo_player_get_buffer_width(player_, plane);
    const int64_t h = lumo_player_get_buffer_height(player_, plane);
    // The padded size is tested against the texture limit too, which also keeps pitch and size
    // within an int.
    if (w < 1 || h < 1 || (w + 3) * h > kMaxTextureBytes) continue;
    const int pitch = int(w + 3);
    // The last row needs no padding, so this is the smallest buffer that holds the plane: 4x2 at
    // pitch 7 takes 7 + 4 = 11 bytes, and 10 must be refused below. The filler makes a row that
    // was never written show up as a difference.
    std::vector<uint8_t> dst(size_t(pitch) * size_t(h - 1) + size_t(w), 0xEE);
    const int size = int(dst.size());
    const int rc =
        lumo_player_copy_plane(player_, plane, dst.data(), pitch, size);
    const bool picture =
        v.frame_number >= 0 && v.planes[plane].size() >= uint64_t(w * h);
    if (!picture) {
      if (rc != -1)
        fault("copy_plane without a picture answered " + std::to_string(rc));
      continue;
    }
    if (rc != v.frame_number) fault("copy_plane answered another frame");
    // The destination advances by the pitch but the view's plane by the width, because its rows
    // are stored without gaps.
    for (int64_t row = 0; row < h; ++row) {
      if (std::memcmp(dst.data() + row * pitch,
                      v.planes[plane].data() + row * w, size_t(w)) != 0) {
        fault("copy_plane row " + std::to_string(row) + " of plane " +
              std::to_string(plane) + " differs");
        break;
      }
    }
    // Reached only with a picture; without one the answer is -1 and the loop has already moved on.
    expect_code(
        "lumo_player_copy_plane",
        lumo_player_copy_plane(player_, plane, dst.data(), pitch, size - 1),
        {ERR_PLAYER_BUFFER});
  }
}

// Bindings a script can get wrong: one texel too wide or too short, or a
// zero or negative size on one plane.
void Session::render_misbound(unsigned how) {
  int sizes[4][2];
  buffer_sizes(sizes);
  // how picks the plane from its remainder by 4 and the mistake from the next factor of 6. For how
  // = 18 that is plane 2 and kind 4, so the V plane's width becomes 0.
  const int plane = static_cast<int>(how % 4);
  const int deltas[][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
  const unsigned kind = (how / 4) % 6;
  if (kind < 4) {
    sizes[plane][0] += deltas[kind][0];
    sizes[plane][1] += deltas[kind][1];
  } else {
    // Kind 4 sets the width to 0 and kind 5 the height to -7, with kind - 4 as the index.
    sizes[plane][kind - 4] = kind == 4 ? 0 : -7;
  }
  // No outcome is assumed here, since a binding one texel short still fits; render works out
  // whether an upload is due.
  render(sizes);
}

// Closing a player closes its renderer; the same file opens the same way
// again.
void Session::reopen() {
  expect_code("lumo_player_close", lumo_player_close(player_), {OK});
  if (lumo_renderer_is_open(renderer_)) fault("renderer outlived its player");
  // Must be cleared before the open: if the player is refused, open_player never assigns it, and a
  // stale handle would keep the script running.
  renderer_ = -1;
  // Flipping the loop setting lets one script try the file both ways.
  if (!open_player(!loop_)) fault("the file did not open a second time");
}

void Session::step(uint8_t byte) {
  // The remainder picks the operation and the quotient its argument: 253 is 11 * 23 + 0, an update
  // with argument 23, which picks the step of 1e300.
  const unsigned op = byte % kOpCount;
  const unsigned arg = byte / kOpCount;
  static const char* const kNames[kOpCount] = {
      "update", "seek",   "fraction",        "stop",   "play",    "pause",
      "loop",   "render", "render misbound", "reopen", "settings"};
  doing_ = kNames[op];
  // Taken before the call, because the expected answer and the next state of play, pause and
  // resume depend on it.
  const int state = lumo_player_state(player_);
  switch (op) {
    case kUpdate:
      update(pick(kSteps, arg));
      break;
    case kSeek:
      seek(pick(kSeekTimes, arg));
      break;
    case kFraction:
      seek_fraction(pick(kFractions, arg));
      break;
    case kStop: {
      if (arg & 1)
        expect_code("lumo_player_stop_all", lumo_player_stop_all(), {OK});
      else
        expect_code("lumo_player_stop", lumo_player_stop(player_), {OK});
      // Even when the restart is asynchronous, the state and the clock must be reset as soon as
      // the call returns; only the picture may lag.
      PlayerView v = view_of(player_);
      if (v.state != PLAYER_STOPPED || v.time != 0) fault("stop did not stop");
      // An asynchronous stop empties the picture once its restart is taken.
      while (v.seeking && lumo_player_is_seeking(player_))
        std::this_thread::yield();
      // The earlier view was copied before the wait and may still hold the old picture.
      v = view_of(player_);
      if (v.frame_number != -1 || !v.planes[0].empty())
        fault("stop did not rewind");
      break;
    }
    case kPlay:
      if (arg & 1) {  // resumes paused players only
        expect_code("lumo_player_resume_all", lumo_player_resume_all(), {OK});
        // A stopped or ended player must not be started by this, unlike by lumo_player_play.
        if (lumo_player_state(player_) !=
            (state == PLAYER_PAUSED ? PLAYER_PLAYING : state))
          fault("resume_all");
        break;
      }
      expect_code("lumo_player_play", lumo_player_play(player_),
                  {state == PLAYER_PLAYING ? NOTE_ALREADY_PLAYING : OK});
      if (lumo_player_state(player_) != PLAYER_PLAYING) fault("not playing");
      break;
    case kPause:
      // Pausing all is OK even when nothing plays, while pausing one idle player answers with a
      // note. Either way only a playing player changes.
      if (arg & 1)
        expect_code("lumo_player_pause_all", lumo_player_pause_all(), {OK});
      else
        expect_code("lumo_player_pause", lumo_player_pause(player_),
                    {state == PLAYER_PLAYING ? OK : NOTE_NOT_PLAYING});
      if (lumo_player_state(player_) !=
          (state == PLAYER_PLAYING ? PLAYER_PAUSED : state))
        fault("pause");
      break;
    case kLoop:
      loop_ = arg & 1;
      expect_code("lumo_player_set_loop", lumo_player_set_loop(player_, loop_),
                  {OK});
      break;
    case kRender:
      render_at_buffer_size();
      break;
    case kRenderMisbound:
      render_misbound(arg);
      break;
    case kReopen:
      reopen();
      break;
    case kSettings:
      settings(arg);
      break;
  }
}

void Session::run(const std::string& path, const uint8_t* script, size_t size) {
  expect_code("lumo_open", lumo_open(2, 2, 2), {OK});
  // Made empty; render gives each one its size.
  for (auto& texture : textures_) texture = engine_.create_texture(0, 0);
  source_ = lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
  if (source_ < 0) {
    fault("the file did not open as a source: " + std::to_string(source_));
    return;
  }
  // The top bit of the first script byte opens the player looping. That byte is also run as the
  // first step.
  const bool opened = open_player(size > 0 && (script[0] & 0x80));
  report_.player_opened = opened;
  // The script's first byte may also switch the settings on from the start.
  if (opened && size > 0 && (script[0] & 0x60)) settings((script[0] >> 5) & 3);
  // A refused player must leave the library usable: a renderer on handle 0 finds no player, and an
  // update still succeeds.
  if (!opened) {
    expect_code("lumo_renderer_open_advanced",
                lumo_renderer_open_advanced(0, 0, BACKEND_D3D11, 0),
                {ERR_RENDERER_PLAYER});
    expect_code("lumo_update", lumo_update(0.04), {OK});
    return;
  }
  check_invariants();
  // Plays 0.24 s of steps before the script, so that even an empty script decodes and renders
  // something.
  for (int i = 0; i < 6; ++i, ++step_) {
    doing_ = "prologue";
    update(0.04);
    render_at_buffer_size();
    check_invariants();
  }
  for (size_t i = 0; i < size && renderer_ >= 0; ++i, ++step_) {
    step(script[i]);
    // A failed reopen leaves no renderer, and perhaps no player, so there is nothing to check.
    if (renderer_ >= 0) check_invariants();
  }
  if (renderer_ < 0) return;
  // Play out: the clock must reach the end of a stream that has one.
  doing_ = "epilogue";
  // Looping must be off in the player and its mirror alike; a looping player would never end, and
  // update would not expect an end.
  loop_ = false;
  expect_code("lumo_player_set_loop", lumo_player_set_loop(player_, false),
              {OK});
  // The answer is not checked, because a player already playing gives a note instead of OK.
  lumo_player_play(player_);
  // Bounded at 40 steps, 20 seconds at rate 1, since a stream may be longer or have no duration.
  // Whether it ends on time is checked in update.
  for (int i = 0; i < 40 && lumo_player_state(player_) == PLAYER_PLAYING;
       ++i, ++step_) {
    update(0.5);
    render_at_buffer_size();
  }
  check_invariants();
  expect_code("lumo_player_stop", lumo_player_stop(player_), {OK});
  render_at_buffer_size();
  check_invariants();
  // The order is the test: a source must refuse to close while a player uses it and close once
  // that player is gone.
  expect_code("lumo_source_close", lumo_source_close(source_),
              {ERR_SOURCE_REFUSED});
  expect_code("lumo_player_close", lumo_player_close(player_), {OK});
  if (lumo_renderer_is_open(renderer_)) fault("renderer outlived its player");
  expect_code("lumo_source_close", lumo_source_close(source_), {OK});
}

}  // namespace

SessionReport run_session(const std::string& path, const uint8_t* script,
                          size_t script_size, const SessionOptions& options) {
  SessionReport report;
  lumo_host::EngineOptions engine_options;
  engine_options.record_uploads = false;
  lumo_host::FakeEngine engine(engine_options);
  UnityPluginLoad(engine.interfaces());
  // Frame buffers (decode-ahead) checked: none written while held, none
  // written once let go of, no hold left when the pool goes.
  lumo::set_frame_pool_checking(true);
  // The count is compared with its value at the start, so violations from an earlier session in
  // the same process are not blamed on this one.
  const long violations = lumo::frame_pool_violations();
  Session(engine, report, options).run(path, script, script_size);
  // Runs whichever way the session returned. It must come before the violation count is read, so
  // that holds lost at the closing of the pool are included.
  lumo_close();
  lumo::set_frame_pool_checking(false);
  if (lumo::frame_pool_violations() != violations)
    report.faults.push_back(
        "a frame buffer written while held, or a hold lost");
  if (lumo_is_open()) report.faults.push_back("lumo_close left it open");
  UnityPluginUnload();
  // Read after the plugin is unloaded, when it should have given back everything it took, and
  // while the engine still exists.
  if (engine.context_references() != 0 || engine.over_releases() != 0)
    report.faults.push_back("device context references unbalanced");
  return report;
}

SessionOptions options_of(const uint8_t* script, size_t script_size) {
  SessionOptions options;
  // An empty script reads as 0, which gives the defaults: no fast seek, no decode-ahead, one
  // thread and rate 1.0. The byte 0x69 asks for fast seek, decode-ahead of 3, one thread,
  // asynchronous seeks and, from its low three bits, rate 2.0.
  const uint8_t bits = script_size > 0 ? script[0] : 0;
  options.fast_seek = bits & 0x40;
  options.decode_ahead = bits & 0x20 ? 3 : 0;
  options.decode_threads = bits & 0x10 ? 2 : 1;
  // Rates the sound follows, the sound's limits, and the clock's.
  static constexpr double kRates[] = {1.0, 2.0,  0.5,  1.0,
                                      4.0, 0.25, 16.0, 0.0625};
  options.rate = kRates[bits & 7];
  options.async_seek = bits & 0x08;
  return options;
}

void script_of(const uint8_t* data, size_t size, const uint8_t** script,
               size_t* script_size) {
  // An input shorter than the limit is all script; one of 100 bytes gives bytes 76 to 99. The
  // result points into data and is valid only as long as data is.
  const size_t n = size < kScriptBytes ? size : kScriptBytes;
  *script = data + (size - n);
  *script_size = n;
}

}  // namespace lumo_fuzz
