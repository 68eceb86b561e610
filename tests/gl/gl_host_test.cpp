// Plays through liblumo2.so (lumo2.dll under wine) the way an engine on
// OpenGL does: the library loaded at run time, the engine's tables answering
// renderer code 17 (OpenGL Core) or, on Linux, 11 (OpenGL ES 3), R8 textures
// made on a render thread whose context is current, and render events issued
// from that thread. What the textures hold is read back from GL and compared
// with ffmpeg's pictures.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <thread>

#include "gl/gl_host.h"
#include "host/md5.h"
#include "oracle/corpus_files.h"

namespace {

using gl_host::Api;
using gl_host::Engine;
using gl_host::lumo;
using gl_host::RenderThread;
using namespace gl_host::gl_enum;

// Fill of each new texture: a plane that still holds nothing but this value received no upload.
constexpr uint8_t kUntouched = 0x5A;

std::string env(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

std::string corpus_dir() { return env("LUMO_CORPUS_DIR") + "/"; }

int renderer_code(Api api) {
  return api == Api::core ? kUnityGfxRendererOpenGLCore
                          : kUnityGfxRendererOpenGLES30;
}

// One renderer of backend 5 with its three textures.
struct Playback {
  int source = -1;
  int player = -1;
  int renderer = -1;
  int width[3] = {};
  int height[3] = {};
  unsigned textures[3] = {};
};

// The GL name itself is the pointer's value; there is no object behind it. Name 0 becomes a null
// pointer, which the test of refused planes uses for "no texture bound".
void* texture_pointer(unsigned name) {
  return reinterpret_cast<void*>(static_cast<uintptr_t>(name));
}

// SetUp makes the context but loads no plug-in; each test calls load_plugin itself, because one of
// them needs several engines in turn. Helpers that use ASSERT_ return void and fill a Playback,
// since a fatal assertion can only return from a void function. It leaves just the helper, so
// callers wrap these in ASSERT_NO_FATAL_FAILURE.
class GlHost : public ::testing::TestWithParam<Api> {
 protected:
  void SetUp() override {
    ASSERT_NE(lumo().module, nullptr) << "LUMO_LIBRARY" << lumo().missing;
    ASSERT_EQ(lumo().missing, "") << "not exported:" << lumo().missing;
    render_ = std::make_unique<RenderThread>(GetParam());
    // No skip: without a context nothing here is tested.
    ASSERT_EQ(render_->error(), "");
    RecordProperty("gl_version", render_->version());
  }

  void TearDown() override {
    // The order matters: the plug-in goes while the Engine's tables and the context still exist,
    // and the textures are deleted before the render thread that owns their context ends.
    if (loaded_) lumo().UnityPluginUnload();
    engine_.reset();
    if (render_) {
      for (unsigned name : made_) render_->delete_texture(name);
    }
    render_.reset();
  }

  // The plug-in is handed a pointer into engine_, so the Engine is kept in the fixture until after
  // the unload.
  void load_plugin(int renderer) {
    engine_ = std::make_unique<Engine>(renderer);
    lumo().UnityPluginLoad(engine_->interfaces());
    loaded_ = true;
  }

  void load_plugin() { load_plugin(renderer_code(GetParam())); }

  void render(const Playback& p) {
    LumoRenderEventFunc event = lumo().GetRenderEventFunc();
    // The event number carries the renderer: handle 2 is sent as RENDER_EVENT_BASE + 2. run()
    // waits for the event to finish, so the caller can check its effect at once.
    const int id = RENDER_EVENT_BASE + p.renderer;
    render_->run([event, id] { event(id); });
  }

  // Reads the plane sizes; true when they changed.
  bool refresh_sizes(Playback& p) {
    // Sizes are stored while they are compared, so a second call without a change returns false. A
    // fresh Playback holds zeros, and its first call with real sizes returns true.
    bool changed = false;
    for (int i = 0; i < 3; ++i) {
      const int w = lumo().lumo_player_get_buffer_width(p.player, i);
      const int h = lumo().lumo_player_get_buffer_height(p.player, i);
      changed |= w != p.width[i] || h != p.height[i];
      p.width[i] = w;
      p.height[i] = h;
    }
    return changed;
  }

  unsigned make_texture(int width, int height) {
    const unsigned name = render_->create_texture(width, height, kUntouched);
    EXPECT_NE(name, 0u);
    // Kept until TearDown, even when a later texture takes its place in a Playback, so a replaced
    // texture stays valid in GL for the whole test.
    made_.push_back(name);
    return name;
  }

  // Uses the sizes stored in `p`, so refresh_sizes must have run since the last change of picture
  // size.
  void bind_new_textures(Playback& p) {
    for (int i = 0; i < 3; ++i) {
      p.textures[i] = make_texture(p.width[i], p.height[i]);
      lumo().LumoRendererUnity_SetUnityTexture(p.renderer, i,
                                               texture_pointer(p.textures[i]),
                                               p.width[i], p.height[i]);
    }
  }

  void open(const std::string& path, bool autoplay, Playback& p) {
    p.source = lumo().lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
    ASSERT_GE(p.source, 0) << path;
    p.player = lumo().lumo_player_open_advanced(p.source, BACKEND_SOFTWARE,
                                                autoplay, false, 0.0);
    ASSERT_GE(p.player, 0) << path;
    p.renderer =
        lumo().lumo_renderer_open_advanced(p.player, 0, BACKEND_OPENGL, 0);
    ASSERT_GE(p.renderer, 0) << path;
    // The textures are made from these sizes, so they have to be read before binding.
    refresh_sizes(p);
    bind_new_textures(p);
  }

  std::string textures_md5(const Playback& p, size_t* size) {
    lumo_host::Md5 md5;
    *size = 0;
    // One hash runs over planes 0, 1 and 2 as tight rows, the layout of a packed I420 picture. A 4
    // x 4 picture has 16 + 4 + 4 = 24 bytes, and that sum goes to `size`.
    for (int i = 0; i < 3; ++i) {
      const std::vector<uint8_t> texels =
          render_->read_texture(p.textures[i], p.width[i], p.height[i]);
      // read_texture returns an empty vector when GL fails, which shows up here before the hash is
      // compared.
      EXPECT_EQ(texels.size(), size_t(p.width[i]) * size_t(p.height[i]));
      md5.update(texels.data(), texels.size());
      *size += texels.size();
    }
    return md5.hex();
  }

  // The first file of the corpus that plays to its oracle, and its pictures.
  std::string first_clip(std::vector<oracle::OracleFrame>* frames) {
    for (const oracle::CorpusEntry& e : oracle::read_manifest(corpus_dir())) {
      if (!e.i420 || e.expect != "play") continue;
      *frames = oracle::read_framemd5(corpus_dir() + e.oracle);
      return corpus_dir() + e.file;
    }
    ADD_FAILURE() << "no playable corpus file in " << corpus_dir();
    return "";
  }

  std::unique_ptr<RenderThread> render_;
  std::unique_ptr<Engine> engine_;
  std::vector<unsigned> made_;
  // Set between a load and its unload, so that TearDown does not unload twice.
  bool loaded_ = false;
};

// Becomes the end of the test's name, as in Gl/GlHost.OnlyBackend5IsMounted/Core.
std::string api_name(const ::testing::TestParamInfo<Api>& info) {
  return info.param == Api::core ? "Core" : "ES";
}

#if defined(_WIN32)
// WGL makes OpenGL Core contexts only.
INSTANTIATE_TEST_SUITE_P(Gl, GlHost, ::testing::Values(Api::core), api_name);
#else
INSTANTIATE_TEST_SUITE_P(Gl, GlHost, ::testing::Values(Api::core, Api::es),
                         api_name);
#endif

TEST_P(GlHost, OnlyBackend5IsMounted) {
  load_plugin();
  // Asked before lumo_open: loading the plug-in under a GL engine must be enough to mount the
  // backend.
  EXPECT_TRUE(lumo().lumo_renderer_backend_is_mounted(BACKEND_OPENGL));
  for (int backend : {1, 2, 3, 4, 6}) {
    EXPECT_FALSE(lumo().lumo_renderer_backend_is_mounted(backend)) << backend;
  }
}

// Each picture is reached by seeking to its time, uploaded by a render event
// and read back from GL. When the picture size changes mid-stream the host
// makes new textures, as an engine script does. Once under the library's
// lock, and once for players with asynchronous seeks, whose events take
// none.
TEST_P(GlHost, EveryCorpusPictureReachesTheTextures) {
  std::vector<oracle::CorpusEntry> files;
  for (const oracle::CorpusEntry& e : oracle::read_manifest(corpus_dir())) {
    if (e.i420 && e.expect == "play") files.push_back(e);
  }
  // With an empty list the loops below would pass without comparing a picture.
  ASSERT_FALSE(files.empty()) << "no playable file in " << corpus_dir();
  load_plugin();
  ASSERT_EQ(lumo().lumo_open(4, 4, 4), OK);
  size_t pictures = 0;
  for (const bool async : {false, true}) {
    for (const oracle::CorpusEntry& file : files) {
      SCOPED_TRACE(file.file + (async ? ", asynchronous seeks" : ""));
      const std::vector<oracle::OracleFrame> sums =
          oracle::read_framemd5(corpus_dir() + file.oracle);
      ASSERT_FALSE(sums.empty()) << file.oracle;
      Playback p;
      ASSERT_NO_FATAL_FAILURE(open(corpus_dir() + file.file, false, p));
      if (async) {
        // Set before the first seek, so that each picture of this pass is reached in this mode.
        ASSERT_EQ(lumo().lumo_player_set_fast_seek(p.player, true), OK);
        ASSERT_EQ(lumo().lumo_player_set_decode_ahead(p.player, 3), OK);
        ASSERT_EQ(lumo().lumo_player_set_async_seek(p.player, true), OK);
      }
      for (size_t i = 0; i < sums.size(); ++i) {
        ASSERT_EQ(lumo().lumo_player_time(p.player, sums[i].time), OK);
        // A seek may still be under way when lumo_player_time returns. Rendering before it ends
        // could upload an earlier picture.
        while (lumo().lumo_player_is_seeking(p.player))
          std::this_thread::yield();
        // Checked after the seek and before the event, so that the textures have the size of the
        // picture about to be uploaded.
        if (refresh_sizes(p)) {
          ASSERT_NO_FATAL_FAILURE(bind_new_textures(p));
        }
        render(p);
        // Frames count from 0 in the order of the oracle's list, so equality with `i` rules out
        // both a stale and a skipped picture.
        ASSERT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), int(i))
            << "picture at " << sums[i].time << " s";
        size_t size = 0;
        const std::string md5 = textures_md5(p, &size);
        EXPECT_EQ(size, sums[i].size) << "picture " << i;
        ASSERT_EQ(md5, sums[i].md5) << "picture " << i;
        ++pictures;
      }
      EXPECT_EQ(lumo().lumo_player_close(p.player), OK);
      EXPECT_EQ(lumo().lumo_source_close(p.source), OK);
    }
  }
  // Both passes count: a corpus of 10 pictures records 20.
  RecordProperty("pictures", int(pictures));
}

