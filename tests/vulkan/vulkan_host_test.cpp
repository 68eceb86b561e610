// Plays through liblumo2.so (lumo2.dll under wine) the way an engine on
// Vulkan does: the library loaded at run time, renderer backend 6 on the
// engine's own device (lavapipe), R8 images as the engine's textures, a
// command buffer per frame with 1 to 3 frames in flight, and frames held
// back from submission. Every picture is read back in the frame that
// uploaded it, once that frame has run on the GPU, and compared with
// ffmpeg's; the validation layer (with its synchronisation checks) must say
// nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <deque>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#else
#include <dlfcn.h>
#endif

#include "host/md5.h"
#include "host/vulkan_engine.h"
#include "lumo.h"
#include "oracle/corpus_files.h"

namespace {

using lumo_host::Readback;
using lumo_host::VulkanEngine;
using lumo_host::VulkanOptions;
using lumo_host::VulkanTexture;

// clang-format off
#define VK_HOST_LUMO_FUNCTIONS(X) \
  X(lumo_open) X(lumo_close) X(lumo_update) \
  X(lumo_source_open_from_uri) X(lumo_source_close) \
  X(lumo_player_open_advanced) X(lumo_player_close) X(lumo_player_time) \
  X(lumo_player_has_alpha) X(lumo_player_set_alpha) X(lumo_player_set_decode_ahead) \
  X(lumo_player_get_buffer_width) X(lumo_player_get_buffer_height) \
  X(lumo_renderer_open_advanced) X(lumo_renderer_get_frame) X(lumo_renderer_get_uploaded_frame) \
  X(lumo_renderer_backend_is_mounted) X(LumoRendererUnity_SetUnityTexture) \
  X(UnityPluginLoad) X(UnityPluginUnload) X(GetRenderEventFunc)
// clang-format on

struct Lumo {
  void* module = nullptr;
  std::string missing;
#define VK_HOST_DECLARE(name) decltype(&::name) name = nullptr;
  VK_HOST_LUMO_FUNCTIONS(VK_HOST_DECLARE)
#undef VK_HOST_DECLARE
};

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void* find_symbol(void* module, const char* name) {
#if defined(_WIN32)
  return reinterpret_cast<void*>(
      GetProcAddress(static_cast<HMODULE>(module), name));
#else
  return dlsym(module, name);
#endif
}

// The library named by LUMO_LIBRARY, loaded as the engine loads a plug-in.
Lumo load_library() {
  Lumo api;
  const std::string path = env("LUMO_LIBRARY");
#if defined(_WIN32)
  api.module = reinterpret_cast<void*>(LoadLibraryA(path.c_str()));
#else
  api.module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
#endif
  if (!api.module) {
    api.missing = " (cannot load '" + path + "')";
    return api;
  }
#define VK_HOST_LOAD(name)                                                  \
  api.name =                                                                \
      reinterpret_cast<decltype(api.name)>(find_symbol(api.module, #name)); \
  if (!api.name) api.missing += " " #name;
  VK_HOST_LUMO_FUNCTIONS(VK_HOST_LOAD)
#undef VK_HOST_LOAD
  return api;
}

const Lumo& lumo() {
  static const Lumo api = load_library();
  return api;
}

std::string corpus_dir() { return env("LUMO_CORPUS_DIR") + "/"; }

constexpr uint8_t kUntouched = 0x5A;

// The layer's messages, a few of them, for a failure's text.
std::string first_messages(const std::vector<std::string>& messages) {
  std::ostringstream out;
  for (size_t i = 0; i < messages.size() && i < 4; ++i) {
    out << "\n  " << messages[i];
  }
  return out.str();
}

std::string md5_of(const Readback& r, size_t* size) {
  lumo_host::Md5 md5;
  *size = 0;
  for (const std::vector<uint8_t>& plane : r.planes) {
    md5.update(plane.data(), plane.size());
    *size += plane.size();
  }
  return md5.hex();
}

// A picture read back in some frame, checked once the GPU has run it.
struct Expected {
  std::shared_ptr<Readback> readback;
  std::string md5;
  size_t size = 0;
  std::string what;
};

// One renderer of backend 6 with a texture per plane.
struct Playback {
  int source = -1;
  int player = -1;
  int renderer = -1;
  int planes = 3;
  int width[4] = {};
  int height[4] = {};
  VulkanTexture* textures[4] = {};

  std::vector<VulkanTexture*> bound() const {
    return std::vector<VulkanTexture*>(textures, textures + planes);
  }
};

struct Mode {
  const char* name;
  int in_flight;
  int delay;
  bool hide_coherent;
  int ahead;  // decode-ahead: frame buffers
};

std::ostream& operator<<(std::ostream& out, const Mode& m) {
  return out << m.name;
}

class VulkanHost : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(lumo().module, nullptr) << "LUMO_LIBRARY" << lumo().missing;
    ASSERT_EQ(lumo().missing, "") << "not exported:" << lumo().missing;
  }

  void TearDown() override {
    if (loaded_) lumo().UnityPluginUnload();
    if (engine_) {
      engine_->finish();
      EXPECT_EQ(engine_->messages().size(), 0u)
          << first_messages(engine_->messages());
    }
    engine_.reset();
  }

  // Without the layer nothing here is validated, so say so loudly; wine
  // runs Windows programs, and has no Windows layer to load.
  static bool validate() {
#if defined(_WIN32)
    return false;
#else
    return true;
#endif
  }

  void start_engine(VulkanOptions options) {
    options.validation = validate();
    engine_ = std::make_unique<VulkanEngine>(options);
    ASSERT_EQ(engine_->error(), "");
    RecordProperty("vulkan_device", engine_->device_name());
  }

  void load_plugin() {
    lumo().UnityPluginLoad(engine_->interfaces());
    loaded_ = true;
  }

  void event(const Playback& p) {
    engine_->render_event(lumo().GetRenderEventFunc(),
                          RENDER_EVENT_BASE + p.renderer);
  }

  bool refresh_sizes(Playback& p) {
    bool changed = false;
    for (int i = 0; i < p.planes; ++i) {
      const int w = lumo().lumo_player_get_buffer_width(p.player, i);
      const int h = lumo().lumo_player_get_buffer_height(p.player, i);
      changed |= w != p.width[i] || h != p.height[i];
      p.width[i] = w;
      p.height[i] = h;
    }
    return changed;
  }

  // New textures, as an engine script makes them when the size changes;
  // the old ones live on in the engine while frames in flight use them.
  void bind_new_textures(Playback& p) {
    for (int i = 0; i < p.planes; ++i) {
      p.textures[i] = engine_->create_texture(
          uint32_t(p.width[i]), uint32_t(p.height[i]), kUntouched);
      ASSERT_NE(p.textures[i], nullptr);
      lumo().LumoRendererUnity_SetUnityTexture(
          p.renderer, i, p.textures[i]->native(), p.width[i], p.height[i]);
    }
  }

  void open(const std::string& path, bool alpha, Playback& p) {
    p.source = lumo().lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
    ASSERT_GE(p.source, 0) << path;
    p.player = lumo().lumo_player_open_advanced(p.source, BACKEND_SOFTWARE,
                                                false, false, 0.0);
    ASSERT_GE(p.player, 0) << path;
    if (alpha) {
      ASSERT_TRUE(lumo().lumo_player_has_alpha(p.player));
      ASSERT_EQ(lumo().lumo_player_set_alpha(p.player, true), OK);
      p.planes = 4;
    }
    p.renderer =
        lumo().lumo_renderer_open_advanced(p.player, 0, BACKEND_VULKAN, 0);
    ASSERT_GE(p.renderer, 0) << path;
  }

  void open_player_only(const std::string& path, Playback& p) {
    p.source = lumo().lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
    ASSERT_GE(p.source, 0) << path;
    p.player = lumo().lumo_player_open_advanced(p.source, BACKEND_SOFTWARE,
                                                true, false, 0.0);
    ASSERT_GE(p.player, 0) << path;
  }

  void close(Playback& p) {
    EXPECT_EQ(lumo().lumo_player_close(p.player), OK);
    EXPECT_EQ(lumo().lumo_source_close(p.source), OK);
  }

  // Compares every readback whose frame the GPU has run (all of them with
  // `all`, after finishing the GPU's work).
  void check_ready(bool all) {
    if (all) engine_->finish();
    while (!expected_.empty() && expected_.front().readback->ready) {
      const Expected& e = expected_.front();
      size_t size = 0;
      const std::string md5 = md5_of(*e.readback, &size);
      EXPECT_EQ(size, e.size) << e.what;
      EXPECT_EQ(md5, e.md5)
          << e.what << ", read back in frame " << e.readback->frame;
      expected_.pop_front();
      ++checked_;
    }
    if (all) {
      EXPECT_TRUE(expected_.empty());
    }
  }

  // Each picture is reached by seeking to its time, uploaded by a render
  // event in a frame of its own and read back in that frame.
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
      if (refresh_sizes(p)) {
        ASSERT_NO_FATAL_FAILURE(bind_new_textures(p));
      }
      engine_->begin_frame();
      event(p);
      ASSERT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), int(i))
          << "picture at " << sums[i].time << " s";
      std::ostringstream what;
      what << file << " picture " << i << " at " << sums[i].time << " s";
      expected_.push_back(Expected{engine_->read_back(p.bound()), sums[i].md5,
                                   sums[i].size, what.str()});
      engine_->end_frame();
      check_ready(false);
    }
    close(p);
  }

  std::unique_ptr<VulkanEngine> engine_;
  bool loaded_ = false;
  std::deque<Expected> expected_;
  int checked_ = 0;
};

