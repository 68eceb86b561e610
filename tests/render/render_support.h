// A stand-in engine with the plug-in loaded into it, a stage of source,
// player, renderer and bound textures, and ffmpeg's decoding to compare with.
#ifndef LUMO_TESTS_RENDER_SUPPORT_H
#define LUMO_TESTS_RENDER_SUPPORT_H

#include <string>
#include <vector>

#include "host/fake_engine.h"
#include "lumo.h"
#include "oracle/corpus_files.h"

namespace render_test {

// The engine loads the plug-in at construction and unloads it at the end
// (which also closes the context), so no test leaves the bridge behind.
class LoadedEngine {
 public:
  explicit LoadedEngine(
      const lumo_host::EngineOptions& options = lumo_host::EngineOptions(),
      bool load = true);
  ~LoadedEngine();
  lumo_host::FakeEngine& operator*() { return engine_; }
  lumo_host::FakeEngine* operator->() { return &engine_; }

 private:
  lumo_host::FakeEngine engine_;
};

struct Stage {
  int source = -1;
  int player = -1;
  int renderer = -1;
  lumo_host::Texture* textures[3] = {};
};

// Opens a source, a player (autoplay or not) and a renderer on `path`, and
// creates and binds three textures at the player's buffer sizes. The
// context must be open. Fails the test when any step fails.
Stage open_stage(lumo_host::FakeEngine& engine, const std::string& path,
                 bool autoplay = true);
// Binds plane `plane` of the stage's renderer to its own texture again,
// at the player's buffer size.
void bind_plane(lumo_host::FakeEngine& engine, Stage& stage, int plane);

void render(int slot);

// md5(Y||U||V) of what the three textures hold now.
std::string texture_md5(const lumo_host::FakeEngine& engine,
                        const Stage& stage);

// The 640x360 VP8 fixture of this folder, and its ffmpeg decoding.
std::string clip_640x360();
std::vector<oracle::OracleFrame> clip_640x360_oracle();

}  // namespace render_test

#endif