// The engine's GL state, set to values no upload would choose.
struct EngineState {
  // Holds GL's enum and not the index: unit 3 reads back as 0x84C0 + 3 = 0x84C3, which is why it
  // is printed in hex.
  int active_unit = 0;
  int texture = 0;  // bound to GL_TEXTURE_2D of the active unit
  int alignment = 0;
  int row_length = 0;
  int skip_rows = 0;
  int skip_pixels = 0;
  int unpack_buffer = 0;
  // A new field must be added here and in read_state too, or a change to it goes unnoticed.
  bool operator==(const EngineState& o) const {
    return active_unit == o.active_unit && texture == o.texture &&
           alignment == o.alignment && row_length == o.row_length &&
           skip_rows == o.skip_rows && skip_pixels == o.skip_pixels &&
           unpack_buffer == o.unpack_buffer;
  }
};

std::ostream& operator<<(std::ostream& out, const EngineState& s) {
  return out << "unit 0x" << std::hex << s.active_unit << std::dec
             << " texture " << s.texture << " alignment " << s.alignment
             << " row length " << s.row_length << " skip rows " << s.skip_rows
             << " skip pixels " << s.skip_pixels << " unpack buffer "
             << s.unpack_buffer;
}

// Must run on the render thread. The texture query answers for the active unit, so those two
// values belong together.
EngineState read_state(const gl_host::Gl& gl) {
  EngineState s;
  gl.GetIntegerv(kActiveTexture, &s.active_unit);
  gl.GetIntegerv(kTextureBinding2D, &s.texture);
  gl.GetIntegerv(kUnpackAlignment, &s.alignment);
  gl.GetIntegerv(kUnpackRowLength, &s.row_length);
  gl.GetIntegerv(kUnpackSkipRows, &s.skip_rows);
  gl.GetIntegerv(kUnpackSkipPixels, &s.skip_pixels);
  gl.GetIntegerv(kPixelUnpackBufferBinding, &s.unpack_buffer);
  return s;
}

