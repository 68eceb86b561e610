// Plays through lumo2.dll the way an engine on Direct3D 12 does: the DLL
// loaded at run time, renderer backend 7 on the engine's own device (wine's
// Direct3D 12 on lavapipe), R8 resources as the engine's textures, a
// command list per frame with frames in flight and frames held back, and
// each of the engine's interface versions 7, 6 and 5. Every picture is read
// back in the frame that uploaded it, once that frame has run, and compared
// with ffmpeg's.
#include "windows/d3d12_engine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "host/md5.h"
#include "lumo.h"
#include "oracle/corpus_files.h"

namespace {

using d3d12_host::Engine;
using d3d12_host::Options;
using d3d12_host::Readback;
using d3d12_host::Texture;

// clang-format off
#define D3D12_HOST_LUMO_FUNCTIONS(X) \
  X(lumo_open) X(lumo_close) \
  X(lumo_source_open_from_uri) X(lumo_source_close) \
  X(lumo_player_open_advanced) X(lumo_player_close) X(lumo_player_time) \
  X(lumo_player_has_alpha) X(lumo_player_set_alpha) X(lumo_player_set_decode_ahead) \
  X(lumo_player_get_buffer_width) X(lumo_player_get_buffer_height) \
  X(lumo_renderer_open_advanced) X(lumo_renderer_get_uploaded_frame) \
  X(lumo_renderer_backend_is_mounted) X(LumoRendererUnity_SetUnityTexture) \
  X(UnityPluginLoad) X(UnityPluginUnload) X(GetRenderEventFunc)
// clang-format on

std::string env(const char* name) {
  const char* value = std::getenv(name);
  // An unset variable reads as an empty string, so a missing LUMO_DLL shows up as a failed load in
  // SetUp instead of a crash on a null pointer here.
  return value ? value : "";
}

// One function pointer for each name in the list above, typed from its declaration in lumo.h, so a
// changed signature is a compile error in the calls below. The `::` is needed because each member
// has the same name as the function it points to.
struct Lumo {
  HMODULE module = nullptr;
  std::string missing;
#define D3D12_HOST_DECLARE(name) decltype(&::name) name = nullptr;
  D3D12_HOST_LUMO_FUNCTIONS(D3D12_HOST_DECLARE)
#undef D3D12_HOST_DECLARE
};

// Names that cannot be found are gathered in `missing`, each after a space, so that one run
// reports them all. If the DLL itself does not load, the pointers stay null and `missing` stays
// empty, which is why SetUp checks the module first.
Lumo load_lumo() {
  Lumo api;
  api.module = LoadLibraryA(env("LUMO_DLL").c_str());
  if (!api.module) return api;
#define D3D12_HOST_LOAD(name)                                      \
  api.name = reinterpret_cast<decltype(api.name)>(                 \
      reinterpret_cast<void*>(GetProcAddress(api.module, #name))); \
  if (!api.name) api.missing += " " #name;
  D3D12_HOST_LUMO_FUNCTIONS(D3D12_HOST_LOAD)
#undef D3D12_HOST_LOAD
  return api;
}

const Lumo& lumo() {
  // The static runs the load once, at the first call, and keeps its result, failed or not, for the
  // whole process. The tests therefore share one loaded DLL and what it keeps between them.
  static const Lumo api = load_lumo();
  return api;
}

std::string corpus_dir() { return env("LUMO_CORPUS_DIR") + "/"; }

// The fill of new textures. A plane that still holds only this value after a frame was not written
// by the plug-in.
constexpr uint8_t kUntouched = 0x5A;

// Hashes the planes one after another in texture order, as one run of bytes without row padding,
// and leaves the total in `size`. A 4x2 picture with two 2x1 chroma planes gives 8 + 2 + 2 = 12
// bytes.
std::string md5_of(const Readback& r, size_t* size) {
  lumo_host::Md5 md5;
  *size = 0;
  for (const std::vector<uint8_t>& plane : r.planes) {
    md5.update(plane.data(), plane.size());
    *size += plane.size();
  }
  return md5.hex();
}

// A picture whose frame may not have run yet. The readback is shared with the engine, which fills
// it later; the sum and size to compare it with are kept beside it until then.
struct Expected {
  std::shared_ptr<Readback> readback;
  std::string md5;
  size_t size = 0;
  std::string what;
};

// What one clip has open in the library, with -1 for a handle not opened yet. The sizes start at
// zero so that the first refresh_sizes reports a change and the caller binds textures. The
// textures belong to the engine and are only pointed to here.
struct Playback {
  int source = -1;
  int player = -1;
  int renderer = -1;
  int planes = 3;
  int width[4] = {};
  int height[4] = {};
  Texture* textures[4] = {};

  std::vector<Texture*> bound() const {
    return std::vector<Texture*>(textures, textures + planes);
  }
};

struct Mode {
  const char* name;
  int version;
  int in_flight;
  int delay;
  int ahead;  // decode-ahead: frame buffers
};

// gtest finds this operator when it prints a parameter; without it a failure would show the bytes
// of the struct.
std::ostream& operator<<(std::ostream& out, const Mode& m) {
  return out << m.name;
}

// Picks the first manifest entry that is I420 and expected to play, and reads its reference sums
// into `frames`. With no such entry `frames` is left as it was, so callers check that it is not
// empty.
std::string first_clip(std::vector<oracle::OracleFrame>* frames) {
  for (const oracle::CorpusEntry& e : oracle::read_manifest(corpus_dir())) {
    if (!e.i420 || e.expect != "play") continue;
    *frames = oracle::read_framemd5(corpus_dir() + e.oracle);
    return e.file;
  }
  return "";
}

// Owns the engine and the queue of pictures still to be compared. A test starts an engine, loads
// the plug-in against it, opens a clip, then uploads pictures; check_ready compares them as their
// frames finish. The plug-in must be loaded before a renderer is opened, since opening one needs a
// mounted backend.
class D3D12Host : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(lumo().module, nullptr)
        << "LoadLibrary failed for LUMO_DLL='" << env("LUMO_DLL") << "'";
    ASSERT_EQ(lumo().missing, "") << "not exported:" << lumo().missing;
  }

  void TearDown() override {
    // The plug-in was given the engine's interface table, so it is unloaded while the engine still
    // exists.
    if (loaded_) lumo().UnityPluginUnload();
    engine_.reset();
  }

  // No skip: without a device nothing here is tested.
  void start_engine(const Options& options) {
    if (loaded_) lumo().UnityPluginUnload();
    loaded_ = false;
    // The old engine is destroyed before the new one is built. Assigning make_unique alone would
    // construct the second while the first was still alive, and only one may exist at a time.
    engine_.reset();
    engine_ = std::make_unique<Engine>(options);
    ASSERT_EQ(engine_->error(), "");
  }

  void load_plugin() {
    lumo().UnityPluginLoad(engine_->interfaces());
    loaded_ = true;
  }

  void event(const Playback& p) {
    // The event id carries the renderer: slot 3 is sent as RENDER_EVENT_BASE + 3. This must be
    // called between begin_frame and end_frame.
    engine_->render_event(lumo().GetRenderEventFunc(),
                          RENDER_EVENT_BASE + p.renderer);
  }

  // Reads the size of each plane from the player and tells whether any differs from the last one
  // seen. The loop does not stop at the first difference, because the caller needs all the new
  // sizes to create textures.
  bool refresh_sizes(Playback& p) {
    bool changed = false;
    for (int i = 0; i < p.planes; ++i) {
      const int w = lumo().lumo_player_get_buffer_width(p.player, i);
      const int h = lumo().lumo_player_get_buffer_height(p.player, i);
      // Compared before the stored size is overwritten below; the other way round no change would
      // ever be seen.
      changed |= w != p.width[i] || h != p.height[i];
      p.width[i] = w;
      p.height[i] = h;
    }
    return changed;
  }

  // Gives each plane a fresh texture of its current size and binds it. The earlier textures are
  // not released here, as frames still in flight may refer to them.
  void bind_new_textures(Playback& p) {
    for (int i = 0; i < p.planes; ++i) {
      p.textures[i] = engine_->create_texture(UINT(p.width[i]),
                                              UINT(p.height[i]), kUntouched);
      // A fatal assertion only leaves this method, so callers wrap the call in
      // ASSERT_NO_FATAL_FAILURE to stop as well.
      ASSERT_NE(p.textures[i], nullptr);
      lumo().LumoRendererUnity_SetUnityTexture(
          p.renderer, i, p.textures[i]->native(), p.width[i], p.height[i]);
    }
  }

  void open(const std::string& path, bool alpha, Playback& p) {
    const std::string uri = "file:///" + path;
    p.source = lumo().lumo_source_open_from_uri(uri.c_str(), 0, 0, 0);
    ASSERT_GE(p.source, 0) << uri;
    p.player = lumo().lumo_player_open_advanced(p.source, BACKEND_SOFTWARE,
                                                false, false, 0.0);
    ASSERT_GE(p.player, 0) << uri;
    if (alpha) {
      ASSERT_TRUE(lumo().lumo_player_has_alpha(p.player));
      ASSERT_EQ(lumo().lumo_player_set_alpha(p.player, true), OK);
      // The fourth plane makes the loops over sizes, textures and readbacks take in alpha, so it
      // is set before the first refresh_sizes.
      p.planes = 4;
    }
    p.renderer =
        lumo().lumo_renderer_open_advanced(p.player, 0, BACKEND_D3D12, 0);
    ASSERT_GE(p.renderer, 0) << uri;
  }

  void close(Playback& p) {
    EXPECT_EQ(lumo().lumo_player_close(p.player), OK);
    EXPECT_EQ(lumo().lumo_source_close(p.source), OK);
  }

  // Compares finished readbacks from the front of the queue, in the order they were recorded, and
  // stops at the first that is not ready, so it does not wait. With `all` it first has the engine
  // finish its frames, and then nothing may be left over.
  void check_ready(bool all) {
    if (all) engine_->finish();
    while (!expected_.empty() && expected_.front().readback->ready) {
      const Expected& e = expected_.front();
      size_t size = 0;
      const std::string md5 = md5_of(*e.readback, &size);
      EXPECT_EQ(size, e.size) << e.what;
      EXPECT_EQ(md5, e.md5)
          << e.what << ", read back in frame " << e.readback->frame;
      // `e` refers to the front element, so the pop comes after its last use.
      expected_.pop_front();
      ++checked_;
    }
    if (all) {
      EXPECT_TRUE(expected_.empty());
    }
  }

  // One frame: the render event, then the readback in the same list.
  void upload(Playback& p, const oracle::OracleFrame& sum,
              const std::string& what) {
    engine_->begin_frame();
    event(p);
    // The readback is recorded after the event, so its copies see what the plug-in wrote in this
    // frame. At this point it is only a promise: `ready` is looked at later, by check_ready.
    expected_.push_back(
        Expected{engine_->read_back(p.bound()), sum.md5, sum.size, what});
    engine_->end_frame();
  }

  // With `ahead`, decode-ahead is on: the pictures are frame buffers,
  // uploaded from rows of their stride.
  void play_by_seeking(const std::string& file, const std::string& sums_file,
                       bool alpha, int ahead = 0) {
    const std::vector<oracle::OracleFrame> sums =
        oracle::read_framemd5(corpus_dir() + sums_file);
    ASSERT_FALSE(sums.empty()) << sums_file;
    Playback p;
    ASSERT_NO_FATAL_FAILURE(open(corpus_dir() + file, alpha, p));
    ASSERT_EQ(lumo().lumo_player_set_decode_ahead(p.player, ahead), OK);
    for (size_t i = 0; i < sums.size(); ++i) {
      ASSERT_EQ(lumo().lumo_player_time(p.player, sums[i].time), OK);
      // True for the first picture, whose sizes are compared with zero, and again wherever the
      // clip changes size. In between, the same textures are written again while earlier frames
      // may still be pending.
      if (refresh_sizes(p)) {
        ASSERT_NO_FATAL_FAILURE(bind_new_textures(p));
      }
      std::ostringstream what;
      what << file << " picture " << i << " at " << sums[i].time << " s";
      upload(p, sums[i], what.str());
      // Checked right after the frame was recorded, even when its submission is held back: the
      // number follows what was recorded, not what the GPU has finished.
      ASSERT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), int(i))
          << what.str();
      check_ready(false);
    }
    // With a submission delay the last frames may not have run yet. Their pictures are compared
    // after the player is closed, so the copies must not depend on the player still being open.
    close(p);
  }