class VulkanCorpus : public VulkanHost,
                     public ::testing::WithParamInterface<Mode> {};

const Mode kModes[] = {
    {"one_frame_in_flight", 1, 0, false, 0},
    {"two_frames_in_flight", 2, 0, false, 0},
    {"three_frames_in_flight", 3, 0, false, 0},
    // A deep queue: every command buffer is submitted four frames after it
    // was recorded, so staging memory stays in use for seven frames.
    {"submitted_four_frames_late", 3, 4, false, 0},
    // Memory shown as not coherent: every staged byte must be flushed.
    {"memory_not_coherent", 2, 0, true, 0},
    // Pictures in frame buffers, staged from rows of their stride.
    {"frame_buffers", 2, 2, false, 3},
};

INSTANTIATE_TEST_SUITE_P(Modes, VulkanCorpus, ::testing::ValuesIn(kModes),
                         [](const ::testing::TestParamInfo<Mode>& info) {
                           return std::string(info.param.name);
                         });

// The whole corpus (size changes included), every picture against ffmpeg's.
// The staging memory a frame still reads is never written again: the
// render thread never waits for the GPU, a deep queue makes the staging
// grow instead.
TEST_P(VulkanCorpus, EveryCorpusPictureReachesTheTextures) {
  const Mode mode = GetParam();
  VulkanOptions options;
  options.frames_in_flight = mode.in_flight;
  options.submit_delay = mode.delay;
  options.hide_coherent_memory = mode.hide_coherent;
  ASSERT_NO_FATAL_FAILURE(start_engine(options));
  load_plugin();
  ASSERT_TRUE(lumo().lumo_renderer_backend_is_mounted(BACKEND_VULKAN));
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
  check_ready(true);
  RecordProperty("pictures", checked_);
  const lumo_host::PluginVulkanCalls calls = engine_->plugin_calls();
  EXPECT_EQ(calls.waits, 0) << "the render thread waited for the GPU";
  EXPECT_EQ(engine_->unconfigured_events(), 0);
  if (mode.delay > 0) {
    EXPECT_GE(calls.buffers_created, 2) << "the staging never grew";
  }
  if (mode.hide_coherent) {
    EXPECT_GT(calls.memory_flushes, 0);
  }
  lumo().UnityPluginUnload();
  loaded_ = false;
  const lumo_host::PluginVulkanCalls after = engine_->plugin_calls();
  EXPECT_EQ(after.buffers_destroyed, after.buffers_created);
  EXPECT_EQ(after.memory_freed, after.memory_allocated);
}

