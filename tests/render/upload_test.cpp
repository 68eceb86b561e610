// What a render event copies into the engine's textures, checked on the
// stand-in device's record of every UpdateSubresource call.
#include <gtest/gtest.h>

#include "core/context.h"
#include "host/md5.h"
#include "oracle/oracle.h"
#include "player/player.h"
#include "render_support.h"
#include "support/test_support.h"

namespace {

using render_test::clip_640x360;
using render_test::LoadedEngine;
using render_test::render;
using render_test::Stage;

// The chroma planes of this clip are half the luma plane each way: 640 / 2 = 320 and 360 / 2 =
// 180.
constexpr int kW = 640, kH = 360, kCW = 320, kCH = 180;

// Hashes three consecutive uploads as one picture, in the order they were recorded, so the result
// equals the oracle's sum if they came as Y, U, V. The index is not checked: callers first assert
// that u holds at least first + 3 entries.
std::string md5_of_uploads(const std::vector<lumo_host::Upload>& u,
                           size_t first) {
  lumo_host::Md5 md5;
  for (size_t i = first; i < first + 3; ++i) {
    md5.update(u[i].bytes.data(), u[i].bytes.size());
  }
  return md5.hex();
}

// The engine is declared before the context, so it is built first and destroyed last: the context
// goes while the engine is still loaded. Each test gets its own fixture, and with it fresh upload
// records and slot numbers.
class UploadTest : public ::testing::Test {
 protected:
  LoadedEngine engine;
  lumo_test::OpenContext context{4, 4, 8};
  std::vector<oracle::OracleFrame> oracle = render_test::clip_640x360_oracle();
};

TEST_F(UploadTest, EachPlaneGoesToItsTextureWithItsBoxAndPitch) {
  Stage s = render_test::open_stage(*engine, clip_640x360());
  ASSERT_GE(oracle.size(), 5u);
  const uint32_t widths[3] = {kW, kCW, kCW}, heights[3] = {kH, kCH, kCH};
  // Every tick of one frame time shows the next picture; each event must
  // carry exactly that picture, as ffmpeg decodes it.
  for (int frame = 0; frame < 5; ++frame) {
    // Dropping the earlier records makes u[0] to u[2] below the planes of this event alone.
    engine->clear_uploads();
    render(s.renderer);
    std::vector<lumo_host::Upload> u = engine->uploads();
    ASSERT_EQ(u.size(), 3u) << "frame " << frame;
    for (int p = 0; p < 3; ++p) {
      SCOPED_TRACE("plane " + std::to_string(p));
      EXPECT_EQ(u[p].texture, s.textures[p]);
      EXPECT_EQ(u[p].subresource, 0u);
      ASSERT_TRUE(u[p].has_box);
      EXPECT_EQ(u[p].box.left, 0u);
      EXPECT_EQ(u[p].box.top, 0u);
      EXPECT_EQ(u[p].box.front, 0u);
      EXPECT_EQ(u[p].box.right, widths[p]);
      EXPECT_EQ(u[p].box.bottom, heights[p]);
      EXPECT_EQ(u[p].box.back, 1u);
      // These planes are tight, so the pitch is the plane's width with no padding: 640 for luma,
      // 320 for chroma.
      EXPECT_EQ(u[p].row_pitch, widths[p]);
      EXPECT_EQ(u[p].depth_pitch, 0u);
      EXPECT_TRUE(u[p].fits);
    }
    // The first sum covers the bytes handed to the device, the second what the textures hold
    // afterwards; a copy landing in the wrong place would fail only the second.
    EXPECT_EQ(md5_of_uploads(u, 0), oracle[frame].md5) << "frame " << frame;
    EXPECT_EQ(render_test::texture_md5(*engine, s), oracle[frame].md5);
    EXPECT_EQ(lumo_renderer_get_uploaded_frame(s.renderer), frame);
    EXPECT_EQ(lumo_renderer_get_frame(s.renderer), frame);
    // The tick comes last, so the first round checks picture 0 before the clock has moved, and
    // round n follows n ticks of 0.04 s.
    ASSERT_EQ(lumo_update(0.04), OK);
  }
}

// No tick lies between the two events, so both carry picture 0: records 0 to 2 are the first
// event's and 3 to 5 the second's. An unchanged frame number is no reason to skip the copy.
TEST_F(UploadTest, EveryEventCopiesThePictureAgain) {
  Stage s = render_test::open_stage(*engine, clip_640x360());
  render(s.renderer);
  render(s.renderer);
  std::vector<lumo_host::Upload> u = engine->uploads();
  ASSERT_EQ(u.size(), 6u);
  EXPECT_EQ(md5_of_uploads(u, 0), oracle[0].md5);
  EXPECT_EQ(md5_of_uploads(u, 3), oracle[0].md5);
}

// One plane bound wrongly: only that texture is left alone, the other two
// are still copied, and uploaded_frame does not move until it is fixed.
struct BadBinding {
  const char* name;
  int plane;
  // The size told to the library, which may be zero or negative.
  int width, height;
  // Binds a null pointer in place of the spare texture, with the size left correct so that the
  // pointer is the one thing wrong.
  bool null_texture;
};

TEST_F(UploadTest, AnUnusableBindingSkipsOnlyItsPlane) {
  // The oversized bindings need just more bytes than the plane has: 641 * 360 = 230760 against
  // 230400 for luma, 321 * 180 = 57780 against 57600 for u. Width 0 and height -1 would pass a
  // plain "not too many bytes" comparison, so they need a check of their own.
  const BadBinding cases[] = {
      {"luma one column wider", 0, kW + 1, kH, false},
      {"luma one row taller", 0, kW, kH + 1, false},
      {"u one column wider", 1, kCW + 1, kCH, false},
      {"v one row taller", 2, kCW, kCH + 1, false},
      {"u without a texture", 1, kCW, kCH, true},
      {"luma of width 0", 0, 0, kH, false},
      {"v of height -1", 2, kCW, -1, false},
  };
  Stage s = render_test::open_stage(*engine, clip_640x360());
  for (const BadBinding& c : cases) {
    SCOPED_TRACE(c.name);
    lumo_host::Texture* spare = engine->create_texture(c.width, c.height);
    LumoRendererUnity_SetUnityTexture(s.renderer, c.plane,
                                      c.null_texture ? nullptr : spare, c.width,
                                      c.height);
    engine->clear_uploads();
    render(s.renderer);
    std::vector<lumo_host::Upload> u = engine->uploads();
    ASSERT_EQ(u.size(), 2u);
    for (const lumo_host::Upload& up : u) {
      EXPECT_NE(up.texture, spare);
      EXPECT_NE(up.texture, s.textures[c.plane]);
      EXPECT_TRUE(up.fits);
    }
    EXPECT_EQ(engine->update_count(spare), 0u);
    // This holds from case to case because every event so far has missed one plane; a single
    // complete upload would have moved it off -1.
    EXPECT_EQ(lumo_renderer_get_uploaded_frame(s.renderer), -1);
    // Puts the right texture back, so that the next case again has exactly one bad plane and the
    // count of two uploads holds.
    render_test::bind_plane(*engine, s, c.plane);
  }
  render(s.renderer);
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(s.renderer), 0);
}