TEST_P(GlHost, AnUploadPutsBackEveryPieceOfStateItTouched) {
  std::vector<oracle::OracleFrame> frames;
  const std::string clip = first_clip(&frames);
  ASSERT_GT(frames.size(), 2u);
  load_plugin();
  ASSERT_EQ(lumo().lumo_open(4, 4, 4), OK);
  Playback p;
  ASSERT_NO_FATAL_FAILURE(open(clip, false, p));
  // Not given to the plug-in, so an upload that leaves one of its own textures bound shows up as a
  // different name.
  const unsigned decoy = make_texture(4, 4);
  const gl_host::Gl& gl = render_->gl();
  unsigned buffer = 0;
  const EngineState odd = render_->run([&] {
    gl.GenBuffers(1, &buffer);
    // While an unpack buffer is bound, GL reads an upload's data pointer as an offset into it, so
    // the plug-in has to unbind it and bind it again afterwards.
    gl.BindBuffer(kPixelUnpackBuffer, buffer);
    gl.BufferData(kPixelUnpackBuffer, 1 << 20, nullptr, kStreamDraw);
    gl.ActiveTexture(kTexture0 + 3);
    gl.BindTexture(kTexture2D, decoy);
    // These are legal values away from GL's defaults of 4, 0, 0 and 0. An R8 upload that ignored
    // them would start 2 * 8 + 3 = 19 bytes into its data and step 8 bytes a row.
    gl.PixelStorei(kUnpackAlignment, 8);
    gl.PixelStorei(kUnpackRowLength, 7);
    gl.PixelStorei(kUnpackSkipRows, 2);
    gl.PixelStorei(kUnpackSkipPixels, 3);
    EXPECT_EQ(gl.GetError(), 0u);
    return read_state(gl);
  });
  // Shows that the queries return what was set, so that the later comparisons do not match on
  // defaults.
  EXPECT_EQ(odd.active_unit, int(kTexture0 + 3));
  EXPECT_EQ(odd.unpack_buffer, int(buffer));
  for (size_t i = 0; i < 3; ++i) {
    ASSERT_EQ(lumo().lumo_player_time(p.player, frames[i].time), OK);
    render(p);
    // Read straight after the event, before textures_md5 changes and restores bindings of its own.
    EXPECT_EQ(render_->run([&] { return read_state(gl); }), odd)
        << "after picture " << i;
    ASSERT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), int(i));
    size_t size = 0;
    EXPECT_EQ(textures_md5(p, &size), frames[i].md5) << "picture " << i;
  }
  // An error the engine left behind is not the upload's.
  render_->run([&] { gl.PixelStorei(kUnpackAlignment, 3); });
  // 3 is no legal alignment: the call above sets GL's error flag and leaves the value at 8, so the
  // state must still equal `odd` after the next upload.
  ASSERT_EQ(lumo().lumo_player_time(p.player, frames[2].time + 1.0), OK);
  const int frame = lumo().lumo_renderer_get_frame(p.renderer);
  // Without a picture newer than 2 the event would have nothing new to upload, and the check on
  // the error would show nothing.
  ASSERT_GT(frame, 2);
  render(p);
  EXPECT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), frame);
  EXPECT_EQ(render_->run([&] { return read_state(gl); }), odd);
  render_->run([&] {
    gl.BindBuffer(kPixelUnpackBuffer, 0);
    gl.DeleteBuffers(1, &buffer);
  });
}