// Alpha on, four R8 images: every picture of every alpha file, Y, U, V and
// A, as ffmpeg's libvpx wrappers decode it, with frames held back.
TEST_F(VulkanHost, EveryAlphaPictureReachesFourTextures) {
  VulkanOptions options;
  options.frames_in_flight = 3;
  options.submit_delay = 2;
  ASSERT_NO_FATAL_FAILURE(start_engine(options));
  load_plugin();
  ASSERT_EQ(lumo().lumo_open(4, 4, 4), OK);
  int played = 0;
  for (const oracle::ExtensionEntry& e :
       oracle::read_extensions(corpus_dir(), "alpha")) {
    if (e.detail != "-") continue;  // alpha planes that ffmpeg has too
    for (const int ahead : {0, 3}) {
      SCOPED_TRACE(e.file + (ahead ? ", frame buffers" : ""));
      ASSERT_NO_FATAL_FAILURE(
          play_by_seeking(e.file, e.reference, true, ahead));
      ++played;
    }
  }
  EXPECT_GE(played, 10);
  check_ready(true);
  EXPECT_EQ(engine_->plugin_calls().waits, 0);
}

// Two renderers of two sizes share the staging memory and upload in the
// same frames, each frame held back four frames: every picture of both is
// right.
TEST_F(VulkanHost, TwoRenderersUploadInTheSameFrames) {
  VulkanOptions options;
  options.frames_in_flight = 3;
  options.submit_delay = 4;
  ASSERT_NO_FATAL_FAILURE(start_engine(options));
  load_plugin();
  ASSERT_EQ(lumo().lumo_open(4, 4, 4), OK);
  struct Clip {
    std::string file;
    std::vector<oracle::OracleFrame> sums;
    Playback p;
  };
  std::vector<Clip> clips;
  int first_width = 0;
  for (const oracle::CorpusEntry& e : oracle::read_manifest(corpus_dir())) {
    if (!e.i420 || e.expect != "play" || clips.size() == 2) continue;
    if (e.header_width == first_width) continue;
    first_width = e.header_width;
    clips.push_back(Clip{e.file, oracle::read_framemd5(corpus_dir() + e.oracle),
                         Playback{}});
  }
  for (Clip& c : clips) {
    ASSERT_NO_FATAL_FAILURE(open(corpus_dir() + c.file, false, c.p));
  }
  ASSERT_EQ(clips.size(), 2u);
  const size_t pictures = std::min(clips[0].sums.size(), clips[1].sums.size());
  ASSERT_GT(pictures, 8u);
  for (size_t i = 0; i < pictures; ++i) {
    for (Clip& c : clips) {
      ASSERT_EQ(lumo().lumo_player_time(c.p.player, c.sums[i].time), OK);
      if (refresh_sizes(c.p)) {
        ASSERT_NO_FATAL_FAILURE(bind_new_textures(c.p));
      }
    }
    engine_->begin_frame();
    for (Clip& c : clips) {
      event(c.p);
      expected_.push_back(Expected{engine_->read_back(c.p.bound()),
                                   c.sums[i].md5, c.sums[i].size,
                                   c.file + " picture " + std::to_string(i)});
    }
    engine_->end_frame();
    check_ready(false);
  }
  check_ready(true);
  EXPECT_EQ(checked_, int(2 * pictures));
  EXPECT_EQ(engine_->plugin_calls().waits, 0);
}