// A smaller binding is not a crop. 320 * 180 = 57600 bytes are the first 90 rows of the 640-wide
// plane, so the texture's second row is the right half of the picture's first.
TEST_F(UploadTest, ASmallerBindingTakesTheFirstBytesOfThePlane) {
  Stage s = render_test::open_stage(*engine, clip_640x360());
  lumo_host::Texture* small = engine->create_texture(kCW, kCH);
  LumoRendererUnity_SetUnityTexture(s.renderer, 0, small, kCW, kCH);
  render(s.renderer);
  std::vector<lumo_host::Upload> u = engine->uploads();
  ASSERT_EQ(u.size(), 3u);
  EXPECT_EQ(u[0].texture, small);
  EXPECT_EQ(u[0].row_pitch, uint32_t(kCW));
  EXPECT_EQ(u[0].box.right, uint32_t(kCW));
  EXPECT_EQ(u[0].box.bottom, uint32_t(kCH));
  // The rows are read at the binding's pitch from the start of the plane.
  const auto& player = *lumo::lookup(lumo::get_context().players, s.player);
  std::vector<uint8_t> head(player.picture.plane_y.begin(),
                            player.picture.plane_y.begin() + kCW * kCH);
  EXPECT_EQ(u[0].bytes, head);
  // A binding smaller than its plane still counts as uploaded, unlike the unusable ones, so the
  // frame number moves.
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(s.renderer), 0);
}

