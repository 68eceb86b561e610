/*
 * Sets up and drives the plug-in the way an engine would, but against a fake engine whose textures
 * can be read back. A test loads the plug-in first, then opens a context and a stage, since the
 * stage's renderer needs the mounted Direct3D 11 backend. Renders go through the plug-in's event
 * callback, and the result is hashed from the textures.
 */
#include "render_support.h"

#include <gtest/gtest.h>

#include "host/md5.h"

namespace render_test {

LoadedEngine::LoadedEngine(const lumo_host::EngineOptions& options, bool load)
    : engine_(options) {
  if (load) UnityPluginLoad(engine_.interfaces());
}

// The body runs before engine_ is destroyed, so the plug-in can still release and unregister with
// a living engine.
LoadedEngine::~LoadedEngine() { UnityPluginUnload(); }

Stage open_stage(lumo_host::FakeEngine& engine, const std::string& path,
                 bool autoplay) {
  Stage s;
  s.source = lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
  EXPECT_GE(s.source, 0) << path;
  s.player =
      lumo_player_open_advanced(s.source, BACKEND_SOFTWARE, autoplay, false, 0);
  EXPECT_GE(s.player, 0) << path;
  s.renderer = lumo_renderer_open_advanced(s.player, 0, BACKEND_D3D11, 0);
  EXPECT_GE(s.renderer, 0) << path;
  for (int plane = 0; plane < 3; ++plane) {
    // Starts empty because bind_plane sets the size from the player's buffers.
    s.textures[plane] = engine.create_texture(0, 0);
    bind_plane(engine, s, plane);
  }
  return s;
}

void bind_plane(lumo_host::FakeEngine& engine, Stage& stage, int plane) {
  int w = lumo_player_get_buffer_width(stage.player, plane);
  int h = lumo_player_get_buffer_height(stage.player, plane);
  engine.resize_texture(stage.textures[plane], w, h);
  LumoRendererUnity_SetUnityTexture(stage.renderer, plane,
                                    stage.textures[plane], w, h);
}

void render(int slot) { GetRenderEventFunc()(RENDER_EVENT_BASE + slot); }

std::string texture_md5(const lumo_host::FakeEngine& engine,
                        const Stage& stage) {
  lumo_host::Md5 md5;
  for (const lumo_host::Texture* t : stage.textures) {
    std::vector<uint8_t> texels = engine.texels(t);
    md5.update(texels.data(), texels.size());
  }
  return md5.hex();
}

std::string clip_640x360() {
  return std::string(LUMO_RENDER_FIXTURES) + "testsrc2_640x360_vp8.webm";
}

std::vector<oracle::OracleFrame> clip_640x360_oracle() {
  return oracle::read_framemd5(std::string(LUMO_RENDER_FIXTURES) +
                               "testsrc2_640x360_vp8.framemd5");
}

}  // namespace render_test
