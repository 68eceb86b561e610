// The fourth texture: with alpha on, a render event uploads the alpha plane
// after Y, U and V; with alpha off a bound fourth texture is left alone.
#include <gtest/gtest.h>

#include "host/md5.h"
#include "render_support.h"
#include "support/test_support.h"

namespace {

using render_test::LoadedEngine;
using render_test::render;
using render_test::Stage;

const char kFile[] = "ff_vp9_alpha_65x49.webm";

class AlphaUpload : public ::testing::Test {
 protected:
  void SetUp() override {
    oracle_ = oracle::read_framemd5(
        lumo_test::corpus_file("ff_vp9_alpha_65x49.yuva.framemd5"));
    ASSERT_GE(oracle_.size(), 4u);
    stage_ = render_test::open_stage(*engine_, lumo_test::corpus_file(kFile));
    alpha_ = engine_->create_texture(0, 0);
  }
  // Binds the fourth texture at the size the player gives for plane 3 (0
  // while alpha is off), or at the size asked for.
  void bind_alpha(int w = -1, int h = -1) {
    if (w < 0) w = lumo_player_get_buffer_width(stage_.player, 3);
    if (h < 0) h = lumo_player_get_buffer_height(stage_.player, 3);
    engine_->resize_texture(alpha_, w, h);
    LumoRendererUnity_SetUnityTexture(stage_.renderer, 3, alpha_, w, h);
  }

  LoadedEngine engine_;
  lumo_test::OpenContext context_{4, 4, 4};
  std::vector<oracle::OracleFrame> oracle_;
  Stage stage_;
  lumo_host::Texture* alpha_ = nullptr;
};

TEST_F(AlphaUpload, FourPlanesOfOnePictureInOrder) {
  ASSERT_EQ(lumo_player_set_alpha(stage_.player, true), OK);
  bind_alpha();
  for (int frame = 0; frame < 4; ++frame) {
    engine_->clear_uploads();
    render(stage_.renderer);
    const std::vector<lumo_host::Upload> u = engine_->uploads();
    ASSERT_EQ(u.size(), 4u) << "frame " << frame;
    EXPECT_EQ(u[3].texture, alpha_);
    ASSERT_TRUE(u[3].has_box);
    EXPECT_EQ(u[3].box.right, 65u);
    EXPECT_EQ(u[3].box.bottom, 49u);
    EXPECT_EQ(u[3].row_pitch, 65u);
    EXPECT_TRUE(u[3].fits);
    lumo_host::Md5 md5;
    for (const auto& up : u) md5.update(up.bytes.data(), up.bytes.size());
    EXPECT_EQ(md5.hex(), oracle_[size_t(frame)].md5) << "frame " << frame;
    EXPECT_EQ(lumo_renderer_get_uploaded_frame(stage_.renderer), frame);
    ASSERT_EQ(lumo_update(1.0 / 15), OK);
  }
}

// Alpha off: exactly the three uploads of the default, whatever is bound
// for plane 3; alpha on with nothing bound there: three too.
TEST_F(AlphaUpload, ThreeUploadsWithoutAlphaOrWithoutTheFourthTexture) {
  bind_alpha(65, 49);
  render(stage_.renderer);
  EXPECT_EQ(engine_->uploads().size(), 3u);
  EXPECT_EQ(engine_->update_count(alpha_), 0u);
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(stage_.renderer), 0);

  ASSERT_EQ(lumo_player_set_alpha(stage_.player, true), OK);
  LumoRendererUnity_SetUnityTexture(stage_.renderer, 3, nullptr, 0, 0);
  engine_->clear_uploads();
  ASSERT_EQ(lumo_update(1.0 / 15), OK);
  render(stage_.renderer);
  EXPECT_EQ(engine_->uploads().size(), 3u);
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(stage_.renderer), 1);
}

// A fourth texture of the wrong size is not written, and the picture does
// not count as uploaded; the colour planes still are.
TEST_F(AlphaUpload, AWrongAlphaBindingHoldsTheUploadedFrameBack) {
  ASSERT_EQ(lumo_player_set_alpha(stage_.player, true), OK);
  bind_alpha(66, 49);
  render(stage_.renderer);
  EXPECT_EQ(engine_->uploads().size(), 3u);
  EXPECT_EQ(engine_->update_count(alpha_), 0u);
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(stage_.renderer), -1);
  bind_alpha();
  render(stage_.renderer);
  EXPECT_EQ(engine_->update_count(alpha_), 1u);
  EXPECT_EQ(lumo_renderer_get_uploaded_frame(stage_.renderer), 0);
  // A plane number past the alpha plane binds nothing.
  LumoRendererUnity_SetUnityTexture(stage_.renderer, 4, alpha_, 65, 49);
  engine_->clear_uploads();
  render(stage_.renderer);
  EXPECT_EQ(engine_->uploads().size(), 4u);
}

// The engine's own upload reads the alpha plane as plane 3 while alpha is on,
// and is refused it (as any plane out of range) while alpha is off.
TEST_F(AlphaUpload, CopyPlaneGivesTheAlphaPlaneWhileAlphaIsOn) {
  std::vector<uint8_t> out(65 * 49, 0);
  const int size = static_cast<int>(out.size());
  EXPECT_EQ(lumo_player_copy_plane(stage_.player, 3, out.data(), 65, size),
            ERR_PLAYER_BUFFER);
  ASSERT_EQ(lumo_player_set_alpha(stage_.player, true), OK);
  ASSERT_EQ(lumo_player_copy_plane(stage_.player, 3, out.data(), 65, size), 0);
  std::vector<uint8_t> planes[4];
  for (int p = 0; p < 3; ++p) {
    planes[p].resize(size_t(lumo_player_get_buffer_width(stage_.player, p)) *
                     size_t(lumo_player_get_buffer_height(stage_.player, p)));
    ASSERT_EQ(
        lumo_player_copy_plane(stage_.player, p, planes[p].data(),
                               lumo_player_get_buffer_width(stage_.player, p),
                               static_cast<int>(planes[p].size())),
        0);
  }
  lumo_host::Md5 md5;
  for (int p = 0; p < 3; ++p) md5.update(planes[p].data(), planes[p].size());
  md5.update(out.data(), out.size());
  EXPECT_EQ(md5.hex(), oracle_[0].md5);
}

}  // namespace