// GL refuses one plane: the other two are still uploaded, uploaded_frame
// stays until the binding is fixed.
TEST_P(GlHost, APlaneGlRefusesHoldsBackTheUploadedFrame) {
  std::vector<oracle::OracleFrame> frames;
  const std::string clip = first_clip(&frames);
  load_plugin();
  ASSERT_EQ(lumo().lumo_open(4, 4, 4), OK);
  Playback p;
  ASSERT_NO_FATAL_FAILURE(open(clip, true, p));
  struct Case {
    const char* name;
    int plane;
    bool not_a_texture;
    // Only a positive value makes a smaller texture. With 0 or -1 the name stays 0, unless
    // not_a_texture replaces it.
    int texture_shrink;  // texels the texture lacks per side
  };
  const Case cases[] = {
      {"a luma texture one texel narrower than bound", 0, false, 1},
      {"a name that is no texture", 1, true, 0},
      {"no texture bound", 2, false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unsigned name = 0;
    if (c.not_a_texture) {
      // Did not come from make_texture, so it is not in made_ and TearDown leaves it alone.
      name = 0x7FFF0000u;
    } else if (c.texture_shrink > 0) {
      // Announced below with the plane's full width: a 64-texel plane gets a texture of 63 bound
      // as 64, so writing whole rows goes past its edge and GL reports an error.
      name =
          make_texture(p.width[c.plane] - c.texture_shrink, p.height[c.plane]);
    }
    lumo().LumoRendererUnity_SetUnityTexture(
        p.renderer, c.plane, texture_pointer(name), p.width[c.plane],
        p.height[c.plane]);
    // The other planes get fresh textures, to see them uploaded.
    for (int q = 0; q < 3; ++q) {
      // p.textures keeps the good texture of the refused plane, which is bound again at the end of
      // the case.
      if (q == c.plane) continue;
      p.textures[q] = make_texture(p.width[q], p.height[q]);
      lumo().LumoRendererUnity_SetUnityTexture(p.renderer, q,
                                               texture_pointer(p.textures[q]),
                                               p.width[q], p.height[q]);
    }
    render(p);
    // -1 means that no picture has been uploaded completely; two planes out of three do not count.
    EXPECT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), -1);
    for (int q = 0; q < 3; ++q) {
      if (q == c.plane) continue;
      const std::vector<uint8_t> texels =
          render_->read_texture(p.textures[q], p.width[q], p.height[q]);
      // A failed readback is caught as well: the empty vector equals the empty one it is compared
      // with.
      EXPECT_NE(texels, std::vector<uint8_t>(texels.size(), kUntouched))
          << "plane " << q << " was not uploaded";
    }
    EXPECT_EQ(render_->run([&] { return render_->gl().GetError(); }), 0u)
        << "the upload left a GL error behind";
    // Puts the good texture back, so that the next case has one bad plane and not two.
    lumo().LumoRendererUnity_SetUnityTexture(
        p.renderer, c.plane, texture_pointer(p.textures[c.plane]),
        p.width[c.plane], p.height[c.plane]);
  }
  render(p);
  // The same picture is sent again once the bindings are right, and the number moves from -1 to 0.
  // The hash then covers the plane refused last, too.
  EXPECT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), 0);
  size_t size = 0;
  EXPECT_EQ(textures_md5(p, &size), frames[0].md5);
}