// A picture in frame buffers (VP9 with decode-ahead): a binding of the
// plane's size is uploaded from the frame's own rows, at its stride; one
// of another width reads the plane as tight rows of its own width, exactly
// as from tight planes.
TEST_F(UploadTest, FrameBufferPlanesUploadAsTheirTightBytes) {
  Stage s = render_test::open_stage(
      *engine, lumo_test::corpus_file("ff_vp9_160x120.webm"), false);
  // Decode-ahead is switched on before the seek, so the picture under test is one decoded with it.
  ASSERT_EQ(lumo_player_set_decode_ahead(s.player, 2), OK);
  ASSERT_EQ(lumo_player_time(s.player, 0.2), OK);
  // The expected bytes are copied out as tight planes before any event, and every binding below is
  // compared with them.
  const std::vector<uint8_t> luma = oracle::plane(s.player, 0);
  const std::vector<uint8_t> u_plane = oracle::plane(s.player, 1);
  ASSERT_EQ(luma.size(), 160u * 120u);
  engine->clear_uploads();
  render(s.renderer);
  std::vector<lumo_host::Upload> u = engine->uploads();
  ASSERT_EQ(u.size(), 3u);
  EXPECT_GT(u[0].row_pitch, 160u) << "the frame's stride, not a copy's";
  // The record leaves out the padding between rows: it equals the 160 * 120 tight bytes although
  // the pitch is larger.
  EXPECT_EQ(u[0].bytes, luma);
  // What counts is the number of bytes, not the shape. 150x128 is taller than the plane but needs
  // exactly its 19200 bytes, and 100x20 is wider than the 80 columns of u but takes 2000 of its
  // 4800.
  const struct {
    int plane, width, height;
  } odd[] = {{0, 80, 60}, {0, 150, 128}, {1, 100, 20}, {1, 1, 1}};
  for (const auto& c : odd) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    lumo_host::Texture* t = engine->create_texture(c.width, c.height);
    LumoRendererUnity_SetUnityTexture(s.renderer, c.plane, t, c.width,
                                      c.height);
    engine->clear_uploads();
    render(s.renderer);
    u = engine->uploads();
    ASSERT_EQ(u.size(), 3u);
    const std::vector<uint8_t>& tight = c.plane == 0 ? luma : u_plane;
    // No size in the table asks for more than its plane holds, so tight.begin() + n stays within
    // the vector.
    const size_t n = size_t(c.width) * size_t(c.height);
    EXPECT_EQ(u[c.plane].row_pitch, uint32_t(c.width));
    EXPECT_EQ(u[c.plane].bytes,
              std::vector<uint8_t>(tight.begin(), tight.begin() + n));
    render_test::bind_plane(*engine, s, c.plane);
  }
  // Still the size check of tight planes: one more column than it holds.
  lumo_host::Texture* wide = engine->create_texture(161, 120);
  // 161 * 120 = 19320 bytes, 120 more than the luma plane has.
  LumoRendererUnity_SetUnityTexture(s.renderer, 0, wide, 161, 120);
  engine->clear_uploads();
  render(s.renderer);
  EXPECT_EQ(engine->update_count(wide), 0u);
}

TEST_F(UploadTest, NoPictureMeansNoUpload) {
  Stage idle = render_test::open_stage(*engine, clip_640x360(), false);
  render(idle.renderer);
  EXPECT_EQ(engine->upload_count(), 0u);
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(idle.renderer), -1);

  // A stopped player is rewound: its renderer keeps the last number it
  // uploaded.
  Stage played = render_test::open_stage(*engine, clip_640x360());
  ASSERT_EQ(lumo_update(0.04), OK);
  render(played.renderer);
  ASSERT_EQ(lumo_renderer_get_uploaded_frame(played.renderer), 1);
  ASSERT_EQ(lumo_player_stop(played.player), OK);
  engine->clear_uploads();
  render(played.renderer);
  EXPECT_EQ(engine->upload_count(), 0u);
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(played.renderer), 1);

  // Moved by a fraction while stopped, it names a picture but holds none:
  // every plane fails its size check.
  ASSERT_EQ(lumo_player_normalize_time(played.player, 0.5), OK);
  // With a valid frame number, the missing upload below can't be put down to the renderer having
  // no frame to name.
  ASSERT_GE(lumo_renderer_get_frame(played.renderer), 0);
  render(played.renderer);
  EXPECT_EQ(engine->upload_count(), 0u);
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(played.renderer), 1);
}

