// Renderer handles: opening and its failure order, closing, the frame
// queries, texture binding, and renderers closed together with players.
#include <gtest/gtest.h>

#include "core/context.h"
#include "player/player.h"
#include "render/renderer.h"
#include "render_support.h"
#include "support/test_support.h"

namespace {

using render_test::LoadedEngine;
using render_test::render;
using render_test::Stage;

// Leaves the source open and unreturned; in a new context it takes the next free source slot,
// which the lifetime test counts on.
int open_player(bool autoplay) {
  int source =
      lumo_source_open_from_uri(render_test::clip_640x360().c_str(), 0, 0, 0);
  EXPECT_GE(source, 0);
  int player =
      lumo_player_open_advanced(source, BACKEND_SOFTWARE, autoplay, false, 0);
  EXPECT_GE(player, 0);
  return player;
}

// Reads the renderer's record straight from the context's table. The lookup result is used
// unchecked, so the handle must belong to an open renderer and the plane must be 0 to 2. The
// result is a copy and does not follow later bindings.
lumo::TextureBinding binding(int renderer, int plane) {
  return lumo::lookup(lumo::get_context().renderers, renderer)->textures[plane];
}

// Checks run in a fixed order: open context, mounted backend, valid player, free slot. Cases with
// two faults at once pin down which one is reported.
TEST(RendererOpen, TheFirstFailingCheckDecides) {
  LoadedEngine engine;
  // A closed context answers -10003 whatever else is wrong.
  EXPECT_EQ(lumo_renderer_open_advanced(0, 0, BACKEND_D3D11, 0), ERR_NOT_OPEN);
  EXPECT_EQ(lumo_renderer_open_advanced(-1, 0, 7, 0), ERR_NOT_OPEN);

  // Two slots each for sources, players and renderers, so player 2 is already past the table and
  // two renderers fill theirs.
  lumo_test::OpenContext context(2, 2, 2);
  const int player = open_player(true);  // slot 0; slot 1 stays empty
  struct Case {
    const char* name;
    int player;
    int backend;
    int expect;
  };
  const Case before_full[] = {
      {"backend 2", player, 2, ERR_BACKEND_NOT_MOUNTED},
      {"backend 4", player, 4, ERR_BACKEND_NOT_MOUNTED},
      {"backend 1", player, BACKEND_SOFTWARE, ERR_BACKEND_NOT_MOUNTED},
      {"bad backend before bad player", -1, 2, ERR_BACKEND_NOT_MOUNTED},
      {"player -1", -1, BACKEND_D3D11, ERR_RENDERER_PLAYER},
      {"player past the table", 2, BACKEND_D3D11, ERR_RENDERER_PLAYER},
      {"empty player slot", 1, BACKEND_D3D11, ERR_RENDERER_PLAYER},
  };
  for (const Case& c : before_full) {
    EXPECT_EQ(lumo_renderer_open_advanced(c.player, 0, c.backend, 0), c.expect)
        << c.name;
  }
  // These two opens take up both renderer slots, which the next group of cases relies on. They
  // also show that one player can feed several renderers.
  EXPECT_EQ(lumo_renderer_open_advanced(player, 0, BACKEND_D3D11, 0), 0);
  EXPECT_EQ(lumo_renderer_open_advanced(player, 0, BACKEND_D3D11, 0), 1);
  // A full table is reported only when the backend and the player are good.
  const Case when_full[] = {
      {"table full", player, BACKEND_D3D11, ERR_RENDERER_TABLE_FULL},
      {"bad player before full table", 1, BACKEND_D3D11, ERR_RENDERER_PLAYER},
      {"bad backend before full table", player, 2, ERR_BACKEND_NOT_MOUNTED},
  };
  for (const Case& c : when_full) {
    EXPECT_EQ(lumo_renderer_open_advanced(c.player, 0, c.backend, 0), c.expect)
        << c.name;
  }
  ASSERT_EQ(lumo_renderer_close(0), OK);
  // Slot 1 is still in use, so the new renderer has to take over the slot that was just freed.
  EXPECT_EQ(lumo_renderer_open_advanced(player, 0, BACKEND_D3D11, 0), 0);
}

TEST(RendererOpen, WithoutAContextTheBackendIsNotMounted) {
  // No engine has loaded the plug-in in this case.
  LoadedEngine engine(lumo_host::EngineOptions(), false);
  lumo_test::OpenContext context(2, 2, 2);
  const int player = open_player(true);
  EXPECT_EQ(lumo_renderer_open_advanced(player, 0, BACKEND_D3D11, 0),
            ERR_BACKEND_NOT_MOUNTED);
  // Player 5 does not exist either, yet the missing backend is reported, as in the ordered checks
  // above.
  EXPECT_EQ(lumo_renderer_open_advanced(5, 0, BACKEND_D3D11, 0),
            ERR_BACKEND_NOT_MOUNTED);
}

TEST(RendererOpen, TheRecordKeepsTheOpenArguments) {
  LoadedEngine engine;
  lumo_test::OpenContext context;
  const int player = open_player(false);
  // Both 32-bit halves are filled and differ, so a value cut down to an int on its way into the
  // record would not compare equal.
  const int64_t user_data = int64_t(0x123456789ABCDEF0);
  int r = lumo_renderer_open_advanced(player, user_data, BACKEND_D3D11, -77);
  ASSERT_GE(r, 0);
  auto record = lumo::lookup(lumo::get_context().renderers, r);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->player_index, player);
  EXPECT_EQ(record->backend, BACKEND_D3D11);
  EXPECT_EQ(record->user_option, -77);
  EXPECT_EQ(record->user_data, user_data);
  // -1 means that nothing was uploaded yet; 0 would already name the first picture.
  EXPECT_EQ(record->uploaded_frame, -1);
  for (const auto& t : record->textures) {
    EXPECT_EQ(t.texture, nullptr);
    EXPECT_EQ(t.width, 0);
    EXPECT_EQ(t.height, 0);
  }
}