TEST_P(GlHost, ShutdownStopsUploadsAndInitializeResumesThem) {
  std::vector<oracle::OracleFrame> frames;
  const std::string clip = first_clip(&frames);
  ASSERT_GT(frames.size(), 4u);
  load_plugin();
  ASSERT_EQ(lumo().lumo_open(4, 4, 4), OK);
  Playback p;
  ASSERT_NO_FATAL_FAILURE(open(clip, false, p));
  ASSERT_EQ(lumo().lumo_player_time(p.player, frames[1].time), OK);
  render(p);
  ASSERT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), 1);

  // The engine sends its device events on the render thread.
  ASSERT_TRUE(render_->run(
      [&] { return engine_->device_event(kUnityGfxDeviceEventShutdown); }));
  // Shutdown has to unmount the backend for new renderers, while the one already open keeps its
  // handle.
  EXPECT_FALSE(lumo().lumo_renderer_backend_is_mounted(BACKEND_OPENGL));
  EXPECT_EQ(lumo().lumo_renderer_open_advanced(p.player, 0, BACKEND_OPENGL, 0),
            ERR_BACKEND_NOT_MOUNTED);
  ASSERT_EQ(lumo().lumo_player_time(p.player, frames[3].time), OK);
  render(p);
  // The player has moved on to picture 3, but number and texels must both stay at picture 1.
  EXPECT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), 1);
  size_t size = 0;
  EXPECT_EQ(textures_md5(p, &size), frames[1].md5);

  ASSERT_TRUE(render_->run(
      [&] { return engine_->device_event(kUnityGfxDeviceEventInitialize); }));
  EXPECT_TRUE(lumo().lumo_renderer_backend_is_mounted(BACKEND_OPENGL));
  // No renderer is reopened and no texture bound again: handle and bindings have to survive the
  // shutdown, and this event catches up from 1 to 3.
  render(p);
  EXPECT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), 3);
  EXPECT_EQ(textures_md5(p, &size), frames[3].md5);
}