  std::unique_ptr<Engine> engine_;
  bool loaded_ = false;
  std::deque<Expected> expected_;
  // Pictures compared so far, not pictures uploaded; the two agree only after check_ready(true).
  int checked_ = 0;
};

class D3D12Corpus : public D3D12Host,
                    public ::testing::WithParamInterface<Mode> {};

// The numbers are version, frames in flight, submission delay and decode-ahead: the second entry
// offers version 7 with three frames in flight and a delay of four.
const Mode kModes[] = {
    {"v7", 7, 2, 0, 0},
    // Every command list runs four frames after it was recorded.
    {"v7_submitted_four_frames_late", 7, 3, 4, 0},
    {"v6", 6, 2, 0, 0},
    // No recording state: a list of the library's own, run by the engine.
    {"v5_own_list", 5, 2, 0, 0},
    // Pictures in frame buffers, staged from rows of their stride.
    {"v7_frame_buffers", 7, 2, 2, 3},
};

INSTANTIATE_TEST_SUITE_P(Versions, D3D12Corpus, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                           // gtest accepts only letters, digits and underscores in these names, so
                           // the names in kModes must keep to them.
                           return std::string(info.param.name);
                         });

// The whole corpus (size changes included), every picture against ffmpeg's,
// the render thread never waiting on the frame fence.
TEST_P(D3D12Corpus, EveryCorpusPictureReachesTheTextures) {
  const Mode mode = GetParam();
  Options options;
  options.version = mode.version;
  options.frames_in_flight = mode.in_flight;
  options.submit_delay = mode.delay;
  ASSERT_NO_FATAL_FAILURE(start_engine(options));
  load_plugin();
  ASSERT_TRUE(lumo().lumo_renderer_backend_is_mounted(BACKEND_D3D12));
  ASSERT_EQ(lumo().lumo_open(4, 4, 4), OK);
  int files = 0;
  for (const oracle::CorpusEntry& e : oracle::read_manifest(corpus_dir())) {
    if (!e.i420 || e.expect != "play") continue;
    SCOPED_TRACE(e.file);
    ASSERT_NO_FATAL_FAILURE(
        play_by_seeking(e.file, e.oracle, false, mode.ahead));
    ++files;
  }
  ASSERT_GT(files, 0) << "no playable file in " << corpus_dir();
  // Has to come before the counts below, because it brings `checked_` up to the number of pictures
  // uploaded.
  check_ready(true);
  RecordProperty("pictures", checked_);
  EXPECT_EQ(engine_->plugin_waits(), 0)
      << "the render thread waited for the GPU";
  EXPECT_EQ(engine_->unconfigured_events(), 0);
  // Version 5 runs one list of the plug-in's for each picture, so 40 pictures mean 40 lists. With
  // 6 and 7 the copies go into the engine's list and the count stays at zero.
  EXPECT_EQ(engine_->lists_executed(), mode.version == 5 ? checked_ : 0);
}

