// Every allocation of a whole session, made to fail in turn: once (the Nth
// only) and for good (the Nth and every later one). Whatever fails, no call
// may crash or throw, each answers its normal result or its documented
// failure code, nothing leaks, a frozen player recovers on a rewind, and a
// fresh session afterwards plays exactly what ffmpeg decodes. With alpha on
// the pictures are Y, U, V and A (an alpha frame that libvpx fails to decode
// gives opaque pictures until the next alpha keyframe, as for a corrupt
// one); with conversion on they are compared with a clean session's (the
// conversion is not ffmpeg's bit for bit). With frame buffers on, the
// pictures go into the player's pool, whose growth may fail at any of its
// allocations too.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "core/context.h"
#include "faults/failing_alloc.h"
#include "host/md5.h"
#include "lumo.h"
#include "oracle/oracle.h"
#include "player/frame_buffers.h"
#include "render/render_support.h"
#include "support/test_support.h"

namespace {

using failing_alloc::Mode;
using oracle::OracleFrame;

// A corpus file and the settings a session turns on.
struct Case {
  const char* name;
  bool alpha = false;
  bool convert = false;
  bool frames = false;
};

std::ostream& operator<<(std::ostream& out, const Case& c) {
  return out << c.name << (c.alpha ? " alpha" : "")
             << (c.convert ? " convert" : "")
             << (c.frames ? " frame buffers" : "");
}

struct Clip {
  std::string path;
  std::vector<OracleFrame> frames;
  std::set<std::string> pictures;  // every md5 the oracle shows
  std::set<std::string> colours;   // with alpha: their Y, U, V alone
  int width = 0, height = 0;
  double duration = 0;
  bool alpha = false, convert = false, frame_buffers = false;
  int planes = 3;
};

// The md5 a picture is compared by: Y, U, V, and A with alpha on.
std::string md5_of(const oracle::Picture& p, const Clip& clip) {
  return clip.alpha ? p.md5_yuva : p.md5;
}

// Frame buffers without decode-ahead's workers: the calls decode into the
// pool themselves, so every allocation of its growth is one the test counts,
// in the same order each run.
int use_frame_buffers(int player) {
  lumo::Context& c = lumo::get_context();
  std::lock_guard<std::recursive_mutex> guard(c.lock);
  std::shared_ptr<lumo::Player> p = lumo::lookup(c.players, player);
  if (!p) return ERR_PLAYER_HANDLE;
  return lumo::use_frame_buffers(*p) ? OK : ERR_ALLOC_FAILED;
}

void apply_settings(int player, const Clip& clip) {
  if (clip.frame_buffers) {
    EXPECT_EQ(use_frame_buffers(player), OK);
  }
  if (clip.alpha) {
    EXPECT_EQ(lumo_player_set_alpha(player, true), OK);
  }
  if (clip.convert) {
    EXPECT_EQ(lumo_player_set_convert(player, true), OK);
  }
}

// A converted file's pictures, from a clean session seeking to each one.
std::vector<OracleFrame> converted_frames(const std::string& path, int count) {
  std::vector<OracleFrame> out;
  lumo_test::OpenContext context;
  const int s = lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
  const int p = lumo_player_open_advanced(s, BACKEND_SOFTWARE, false, false, 0);
  EXPECT_EQ(lumo_player_set_convert(p, true), OK);
  const double rate = lumo_player_get_frame_per_second(p);
  for (int i = 0; i < count; ++i) {
    EXPECT_EQ(lumo_player_time(p, i / rate), OK);
    const oracle::Picture pic = oracle::picture(p);
    EXPECT_EQ(pic.frame_number, i);
    out.push_back({i / rate, pic.y + pic.u + pic.v, pic.md5});
  }
  return out;
}

Clip load_clip(const Case& c) {
  const std::string name = c.name;
  Clip clip;
  clip.alpha = c.alpha;
  clip.convert = c.convert;
  clip.frame_buffers = c.frames;
  clip.planes = c.alpha ? 4 : 3;
  for (const oracle::CorpusEntry& e : oracle::entries({"play", "none"})) {
    if (e.file != name + ".webm") continue;
    clip.path = lumo_test::corpus_file(e.file);
    if (c.convert) {
      clip.frames = converted_frames(clip.path, e.frames);
    } else if (c.alpha) {
      clip.frames = oracle::read_framemd5(
          lumo_test::corpus_file(name + ".yuva.framemd5"));
      for (const OracleFrame& f : oracle::oracle_frames(e)) {
        clip.colours.insert(f.md5);
      }
    } else {
      clip.frames = oracle::oracle_frames(e);
    }
    clip.width = e.header_width;
    clip.height = e.header_height;
  }
  EXPECT_FALSE(clip.frames.empty()) << name << " is not a corpus file";
  for (const OracleFrame& f : clip.frames) clip.pictures.insert(f.md5);
  return clip;
}

template <typename Call>
auto armed(Call&& call) {
  failing_alloc::Armed on;
  return call();
}

void expect_one_of(const char* call, int result,
                   std::initializer_list<int> ok) {
  EXPECT_NE(std::find(ok.begin(), ok.end(), result), ok.end())
      << call << " answered " << result;
}

// One session against the stand-in engine, its calls armed.
class Session {
 public:
  Session(lumo_host::FakeEngine& engine, const Clip& clip) : clip_(clip) {
    const int cw = (clip.width + 1) / 2, ch = (clip.height + 1) / 2;
    const int w[4] = {clip.width, cw, cw, clip.width};
    const int h[4] = {clip.height, ch, ch, clip.height};
    for (int i = 0; i < clip.planes; ++i) {
      texture_[i] = engine.create_texture(w[i], h[i]);
      size_[i][0] = w[i];
      size_[i][1] = h[i];
    }
    engine_ = &engine;
  }