std::string first_clip(std::vector<oracle::OracleFrame>* frames) {
  for (const oracle::CorpusEntry& e : oracle::read_manifest(corpus_dir())) {
    if (!e.i420 || e.expect != "play") continue;
    *frames = oracle::read_framemd5(corpus_dir() + e.oracle);
    return e.file;
  }
  return "";
}

// Loaded on Vulkan, the library mounts backend 6 alone and configures the
// event of every renderer slot to run outside a render pass. Without the
// engine's Vulkan interface, or while the engine renders something else,
// nothing is mounted or uploaded.
TEST_F(VulkanHost, OnVulkanOnlyBackend6IsMountedAndEveryEventIsConfigured) {
  ASSERT_NO_FATAL_FAILURE(start_engine(VulkanOptions()));
  load_plugin();
  EXPECT_TRUE(lumo().lumo_renderer_backend_is_mounted(BACKEND_VULKAN));
  for (int backend : {1, 2, 3, 4, 5, 7}) {
    EXPECT_FALSE(lumo().lumo_renderer_backend_is_mounted(backend)) << backend;
  }
  const auto& configs = engine_->event_configs();
  for (int slot = 0; slot < 256; ++slot) {
    auto it = configs.find(RENDER_EVENT_BASE + slot);
    ASSERT_NE(it, configs.end()) << "the event of slot " << slot;
    EXPECT_EQ(it->second.renderPassPrecondition,
              kUnityVulkanRenderPass_EnsureOutside)
        << slot;
  }
  EXPECT_EQ(configs.size(), 256u);

  std::vector<oracle::OracleFrame> frames;
  const std::string clip = first_clip(&frames);
  ASSERT_FALSE(frames.empty());
  ASSERT_EQ(lumo().lumo_open(4, 4, 4), OK);
  Playback p;
  ASSERT_NO_FATAL_FAILURE(open(corpus_dir() + clip, false, p));
  ASSERT_EQ(lumo().lumo_player_time(p.player, frames[0].time), OK);
  refresh_sizes(p);
  ASSERT_NO_FATAL_FAILURE(bind_new_textures(p));
  engine_->set_renderer(kUnityGfxRendererOpenGLCore);
  engine_->begin_frame();
  event(p);
  engine_->end_frame();
  EXPECT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), -1);
  EXPECT_EQ(engine_->plugin_calls().copies, 0);
  engine_->set_renderer(kUnityGfxRendererVulkan);
  engine_->begin_frame();
  event(p);
  engine_->end_frame();
  EXPECT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), 0);
  lumo().UnityPluginUnload();
  loaded_ = false;
  engine_->finish();
  EXPECT_EQ(engine_->messages().size(), 0u)
      << first_messages(engine_->messages());

  VulkanOptions without;
  without.offer_vulkan = false;
  ASSERT_NO_FATAL_FAILURE(start_engine(without));
  load_plugin();
  EXPECT_FALSE(lumo().lumo_renderer_backend_is_mounted(BACKEND_VULKAN));
  ASSERT_EQ(lumo().lumo_open(4, 4, 4), OK);
  ASSERT_NO_FATAL_FAILURE(open_player_only(corpus_dir() + clip, p));
  EXPECT_EQ(lumo().lumo_renderer_open_advanced(p.player, 0, BACKEND_VULKAN, 0),
            ERR_BACKEND_NOT_MOUNTED);
}