TEST_F(D3D12Host, EveryAlphaPictureReachesFourTextures) {
  Options options;
  options.frames_in_flight = 3;
  options.submit_delay = 2;
  ASSERT_NO_FATAL_FAILURE(start_engine(options));
  load_plugin();
  ASSERT_EQ(lumo().lumo_open(4, 4, 4), OK);
  int played = 0;
  for (const oracle::ExtensionEntry& e :
       oracle::read_extensions(corpus_dir(), "alpha")) {
    if (e.detail != "-") continue;
    // Each file is played twice, without and with decode-ahead, and both count as played: the ten
    // asked for below are five files.
    for (const int ahead : {0, 3}) {
      SCOPED_TRACE(e.file + (ahead ? ", frame buffers" : ""));
      ASSERT_NO_FATAL_FAILURE(
          play_by_seeking(e.file, e.reference, true, ahead));
      ++played;
    }
  }
  EXPECT_GE(played, 10);
  check_ready(true);
  EXPECT_EQ(engine_->plugin_waits(), 0);
}

// Whichever version the engine offers, backend 7 alone is mounted, and with
// 6 and 7 the event of every renderer slot is configured. Without any
// version, or while the engine renders something else, nothing is mounted
// or uploaded.
TEST_F(D3D12Host, EachInterfaceVersionMountsBackend7Alone) {
  for (int version : {7, 6, 5}) {
    SCOPED_TRACE(version);
    Options options;
    options.version = version;
    ASSERT_NO_FATAL_FAILURE(start_engine(options));
    load_plugin();
    EXPECT_TRUE(lumo().lumo_renderer_backend_is_mounted(BACKEND_D3D12));
    for (int backend : {1, 2, 3, 4, 5, 6}) {
      EXPECT_FALSE(lumo().lumo_renderer_backend_is_mounted(backend)) << backend;
    }
    const auto& configs = engine_->event_configs();
    // 256 renderer slots, one event each. Version 5 is expected to configure none, so the loop
    // over the slots is skipped for it.
    EXPECT_EQ(configs.size(), version == 5 ? 0u : 256u);
    for (int slot = 0; slot < 256 && version != 5; ++slot) {
      EXPECT_EQ(configs.count(RENDER_EVENT_BASE + slot), 1u) << slot;
    }
  }
  std::vector<oracle::OracleFrame> frames;
  const std::string clip = first_clip(&frames);
  ASSERT_FALSE(frames.empty());
  ASSERT_EQ(lumo().lumo_open(4, 4, 4), OK);
  Playback p;
  ASSERT_NO_FATAL_FAILURE(open(corpus_dir() + clip, false, p));
  ASSERT_EQ(lumo().lumo_player_time(p.player, frames[0].time), OK);
  refresh_sizes(p);
  ASSERT_NO_FATAL_FAILURE(bind_new_textures(p));
  // The engine left over from the loop offers version 5, so an upload would show as an executed
  // list. The renderer changes after the plug-in was loaded and without a device event, so the
  // plug-in has to notice it when the render event arrives.
  engine_->set_renderer(kUnityGfxRendererD3D11);
  engine_->begin_frame();
  event(p);
  engine_->end_frame();
  // -1 means that no picture has been uploaded; the same picture goes through below once the
  // renderer is set back.
  EXPECT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), -1);
  EXPECT_EQ(engine_->lists_executed(), 0);
  engine_->set_renderer(kUnityGfxRendererD3D12);
  upload(p, frames[0], "picture 0");
  EXPECT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), 0);
  check_ready(true);

  Options none;
  // None of 7, 6 and 5, so the plug-in finds no Direct3D 12 interface to use.
  none.version = 0;
  ASSERT_NO_FATAL_FAILURE(start_engine(none));
  load_plugin();
  EXPECT_FALSE(lumo().lumo_renderer_backend_is_mounted(BACKEND_D3D12));
  ASSERT_EQ(lumo().lumo_open(4, 4, 4), OK);
  const std::string uri = "file:///" + corpus_dir() + clip;
  const int source = lumo().lumo_source_open_from_uri(uri.c_str(), 0, 0, 0);
  const int player = lumo().lumo_player_open_advanced(source, BACKEND_SOFTWARE,
                                                      true, false, 0.0);
  ASSERT_GE(player, 0);
  EXPECT_EQ(lumo().lumo_renderer_open_advanced(player, 0, BACKEND_D3D12, 0),
            ERR_BACKEND_NOT_MOUNTED);
}