  // The armed part: open, play, seek, stop, loop past the end.
  void play_armed() {
    int r = armed([] { return lumo_open(4, 4, 4); });
    expect_one_of("lumo_open", r, {OK, ERR_ALLOC_FAILED});
    EXPECT_EQ(lumo_is_open(), r == OK);
    if (r != OK) return;
    source_ = armed(
        [&] { return lumo_source_open_from_uri(clip_.path.c_str(), 0, 0, 0); });
    expect_one_of("lumo_source_open_from_uri", source_,
                  {0, ERR_SOURCE_OPEN_FAILED});
    EXPECT_EQ(lumo_source_is_open(0), source_ == 0);
    if (source_ < 0) return;
    player_ = armed([&] {
      return lumo_player_open_advanced(source_, BACKEND_SOFTWARE, true, false,
                                       0.0);
    });
    expect_one_of("lumo_player_open_advanced", player_, {0, ERR_PLAYER_SETUP});
    EXPECT_EQ(lumo_player_is_open(0), player_ == 0);
    if (player_ < 0) return;
    EXPECT_EQ(lumo_player_state(player_), PLAYER_PLAYING);
    if (clip_.frame_buffers) {
      const int r = armed([&] { return use_frame_buffers(player_); });
      expect_one_of("frame buffers", r, {OK, ERR_ALLOC_FAILED});
    }
    if (clip_.alpha) {
      player_call("lumo_player_set_alpha",
                  [&] { return lumo_player_set_alpha(player_, true); });
    }
    if (clip_.convert) {
      player_call("lumo_player_set_convert",
                  [&] { return lumo_player_set_convert(player_, true); });
    }
    renderer_ =
        armed([&] { return lumo_renderer_open_advanced(player_, 0, 3, 0); });
    expect_one_of("lumo_renderer_open_advanced", renderer_, {0, ERR_NOT_OPEN});
    EXPECT_EQ(lumo_renderer_is_open(0), renderer_ == 0);
    for (int i = 0; i < clip_.planes; ++i) {
      armed([&] {
        LumoRendererUnity_SetUnityTexture(renderer_, i, texture_[i],
                                          size_[i][0], size_[i][1]);
        return 0;
      });
    }
    check_state("open");
    transport();
  }

  // Un-armed: a stop rewinds, and then every picture is ffmpeg's again, in
  // the player's planes and in the textures.
  void recover() {
    if (player_ < 0) return;
    ASSERT_EQ(lumo_player_stop(player_), OK);
    for (size_t k = 0; k < clip_.frames.size(); ++k) {
      ASSERT_EQ(lumo_player_time(player_, clip_.frames[k].time), OK);
      ASSERT_EQ(md5_of(oracle::picture(player_), clip_), clip_.frames[k].md5)
          << "after recovery, picture " << k;
    }
    if (renderer_ < 0) return;
    render_test::render(renderer_);
    EXPECT_EQ(lumo_renderer_get_uploaded_frame(renderer_),
              lumo_renderer_get_frame(renderer_));
    EXPECT_EQ(textures_md5(), clip_.frames.back().md5);
  }