// A texture Vulkan cannot take the plane into leaves that one texture alone
// (no copy is recorded for it, so the layer has nothing to say) while the
// other planes are uploaded; uploaded_frame stays until it is fixed.
TEST_F(VulkanHost, APlaneVulkanCannotTakeHoldsBackTheUploadedFrame) {
  ASSERT_NO_FATAL_FAILURE(start_engine(VulkanOptions()));
  load_plugin();
  std::vector<oracle::OracleFrame> frames;
  const std::string clip = first_clip(&frames);
  ASSERT_FALSE(frames.empty());
  ASSERT_EQ(lumo().lumo_open(4, 4, 4), OK);
  Playback p;
  ASSERT_NO_FATAL_FAILURE(open(corpus_dir() + clip, false, p));
  ASSERT_EQ(lumo().lumo_player_time(p.player, frames[0].time), OK);
  refresh_sizes(p);
  ASSERT_NO_FATAL_FAILURE(bind_new_textures(p));
  // The planes as a correct upload leaves them, checked against ffmpeg.
  engine_->begin_frame();
  event(p);
  std::shared_ptr<Readback> good = engine_->read_back(p.bound());
  engine_->end_frame();
  engine_->finish();
  ASSERT_TRUE(good->ready);
  size_t size = 0;
  ASSERT_EQ(md5_of(*good, &size), frames[0].md5);
  ASSERT_EQ(lumo().lumo_player_time(p.player, frames[1].time), OK);

  struct Case {
    const char* name;
    int plane;
    VkFormat format;
    int narrower;  // texels the image lacks in width
    VkImageUsageFlags usage;
    bool unknown;  // a pointer the engine has no texture for
  };
  const VkImageUsageFlags normal = VulkanEngine::kTextureUsage;
  const Case cases[] = {
      {"four bytes a texel", 0, VK_FORMAT_R8G8B8A8_UNORM, 0, normal, false},
      {"one texel narrower than bound", 1, VK_FORMAT_R8_UNORM, 1, normal,
       false},
      {"not a transfer destination", 2, VK_FORMAT_R8_UNORM, 0,
       VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT, false},
      {"a pointer the engine does not know", 0, VK_FORMAT_R8_UNORM, 0, normal,
       true},
  };
  VkImage stranger = VK_NULL_HANDLE;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int copies_before = engine_->plugin_calls().copies;
    VulkanTexture* bad = nullptr;
    if (!c.unknown) {
      bad = engine_->create_texture(uint32_t(p.width[c.plane] - c.narrower),
                                    uint32_t(p.height[c.plane]), kUntouched,
                                    c.format, c.usage);
      ASSERT_NE(bad, nullptr);
    }
    lumo().LumoRendererUnity_SetUnityTexture(
        p.renderer, c.plane, bad ? bad->native() : &stranger, p.width[c.plane],
        p.height[c.plane]);
    std::vector<VulkanTexture*> others;
    for (int q = 0; q < 3; ++q) {
      if (q == c.plane) continue;
      VulkanTexture* t = engine_->create_texture(
          uint32_t(p.width[q]), uint32_t(p.height[q]), kUntouched);
      lumo().LumoRendererUnity_SetUnityTexture(p.renderer, q, t->native(),
                                               p.width[q], p.height[q]);
      others.push_back(t);
    }
    engine_->begin_frame();
    event(p);
    std::shared_ptr<Readback> got = engine_->read_back(others);
    engine_->end_frame();
    engine_->finish();
    EXPECT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), 0);
    EXPECT_EQ(engine_->plugin_calls().copies - copies_before, 2);
    ASSERT_TRUE(got->ready);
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
    EXPECT_EQ(engine_->messages().size(), 0u)
        << first_messages(engine_->messages());
  }
  bind_new_textures(p);
  engine_->begin_frame();
  event(p);
  std::shared_ptr<Readback> fixed = engine_->read_back(p.bound());
  engine_->end_frame();
  engine_->finish();
  EXPECT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), 1);
  EXPECT_EQ(md5_of(*fixed, &size), frames[1].md5);
}