// A texture the plane cannot go into (four bytes a texel, or narrower than
// bound) is left alone while the other planes are uploaded; uploaded_frame
// stays until it is fixed.
TEST_F(D3D12Host, APlaneDirect3D12CannotTakeHoldsBackTheUploadedFrame) {
  // One version that records into the engine's list and one that hands in its own, since a plane
  // can be refused on either path.
  for (int version : {7, 5}) {
    SCOPED_TRACE(version);
    Options options;
    options.version = version;
    ASSERT_NO_FATAL_FAILURE(start_engine(options));
    load_plugin();
    std::vector<oracle::OracleFrame> frames;
    const std::string clip = first_clip(&frames);
    ASSERT_GT(frames.size(), 1u);
    ASSERT_EQ(lumo().lumo_open(4, 4, 4), OK);
    Playback p;
    ASSERT_NO_FATAL_FAILURE(open(corpus_dir() + clip, false, p));
    ASSERT_EQ(lumo().lumo_player_time(p.player, frames[0].time), OK);
    refresh_sizes(p);
    ASSERT_NO_FATAL_FAILURE(bind_new_textures(p));
    engine_->begin_frame();
    event(p);
    // Picture 0 is kept as a readback of its own, since the cases below compare planes with it to
    // show that they changed.
    std::shared_ptr<Readback> good = engine_->read_back(p.bound());
    engine_->end_frame();
    engine_->finish();
    size_t size = 0;
    ASSERT_EQ(md5_of(*good, &size), frames[0].md5);
    ASSERT_EQ(lumo().lumo_player_time(p.player, frames[1].time), OK);
    struct Case {
      const char* name;
      int plane;
      DXGI_FORMAT format;
      // Taken off the width of the texture only. For an 88 texel plane the texture is 87 wide but
      // is still bound as 88, so the bound size alone does not reveal the mismatch.
      int narrower;
    };
    const Case cases[] = {
        {"four bytes a texel", 0, DXGI_FORMAT_R8G8B8A8_UNORM, 0},
        {"one texel narrower than bound", 2, DXGI_FORMAT_R8_UNORM, 1},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      Texture* bad = engine_->create_texture(
          UINT(p.width[c.plane] - c.narrower), UINT(p.height[c.plane]),
          kUntouched, c.format);
      ASSERT_NE(bad, nullptr);
      lumo().LumoRendererUnity_SetUnityTexture(p.renderer, c.plane,
                                               bad->native(), p.width[c.plane],
                                               p.height[c.plane]);
      std::vector<Texture*> others;
      // The other planes get new textures in each case too. Otherwise the second case would find
      // picture 1 already there from the first and prove nothing.
      for (int q = 0; q < 3; ++q) {
        if (q == c.plane) continue;
        Texture* t = engine_->create_texture(UINT(p.width[q]),
                                             UINT(p.height[q]), kUntouched);
        lumo().LumoRendererUnity_SetUnityTexture(p.renderer, q, t->native(),
                                                 p.width[q], p.height[q]);
        others.push_back(t);
      }
      // The bad texture goes last: with plane 2 refused the readback holds planes 0, 1, 2, and
      // with plane 0 refused it holds 1, 2, 0.
      others.push_back(bad);
      engine_->begin_frame();
      event(p);
      std::shared_ptr<Readback> got = engine_->read_back(others);
      engine_->end_frame();
      engine_->finish();
      EXPECT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), 0);
      ASSERT_TRUE(got->ready);
      // Index into the readback, which skips the refused plane. With plane 0 refused, q = 1 is at
      // 0 and q = 2 at 1, and `at` ends as 2, the bad texture.
      int at = 0;
      for (int q = 0; q < 3; ++q) {
        if (q == c.plane) continue;
        EXPECT_NE(got->planes[at], good->planes[q])
            << "plane " << q << " still holds the first picture";
        EXPECT_NE(got->planes[at],
                  std::vector<uint8_t>(got->planes[at].size(), kUntouched))
            << "plane " << q << " was not uploaded";
        ++at;
      }
      EXPECT_EQ(got->planes[at],
                std::vector<uint8_t>(got->planes[at].size(), kUntouched))
          << "the texture that cannot take the plane was written";
    }
    // The player has not moved since the cases, so binding fitting textures is enough for picture
    // 1 to go up whole and for the number to move from 0 to 1.
    bind_new_textures(p);
    upload(p, frames[1], "picture 1");
    EXPECT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), 1);
    check_ready(true);
  }
}