// An engine on another graphics API mounts neither Direct3D 11 nor OpenGL,
// though this process has GL; a renderer opened on GL uploads nothing while
// the engine says it renders with something else.
TEST_P(GlHost, AnotherGraphicsApiMountsNoBackend) {
  std::vector<oracle::OracleFrame> frames;
  const std::string clip = first_clip(&frames);
  for (int other : {int(kUnityGfxRendererVulkan), int(kUnityGfxRendererMetal),
                    int(kUnityGfxRendererD3D12), int(kUnityGfxRendererD3D11)}) {
    SCOPED_TRACE(other);
    // Each pass builds a new Engine with another code, so mounting is decided afresh at each load.
    load_plugin(other);
    EXPECT_FALSE(lumo().lumo_renderer_backend_is_mounted(BACKEND_D3D11));
    EXPECT_FALSE(lumo().lumo_renderer_backend_is_mounted(BACKEND_OPENGL));
    lumo().UnityPluginUnload();
    loaded_ = false;
  }
  load_plugin();
  ASSERT_EQ(lumo().lumo_open(4, 4, 4), OK);
  Playback p;
  ASSERT_NO_FATAL_FAILURE(open(clip, true, p));
  // Changes just the code that GetRenderer returns and sends no device event, so the plug-in has
  // to notice at the render event itself.
  engine_->set_renderer(kUnityGfxRendererVulkan);
  render(p);
  EXPECT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), -1);
  const std::vector<uint8_t> luma =
      render_->read_texture(p.textures[0], p.width[0], p.height[0]);
  EXPECT_EQ(luma, std::vector<uint8_t>(luma.size(), kUntouched));
  // With the old code back, the same event must upload picture 0; the refused one may leave
  // nothing behind that blocks it.
  engine_->set_renderer(renderer_code(GetParam()));
  render(p);
  EXPECT_EQ(lumo().lumo_renderer_get_uploaded_frame(p.renderer), 0);
}

// The engine's own upload on GL: lumo_player_copy_plane into mapped memory,
// then glTexSubImage2D by the engine, gives the same textures as backend 5.
TEST_P(GlHost, TheEnginesOwnUploadShowsTheSamePictures) {
  std::vector<oracle::OracleFrame> frames;
  const std::string clip = first_clip(&frames);
  load_plugin();
  ASSERT_EQ(lumo().lumo_open(4, 4, 4), OK);
  Playback p;
  ASSERT_NO_FATAL_FAILURE(open(clip, false, p));
  const gl_host::Gl& gl = render_->gl();
  for (size_t i = 0; i < frames.size(); ++i) {
    ASSERT_EQ(lumo().lumo_player_time(p.player, frames[i].time), OK);
    for (int plane = 0; plane < 3; ++plane) {
      // The rows are tight, with the plane's width as stride. This is why the upload below sets an
      // alignment of 1.
      std::vector<uint8_t> raw(size_t(p.width[plane]) * p.height[plane]);
      // The call returns the number of the picture it copied, so a copy of the wrong picture is
      // caught before GL is involved.
      ASSERT_EQ(lumo().lumo_player_copy_plane(p.player, plane, raw.data(),
                                              p.width[plane], int(raw.size())),
                int(i));
      // `raw` can be captured by reference because run() returns after the upload, and GL has read
      // client memory by the time glTexSubImage2D returns.
      render_->run([&] {
        gl.BindTexture(kTexture2D, p.textures[plane]);
        gl.PixelStorei(kUnpackAlignment, 1);
        gl.TexSubImage2D(kTexture2D, 0, 0, 0, p.width[plane], p.height[plane],
                         kRed, kUnsignedByte, raw.data());
      });
    }
    size_t size = 0;
    ASSERT_EQ(textures_md5(p, &size), frames[i].md5) << "picture " << i;
  }
}

}  // namespace