  void close_armed() {
    if (renderer_ >= 0) {
      const int r = armed([&] { return lumo_renderer_close(renderer_); });
      expect_one_of("lumo_renderer_close", r, {OK, ERR_RENDERER_HANDLE});
    }
    if (player_ >= 0) {
      const int r = armed([&] { return lumo_player_close(player_); });
      expect_one_of("lumo_player_close", r, {OK, ERR_PLAYER_HANDLE});
    }
    if (source_ >= 0) {
      const int r = armed([&] { return lumo_source_close(source_); });
      expect_one_of("lumo_source_close", r, {OK, ERR_SOURCE_HANDLE});
    }
    armed([] {
      lumo_close();
      return 0;
    });
    EXPECT_FALSE(lumo_is_open());
  }

  // Un-armed: a whole new session plays every picture as ffmpeg does.
  void fresh() {
    ASSERT_EQ(lumo_open(4, 4, 4), OK);
    source_ = lumo_source_open_from_uri(clip_.path.c_str(), 0, 0, 0);
    ASSERT_GE(source_, 0);
    player_ = lumo_player_open_advanced(source_, 1, true, false, 0.0);
    ASSERT_GE(player_, 0);
    apply_settings(player_, clip_);
    renderer_ = lumo_renderer_open_advanced(player_, 0, 3, 0);
    ASSERT_GE(renderer_, 0);
    for (int i = 0; i < clip_.planes; ++i) {
      LumoRendererUnity_SetUnityTexture(renderer_, i, texture_[i], size_[i][0],
                                        size_[i][1]);
    }
    for (size_t k = 0; k < clip_.frames.size(); ++k) {
      if (k > 0) {
        ASSERT_EQ(lumo_update(clip_.frames[k].time - clip_.frames[k - 1].time),
                  OK);
      }
      render_test::render(renderer_);
      ASSERT_EQ(md5_of(oracle::picture(player_), clip_), clip_.frames[k].md5)
          << "fresh session, picture " << k;
      ASSERT_EQ(textures_md5(), clip_.frames[k].md5)
          << "fresh session, picture " << k;
    }
    // The pictures were the pool's.
    if (clip_.frame_buffers) {
      EXPECT_GT(lumo_player_debug_get_frame_buffer_count(player_), 0);
    }
    lumo_close();
  }

 private:
  void transport() {
    const double frame = clip_.frames[1].time - clip_.frames[0].time;
    const double length = lumo_player_get_time_length(player_);
    EXPECT_GT(length, 0.0);
    for (int i = 0; i < 4; ++i) tick(frame, "tick");
    player_call("lumo_player_time",
                [&] { return lumo_player_time(player_, 0.5 * length); });
    check_state("seek forward");
    player_call("lumo_player_time",
                [&] { return lumo_player_time(player_, 2 * frame); });
    check_state("seek back");
    player_call("lumo_player_normalize_time",
                [&] { return lumo_player_normalize_time(player_, 0.75); });
    check_state("fraction seek");
    tick(frame, "tick after fraction seek");
    if (player_call("lumo_player_stop",
                    [&] { return lumo_player_stop(player_); }) == OK) {
      EXPECT_EQ(lumo_player_state(player_), PLAYER_STOPPED);
      EXPECT_EQ(lumo_player_get_time(player_), 0.0);
    }
    player_call("lumo_player_play", [&] { return lumo_player_play(player_); });
    tick(frame, "tick after play");
    tick(frame, "second tick after play");
    const int looping = player_call("lumo_player_set_loop", [&] {
      return lumo_player_set_loop(player_, true);
    });
    for (int i = 0; i < 4; ++i) tick(0.4 * length, "looping tick");
    if (looping == OK && lumo_player_state(player_) == PLAYER_PLAYING) {
      const int r = player_call("lumo_player_set_loop", [&] {
        return lumo_player_set_loop(player_, false);
      });
      tick(length, "tick to the end");
      if (r == OK) {
        EXPECT_EQ(lumo_player_state(player_), PLAYER_ENDED);
      }
    }
    tick(frame, "tick past the end");
  }

  template <typename Call>
  int player_call(const char* name, Call&& call) {
    const int r = armed(call);
    expect_one_of(name, r, {OK, ERR_PLAYER_HANDLE});
    return r;
  }

  void tick(double dt, const char* where) {
    const int r = armed([dt] { return lumo_update(dt); });
    expect_one_of("lumo_update", r, {OK, ERR_NOT_OPEN});
    armed([&] {
      render_test::render(renderer_ < 0 ? 0 : renderer_);
      return 0;
    });
    check_state(where);
  }