TEST(RendererClose, CodesForEachKindOfHandle) {
  LoadedEngine engine;
  // Three renderer slots give handles 0 to 2. A handle in that range without an open renderer
  // answers "closed", whether it was closed before (0) or never opened (2); -1 and 3 lie outside
  // and answer "bad handle".
  lumo_test::OpenContext context(2, 2, 3);
  const int r =
      lumo_renderer_open_advanced(open_player(false), 0, BACKEND_D3D11, 0);
  ASSERT_EQ(r, 0);
  EXPECT_TRUE(lumo_renderer_is_open(r));
  EXPECT_EQ(lumo_renderer_close(r), OK);
  EXPECT_FALSE(lumo_renderer_is_open(r));
  EXPECT_EQ(lumo_renderer_close(r), ERR_RENDERER_CLOSED);
  EXPECT_EQ(lumo_renderer_close(2), ERR_RENDERER_CLOSED);
  EXPECT_EQ(lumo_renderer_close(-1), ERR_RENDERER_HANDLE);
  EXPECT_EQ(lumo_renderer_close(3), ERR_RENDERER_HANDLE);
  EXPECT_FALSE(lumo_renderer_is_open(-1));
  EXPECT_FALSE(lumo_renderer_is_open(3));
}

TEST(RendererFrames, FollowThePlayerAndTheUploads) {
  LoadedEngine engine;
  lumo_test::OpenContext context;
  // A stopped player has no picture, so both queries answer -1 although the renderer is open and
  // bound.
  Stage idle =
      render_test::open_stage(*engine, render_test::clip_640x360(), false);
  EXPECT_EQ(lumo_renderer_get_frame(idle.renderer), -1);
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(idle.renderer), -1);

  Stage s = render_test::open_stage(*engine, render_test::clip_640x360());
  // With autoplay the first picture is there right after opening, before any update, but it counts
  // as uploaded only after a render.
  EXPECT_EQ(lumo_renderer_get_frame(s.renderer), 0);
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(s.renderer), -1);
  render(s.renderer);
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(s.renderer), 0);
  ASSERT_EQ(lumo_update(0.04), OK);
  EXPECT_EQ(lumo_renderer_get_frame(s.renderer), 1);
  // The update moves the player alone. The uploaded number follows with the next render, so a gap
  // between the two means the textures are behind.
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(s.renderer), 0);
  render(s.renderer);
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(s.renderer), 1);

  for (int bad : {-1, 8, 1000}) {
    EXPECT_EQ(lumo_renderer_get_frame(bad), ERR_RENDERER_HANDLE) << bad;
    EXPECT_EQ(lumo_renderer_get_uploaded_frame(bad), ERR_RENDERER_HANDLE)
        << bad;
  }
}