// A seek by fraction moves the clock and the frame number without decoding. The planes still hold
// picture 0 and pass their size checks, so the event uploads them and reports the new number.
TEST_F(UploadTest, AFractionSeekUploadsTheOldPlanesUnderTheNewNumber) {
  Stage s = render_test::open_stage(*engine, clip_640x360());
  ASSERT_EQ(lumo_player_pause(s.player), OK);
  const double length = lumo_player_get_time_length(s.player);
  ASSERT_GT(length, 0);
  ASSERT_EQ(lumo_player_normalize_time(s.player, 0.5), OK);
  const int nominal = lumo_renderer_get_frame(s.renderer);
  // The number is the frame rate times the time, cut to a whole number: at 25 frames a second,
  // 1.01 s gives 25.25 and so frame 25.
  EXPECT_EQ(nominal, int(lumo_player_get_frame_per_second(s.player) *
                         lumo_player_get_time(s.player)));
  render(s.renderer);
  std::vector<lumo_host::Upload> u = engine->uploads();
  ASSERT_EQ(u.size(), 3u);
  EXPECT_EQ(md5_of_uploads(u, 0), oracle[0].md5);
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(s.renderer), nominal);
}

TEST_F(UploadTest, AnEventUploadsOnlyTheSlotItNames) {
  Stage s = render_test::open_stage(*engine, clip_640x360());
  // Holds slots 1 to 3 at indexes 0 to 2, so more[2] is the renderer in slot 3.
  std::vector<Stage> more;
  for (int i = 1; i < 4; ++i) {
    Stage r = s;
    r.renderer = lumo_renderer_open_advanced(s.player, i, BACKEND_D3D11, 0);
    ASSERT_EQ(r.renderer, i);
    for (int p = 0; p < 3; ++p) {
      r.textures[p] = engine->create_texture(0, 0);
      render_test::bind_plane(*engine, r, p);
    }
    more.push_back(r);
  }
  render(3);
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(engine->update_count(more[2].textures[p]), 1u);
    EXPECT_EQ(engine->update_count(s.textures[p]), 0u);
    EXPECT_EQ(engine->update_count(more[0].textures[p]), 0u);
  }
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(3), 0);
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(1), -1);
  // The base with nothing added names slot 0, whose textures had not been touched until now.
  GetRenderEventFunc()(RENDER_EVENT_BASE);
  EXPECT_EQ(engine->update_count(s.textures[0]), 1u);
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(0), 0);
}

TEST_F(UploadTest, NoRendererTypeButDirect3D11Uploads) {
  Stage s = render_test::open_stage(*engine, clip_640x360());
  engine->set_renderer_type(kUnityGfxRendererNull);
  render(s.renderer);
  EXPECT_EQ(engine->upload_count(), 0u);
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(s.renderer), -1);
  // The same binding uploads once the type is back, which shows that the type alone held up the
  // first event.
  engine->set_renderer_type(kUnityGfxRendererD3D11);
  render(s.renderer);
  EXPECT_EQ(engine->upload_count(), 3u);
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(s.renderer), 0);
}

// Slot 300 lies past what the event's low byte can name.
TEST(UploadSlots, ARendererPastSlot255IsNeverUploaded) {
  LoadedEngine engine;
  lumo_test::OpenContext context(2, 2, 512);
  Stage s = render_test::open_stage(*engine, clip_640x360());
  for (int i = 1; i <= 300; ++i) {
    // Slots are handed out in order after the stage's slot 0, so the loop ends with slot 300 open.
    // Slots 1 to 299 get no textures.
    ASSERT_EQ(lumo_renderer_open_advanced(s.player, 0, BACKEND_D3D11, 0), i);
  }
  Stage far = s;
  far.renderer = 300;
  for (int p = 0; p < 3; ++p) {
    far.textures[p] = engine->create_texture(0, 0);
    render_test::bind_plane(*engine, far, p);
  }
  for (int slot = 0; slot < 256; ++slot) render(slot);
  // 300 is 0x12C, whose low byte is 0x2C = 44; the next line builds the same number from that
  // byte. Slot 44 is open but has no textures, so neither event may upload anything.
  GetRenderEventFunc()(RENDER_EVENT_BASE + 300);
  GetRenderEventFunc()(RENDER_EVENT_BASE + 0x100 + 44);
  for (int p = 0; p < 3; ++p) {
    EXPECT_EQ(engine->update_count(far.textures[p]), 0u);
  }
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(300), -1);
  // Slot 0 is the only other bound renderer; it was reached exactly once.
  EXPECT_EQ(engine->update_count(s.textures[0]), 1u);
}

}  // namespace