// A device shutdown while frames may still copy from the staging memory:
// the library waits for the frame fence there (and only there), lets go of
// every resource it made (the device's references are the engine's alone
// again), uploads nothing until the next initialisation, and then every
// picture is right again.
TEST_F(D3D12Host, ShutdownDropsTheStagingAndInitializeResumesUploads) {
  for (int version : {7, 5}) {
    SCOPED_TRACE(version);
    Options options;
    options.version = version;
    options.frames_in_flight = 3;
    options.submit_delay = 2;
    ASSERT_NO_FATAL_FAILURE(start_engine(options));
    std::vector<oracle::OracleFrame> frames;
    const std::string clip = first_clip(&frames);
    // Pictures up to index 8 are used below.
    ASSERT_GT(frames.size(), 8u);
    ASSERT_EQ(lumo().lumo_open(4, 4, 4), OK);
    Playback p;
    load_plugin();
    ASSERT_NO_FATAL_FAILURE(open(corpus_dir() + clip, false, p));
    refresh_sizes(p);
    ASSERT_NO_FATAL_FAILURE(bind_new_textures(p));
    // Taken after the textures were created and before the first upload, so that anything above it
    // later comes from what the uploads made.
    const ULONG references = engine_->device_references();
    for (size_t i = 0; i < 4; ++i) {
      ASSERT_EQ(lumo().lumo_player_time(p.player, frames[i].time), OK);
      upload(p, frames[i], "picture " + std::to_string(i));
    }
    ASSERT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), 3);
    EXPECT_GT(engine_->device_references(), references);
    EXPECT_EQ(engine_->plugin_waits(), 0);
    // The shutdown may wait on the frame fence, and a frame that is still held back cannot signal
    // it, so the held frames are dealt with first.
    engine_->flush();
    ASSERT_TRUE(engine_->device_event(kUnityGfxDeviceEventShutdown));
    // One wait at most; none is also right, if the frames had already run by then.
    EXPECT_LE(engine_->plugin_waits(), 1);
    EXPECT_FALSE(lumo().lumo_renderer_backend_is_mounted(BACKEND_D3D12));
    // The four pictures recorded before the shutdown must still be right, which they would not be
    // if the staging memory had gone before its copies ran.
    check_ready(true);
    EXPECT_EQ(engine_->device_references(), references)
        << "the library still holds resources of the device";
    ASSERT_EQ(lumo().lumo_player_time(p.player, frames[5].time), OK);
    engine_->begin_frame();
    event(p);
    engine_->end_frame();
    // Still 3: the seek to picture 5 reached the player, but the event uploaded nothing.
    EXPECT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), 3);

    ASSERT_TRUE(engine_->device_event(kUnityGfxDeviceEventInitialize));
    EXPECT_TRUE(lumo().lumo_renderer_backend_is_mounted(BACKEND_D3D12));
    // Begins with the picture that was refused during the shutdown, on the same player, renderer
    // and textures; nothing is opened or bound again.
    for (size_t i = 5; i < 9; ++i) {
      ASSERT_EQ(lumo().lumo_player_time(p.player, frames[i].time), OK);
      upload(p, frames[i], "picture " + std::to_string(i));
    }
    EXPECT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), 8);
    check_ready(true);
    // Unloaded here instead of in TearDown, so that the references can be counted while the engine
    // is still alive. Clearing `loaded_` prevents a second unload.
    lumo().UnityPluginUnload();
    loaded_ = false;
    EXPECT_EQ(engine_->device_references(), references);
  }
}

}  // namespace