TEST(RendererBinding, BadPlanesAndClosedRenderersChangeNothing) {
  LoadedEngine engine;
  lumo_test::OpenContext context;
  Stage s = render_test::open_stage(*engine, render_test::clip_640x360());
  lumo_host::Texture* stray = engine->create_texture(640, 360);
  // Besides the nearest neighbours of 0 to 2, the list has 256, which would turn into plane 0 if
  // the number were cut to eight bits, and INT32_MIN, which must not get by as a negative index.
  for (int plane : {3, -1, 4, 255, 256, INT32_MIN}) {
    LumoRendererUnity_SetUnityTexture(s.renderer, plane, stray, 640, 360);
  }
  // The stage's own bindings must have survived the refused ones, sizes included.
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(binding(s.renderer, p).texture, s.textures[p]);
    EXPECT_EQ(binding(s.renderer, p).width, s.textures[p]->width);
    EXPECT_EQ(binding(s.renderer, p).height, s.textures[p]->height);
  }
  render(s.renderer);
  // The render confirms it from the outside: three uploads, none of them into the stray texture.
  EXPECT_EQ(engine->update_count(stray), 0u);
  EXPECT_EQ(engine->upload_count(), 3u);

  // A closed slot takes no binding: a renderer opened into it later starts
  // with none.
  ASSERT_EQ(lumo_renderer_close(s.renderer), OK);
  // If the closed slot kept this binding, the renderer opened into it below would upload into a
  // texture it was never given. Handles -1 and 8 must be ignored in the same way.
  LumoRendererUnity_SetUnityTexture(s.renderer, 0, stray, 640, 360);
  LumoRendererUnity_SetUnityTexture(-1, 0, stray, 640, 360);
  LumoRendererUnity_SetUnityTexture(8, 0, stray, 640, 360);
  // Getting the same handle back matters: the check for leftovers means something only in the slot
  // that was bound while closed.
  ASSERT_EQ(lumo_renderer_open_advanced(s.player, 0, BACKEND_D3D11, 0),
            s.renderer);
  EXPECT_EQ(binding(s.renderer, 0).texture, nullptr);
  render(s.renderer);
  EXPECT_EQ(engine->update_count(stray), 0u);
}

TEST(RendererBinding, ALaterBindingReplacesTheEarlierOne) {
  LoadedEngine engine;
  lumo_test::OpenContext context;
  Stage s = render_test::open_stage(*engine, render_test::clip_640x360());
  // 320x180 is the size of plane 2 for the 640x360 clip, so the new texture fits the plane it
  // takes over.
  lumo_host::Texture* second = engine->create_texture(320, 180);
  LumoRendererUnity_SetUnityTexture(s.renderer, 2, second, 320, 180);
  render(s.renderer);
  EXPECT_EQ(engine->update_count(second), 1u);
  EXPECT_EQ(engine->update_count(s.textures[2]), 0u);
  const auto& player = *lumo::lookup(lumo::get_context().players, s.player);
  // Compares with the player's own V plane, which shows that plane 2 is V and that the right data
  // reached the new texture.
  EXPECT_EQ(engine->texels(second), player.picture.plane_v);
}

TEST(RendererLifetime, ClosingAPlayerClosesOnlyItsRenderers) {
  LoadedEngine engine;
  lumo_test::OpenContext context(4, 4, 8);
  const int p0 = open_player(true);
  const int p1 = open_player(true);
  // The renderers of p0 lie on both sides of the one of p1, so closing p0 has to pick them by
  // player and not by a run of slots.
  const int a = lumo_renderer_open_advanced(p0, 0, BACKEND_D3D11, 0);
  const int b = lumo_renderer_open_advanced(p1, 0, BACKEND_D3D11, 0);
  const int c = lumo_renderer_open_advanced(p0, 0, BACKEND_D3D11, 0);
  ASSERT_EQ(lumo_player_close(p0), OK);
  EXPECT_FALSE(lumo_renderer_is_open(a));
  EXPECT_FALSE(lumo_renderer_is_open(c));
  EXPECT_TRUE(lumo_renderer_is_open(b));
  // Still answers a picture number, so b has kept a working player.
  EXPECT_EQ(lumo_renderer_get_frame(b), 0);
  // Sources are not closed along with their players; both survive here, and the second is still
  // open after all players are closed.
  EXPECT_TRUE(lumo_source_is_open(0));
  EXPECT_TRUE(lumo_source_is_open(1));

  // Gives p1 a second renderer, so that closing all players has more than one to take along.
  const int d = lumo_renderer_open_advanced(p1, 0, BACKEND_D3D11, 0);
  ASSERT_GE(d, 0);
  ASSERT_EQ(lumo_player_close_all(), OK);
  EXPECT_FALSE(lumo_renderer_is_open(b));
  EXPECT_FALSE(lumo_renderer_is_open(d));
  EXPECT_TRUE(lumo_source_is_open(1));
}

}  // namespace