  // Read un-armed: every getter tells the truth about the player.
  void check_state(const char* where) {
    SCOPED_TRACE(where);
    EXPECT_FALSE(lumo_is_updating());
    EXPECT_TRUE(lumo_player_is_open(player_));
    const int state = lumo_player_state(player_);
    EXPECT_TRUE(state >= PLAYER_STOPPED && state <= PLAYER_ENDED) << state;
    const double time = lumo_player_get_time(player_);
    const double length = lumo_player_get_time_length(player_);
    EXPECT_TRUE(time >= 0 && time <= length) << time << " of " << length;
    const oracle::Picture p = oracle::picture(player_);
    if (p.y > 0) {
      // A picture shown is one of the stream's, never a half-decoded one.
      // With alpha: opaque after a failed alpha frame, or still the colour
      // picture of before, when switching alpha on could not decode again.
      if (clip_.alpha && (p.opaque || p.a == 0)) {
        EXPECT_EQ(clip_.colours.count(p.md5), 1u)
            << "colours ffmpeg never shows, frame " << p.frame_number;
      } else {
        EXPECT_EQ(clip_.pictures.count(md5_of(p, clip_)), 1u)
            << "a picture ffmpeg never shows, frame " << p.frame_number;
      }
      if (clip_.alpha && p.a > 0) {
        EXPECT_EQ(p.a, p.y);
      }
      EXPECT_EQ(p.y, size_t(p.width) * size_t(p.height));
      const size_t chroma = size_t((p.width + 1) / 2) * ((p.height + 1) / 2);
      EXPECT_EQ(p.u, chroma);
      EXPECT_EQ(p.v, chroma);
    } else {
      EXPECT_EQ(p.u + p.v, 0u);
    }
    if (renderer_ >= 0) {
      EXPECT_EQ(lumo_renderer_get_frame(renderer_), p.frame_number);
      const int uploaded = lumo_renderer_get_uploaded_frame(renderer_);
      EXPECT_GE(uploaded, -1);
    }
  }

  std::string textures_md5() const {
    lumo_host::Md5 md5;
    for (int i = 0; i < clip_.planes; ++i) {
      const std::vector<uint8_t> texels = engine_->texels(texture_[i]);
      md5.update(texels.data(), texels.size());
    }
    return md5.hex();
  }