// The engine submits what it holds and shuts the device down while the GPU
// may still copy from the staging memory: the library waits for it there
// (and only there), then frees every buffer and allocation it made, and
// nothing uploads until the next device initialisation, after which every
// picture is right again.
TEST_F(VulkanHost, ShutdownDropsTheStagingAndInitializeResumesUploads) {
  VulkanOptions options;
  options.frames_in_flight = 3;
  options.submit_delay = 2;
  ASSERT_NO_FATAL_FAILURE(start_engine(options));
  load_plugin();
  std::vector<oracle::OracleFrame> frames;
  const std::string clip = first_clip(&frames);
  ASSERT_GT(frames.size(), 8u);
  ASSERT_EQ(lumo().lumo_open(4, 4, 4), OK);
  Playback p;
  ASSERT_NO_FATAL_FAILURE(open(corpus_dir() + clip, false, p));
  auto upload = [&](size_t i) {
    ASSERT_EQ(lumo().lumo_player_time(p.player, frames[i].time), OK);
    engine_->begin_frame();
    event(p);
    expected_.push_back(Expected{engine_->read_back(p.bound()), frames[i].md5,
                                 frames[i].size,
                                 "picture " + std::to_string(i)});
    engine_->end_frame();
  };
  refresh_sizes(p);
  ASSERT_NO_FATAL_FAILURE(bind_new_textures(p));
  for (size_t i = 0; i < 4; ++i) ASSERT_NO_FATAL_FAILURE(upload(i));
  ASSERT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), 3);
  EXPECT_EQ(engine_->plugin_calls().waits, 0);

  engine_->flush();
  ASSERT_TRUE(engine_->device_event(kUnityGfxDeviceEventShutdown));
  lumo_host::PluginVulkanCalls calls = engine_->plugin_calls();
  EXPECT_EQ(calls.waits, 1) << "frames in flight read the staging memory";
  EXPECT_GT(calls.buffers_created, 0);
  EXPECT_EQ(calls.buffers_destroyed, calls.buffers_created);
  EXPECT_EQ(calls.memory_freed, calls.memory_allocated);
  EXPECT_FALSE(lumo().lumo_renderer_backend_is_mounted(BACKEND_VULKAN));
  EXPECT_EQ(lumo().lumo_renderer_open_advanced(p.player, 0, BACKEND_VULKAN, 0),
            ERR_BACKEND_NOT_MOUNTED);
  check_ready(true);
  ASSERT_EQ(lumo().lumo_player_time(p.player, frames[5].time), OK);
  engine_->begin_frame();
  event(p);
  engine_->end_frame();
  EXPECT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), 3);
  EXPECT_EQ(engine_->plugin_calls().copies, calls.copies);

  ASSERT_TRUE(engine_->device_event(kUnityGfxDeviceEventInitialize));
  EXPECT_TRUE(lumo().lumo_renderer_backend_is_mounted(BACKEND_VULKAN));
  for (size_t i = 5; i < 9; ++i) ASSERT_NO_FATAL_FAILURE(upload(i));
  EXPECT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), 8);
  EXPECT_EQ(engine_->plugin_calls().waits, 1);
  check_ready(true);
}

}  // namespace