  const Clip& clip_;
  lumo_host::FakeEngine* engine_ = nullptr;
  lumo_host::Texture* texture_[4] = {};
  int size_[4][2] = {};
  int source_ = -1, player_ = -1, renderer_ = -1;
};

lumo_host::EngineOptions quiet_engine() {
  // The stand-in device records nothing, so an upload allocates nothing of
  // its own inside an armed call.
  lumo_host::EngineOptions options;
  options.record_uploads = false;
  options.record_bytes = false;
  return options;
}

// Runs one whole session under the given failure plan; answers the armed
// allocation requests it made.
long run(lumo_host::FakeEngine& engine, const Clip& clip, Mode mode, long nth) {
  const int descriptors = lumo_test::open_descriptors();
  failing_alloc::start(mode, nth);
  Session session(engine, clip);
  session.play_armed();
  session.recover();
  session.close_armed();
  const long requests = failing_alloc::requests();
  EXPECT_EQ(failing_alloc::live(), 0) << "armed allocations never freed";
  failing_alloc::forget_live();
  EXPECT_EQ(lumo_test::open_descriptors(), descriptors) << "a file left open";
  Session(engine, clip).fresh();
  return requests;
}

using failing_alloc::plan;

class AllocFailure : public ::testing::TestWithParam<Case> {};

TEST_P(AllocFailure, EveryAllocationOfASessionMayFail) {
  ASSERT_TRUE(failing_alloc::hooks_installed());
  const Clip clip = load_clip(GetParam());
  ASSERT_FALSE(HasFailure());
  render_test::LoadedEngine engine(quiet_engine());
  // The first session also makes the library's one-time allocations; the
  // counted one must then be repeatable, or N would name different calls.
  run(*engine, clip, Mode::kNever, 0);
  const long total = run(*engine, clip, Mode::kNever, 0);
  ASSERT_EQ(run(*engine, clip, Mode::kNever, 0), total);
  ASSERT_GT(total, 0);
  std::printf("%s%s%s: %ld allocations in a clean session\n", GetParam().name,
              GetParam().alpha ? " (alpha)" : "",
              GetParam().convert ? " (convert)" : "", total);
  for (Mode mode : {Mode::kOnce, Mode::kFromNthOn}) {
    for (long n = 1; n <= total && !HasFailure(); ++n) {
      SCOPED_TRACE(plan(mode, n));
      run(*engine, clip, mode, n);
      if (mode == Mode::kFromNthOn) {
        EXPECT_GE(failing_alloc::failures(), 1);
      }
    }
  }
}

// Opens a source and an autoplaying player with the given failure plan and
// answers the armed requests; a refused open is made again un-armed.
long open_with(const Clip& clip, Mode mode, long nth, int& player) {
  failing_alloc::start(mode, nth);
  int source = armed(
      [&] { return lumo_source_open_from_uri(clip.path.c_str(), 0, 0, 0); });
  if (source < 0)
    source = lumo_source_open_from_uri(clip.path.c_str(), 0, 0, 0);
  player = armed([&] {
    return lumo_player_open_advanced(source, BACKEND_SOFTWARE, true, false, 0);
  });
  if (player >= 0) {
    armed([&] {
      if (clip.alpha) lumo_player_set_alpha(player, true);
      if (clip.convert) lumo_player_set_convert(player, true);
      return 0;
    });
  }
  const long requests = failing_alloc::requests();
  if (player < 0) {
    player = lumo_player_open_advanced(source, 1, true, false, 0);
    apply_settings(player, clip);
  }
  return requests;
}

// A failure while the first picture is decoded is transient: once memory is
// back, the next tick shows exactly what ffmpeg shows at that time, with no
// frame lost on the way. (Not so for an alpha frame: a failed one makes the
// pictures opaque until the next alpha keyframe.)
class FirstPicture : public ::testing::TestWithParam<Case> {};

TEST_P(FirstPicture, AFailedFirstPictureLosesNoFrame) {
  ASSERT_TRUE(failing_alloc::hooks_installed());
  const Clip clip = load_clip(GetParam());
  ASSERT_FALSE(HasFailure());
  int player = -1;
  long total = 0;
  {
    lumo_test::OpenContext context;
    total = open_with(clip, Mode::kNever, 0, player);
  }
  failing_alloc::forget_live();
  for (long n = 1; n <= total && !HasFailure(); ++n) {
    SCOPED_TRACE(plan(Mode::kOnce, n));
    {
      lumo_test::OpenContext context;
      open_with(clip, Mode::kOnce, n, player);
      ASSERT_GE(player, 0);
      for (size_t k = 1; k < clip.frames.size(); ++k) {
        ASSERT_EQ(lumo_update(clip.frames[k].time - clip.frames[k - 1].time),
                  OK);
        ASSERT_EQ(md5_of(oracle::picture(player), clip), clip.frames[k].md5)
            << "picture " << k;
      }
    }
    EXPECT_EQ(failing_alloc::live(), 0) << "armed allocations never freed";
    failing_alloc::forget_live();
  }
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.name) + (info.param.alpha ? "_alpha" : "") +
         (info.param.convert ? "_convert" : "") +
         (info.param.frames ? "_frame_buffers" : "");
}

INSTANTIATE_TEST_SUITE_P(
    Corpus, FirstPicture,
    ::testing::Values(Case{"ff_vp8_160x120"}, Case{"ff_vp9_65x49"},
                      Case{"vpxenc_vp8_altref"}, Case{"vpxenc_vp9_superframes"},
                      Case{"ff_vp9_yuv444p_65x49", false, true},
                      Case{"ff_vp9_yuv422p10le", false, true}),
    case_name);

INSTANTIATE_TEST_SUITE_P(
    Corpus, AllocFailure,
    ::testing::Values(Case{"ff_vp8_160x120"}, Case{"ff_vp9_65x49"},
                      Case{"vpxenc_vp8_altref"}, Case{"vpxenc_vp9_superframes"},
                      Case{"ff_vp8_alpha_161x121", true, false},
                      Case{"ff_vp9_alpha_altref", true, false},
                      Case{"ff_vp9_yuv444p_65x49", false, true},
                      Case{"ff_vp9_yuv422p10le", false, true},
                      Case{"ff_vp9_65x49", false, false, true},
                      Case{"vpxenc_vp9_superframes", false, false, true},
                      Case{"ff_vp8_alpha_161x121", true, false, true},
                      Case{"ff_vp9_yuv444p_65x49", false, true, true}),
    case_name);

}  // namespace
