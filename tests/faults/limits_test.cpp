// Files at the numeric limits: a frame rate times duration beyond INT_MAX,
// track headers far larger than their pictures, and keyframes that declare
// pictures of 16383 and 16384 pixels a side. Every call must answer a
// result code, the player must keep playing what it can, and nothing may
// allocate for the declared size alone.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <fstream>
#include <string>

#include "faults/limit_fixtures.h"
#include "host/fake_engine.h"
#include "lumo.h"
#include "oracle/oracle.h"
#include "render/render_support.h"
#include "support/test_support.h"

namespace {

using limit_fixtures::Fixture;

// Peak resident size since the last reset_peak(), in MiB.
void reset_peak() { std::ofstream("/proc/self/clear_refs") << "5"; }

long peak_mib() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long kib = -1;
  while (status >> key) {
    if (key == "VmHWM:") {
      status >> kib;
      break;
    }
    status.ignore(1 << 20, '\n');
  }
  return kib / 1024;
}

constexpr long kPeakLimitMib = 1024;

class Limits : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    fixtures_ = limit_fixtures::write_all(lumo_test::corpus_dir(),
                                          lumo_test::scratch_dir());
  }
  static std::vector<Fixture> fixtures_;

  render_test::LoadedEngine engine;
  lumo_test::OpenContext context{4, 4, 4};
  std::vector<oracle::OracleFrame> vp8_oracle =
      oracle::read_framemd5(lumo_test::corpus_file("ff_vp8_160x120.md5"));

  // Plays the first five pictures, one per 40 ms tick, each rendered and
  // compared with ffmpeg's.
  void expect_first_pictures(int player, int renderer) {
    for (int k = 0; k < 5; ++k) {
      if (k > 0) {
        ASSERT_EQ(lumo_update(0.04), OK);
      }
      render_test::render(renderer);
      EXPECT_EQ(oracle::picture(player).md5, vp8_oracle[size_t(k)].md5) << k;
      EXPECT_EQ(lumo_renderer_get_uploaded_frame(renderer), k);
    }
  }
};
std::vector<Fixture> Limits::fixtures_;

struct Opened {
  int source = -1, player = -1, renderer = -1;
};

// A player with a renderer bound to small textures: the engine's textures
// follow the pictures, never the sizes a header declares.
Opened open_all(lumo_host::FakeEngine& engine, const Fixture& f) {
  Opened o;
  o.source = lumo_source_open_from_uri(f.path.c_str(), 0, 0, 0);
  EXPECT_GE(o.source, 0);
  o.player =
      lumo_player_open_advanced(o.source, BACKEND_SOFTWARE, true, false, 0.0);
  EXPECT_GE(o.player, 0);
  o.renderer = lumo_renderer_open_advanced(o.player, 0, BACKEND_D3D11, 0);
  EXPECT_GE(o.renderer, 0);
  const int sizes[3][2] = {{160, 120}, {80, 60}, {80, 60}};
  for (int i = 0; i < 3; ++i) {
    lumo_host::Texture* t = engine.create_texture(sizes[i][0], sizes[i][1]);
    LumoRendererUnity_SetUnityTexture(o.renderer, i, t, sizes[i][0],
                                      sizes[i][1]);
  }
  return o;
}

Fixture fixture(const std::vector<Fixture>& all, const std::string& name) {
  for (const Fixture& f : all) {
    if (f.name == name) return f;
  }
  ADD_FAILURE() << "no fixture " << name;
  return Fixture();
}

TEST_F(Limits, RateTimesDurationBeyondIntStaysInRange) {
  const Fixture f = fixture(fixtures_, "vp8_rate_1e6_duration_1e4");
  const Opened o = open_all(*engine, f);
  EXPECT_EQ(lumo_player_get_frame_per_second(o.player), 1e6);
  EXPECT_EQ(lumo_player_get_time_length(o.player), 1e4);
  // The pictures are the real ones, one per 40 ms, whatever the rate says.
  expect_first_pictures(o.player, o.renderer);
  for (double fraction : {0.0, 0.5, 0.999, 1.0}) {
    SCOPED_TRACE(fraction);
    ASSERT_EQ(lumo_player_normalize_time(o.player, fraction), OK);
    EXPECT_EQ(lumo_player_get_time(o.player), fraction * 1e4);
    const double nominal = std::floor(1e6 * fraction * 1e4);
    const int frame = lumo_renderer_get_frame(o.renderer);
    EXPECT_EQ(frame, nominal < INT_MAX ? int(nominal) : INT_MAX);
    EXPECT_GE(lumo_player_get_normalize_time(o.player), 0.0);
    EXPECT_LE(lumo_player_get_normalize_time(o.player), 1.0);
    EXPECT_EQ(lumo_update(0.04), OK);
    render_test::render(o.renderer);
  }
  // Past the last real frame the picture stays; a seek back shows frame 2.
  ASSERT_EQ(lumo_player_time(o.player, 0.08), OK);
  EXPECT_EQ(oracle::picture(o.player).md5, vp8_oracle[2].md5);
}

TEST_F(Limits, HugeTrackHeadersGiveWayToTheRealPictures) {
  for (const char* name : {"vp8_track_16384", "vp8_track_65535"}) {
    SCOPED_TRACE(name);
    reset_peak();
    const Fixture f = fixture(fixtures_, name);
    const Opened o = open_all(*engine, f);
    ASSERT_GE(o.player, 0);
    // The first picture is in (autoplay): its size replaces the header's.
    EXPECT_EQ(lumo_player_get_width(o.player), 160);
    EXPECT_EQ(lumo_player_get_height(o.player), 120);
    expect_first_pictures(o.player, o.renderer);
    ASSERT_EQ(lumo_player_normalize_time(o.player, 0.5), OK);
    ASSERT_EQ(lumo_update(0.0), OK);
    render_test::render(o.renderer);
    ASSERT_EQ(lumo_player_time(o.player, 0.0), OK);
    EXPECT_EQ(oracle::picture(o.player).md5, vp8_oracle[0].md5);
    EXPECT_EQ(lumo_player_close(o.player), OK);
    EXPECT_EQ(lumo_source_close(o.source), OK);
    EXPECT_LT(peak_mib(), kPeakLimitMib);
  }
}

// What libvpx makes of a keyframe declaring a huge picture is its own
// business (it may decode it, or refuse it); the player must survive it,
// answer its result codes, and stay within memory bounds.
TEST_F(Limits, KeyframesDeclaringHugePicturesAreSurvived) {
  for (const char* name : {"vp8_keyframe_16383", "vp9_keyframe_16384"}) {
    SCOPED_TRACE(name);
    reset_peak();
    const Fixture f = fixture(fixtures_, name);
    const Opened o = open_all(*engine, f);
    ASSERT_GE(o.player, 0);
    // libvpx sizes its frame buffers from the keyframe before it finds the
    // data corrupt, so every decoding attempt is costly: a few are enough.
    EXPECT_EQ(lumo_update(0.04), OK);
    render_test::render(o.renderer);
    EXPECT_EQ(lumo_player_normalize_time(o.player, 0.5), OK);
    EXPECT_EQ(lumo_player_time(o.player, 0.0), OK);
    render_test::render(o.renderer);
    const oracle::Picture p = oracle::picture(o.player);
    std::printf(
        "%s: picture %dx%d (%zu bytes), frame %d, uploaded %d, "
        "peak %ld MiB\n",
        name, p.width, p.height, p.y, p.frame_number,
        lumo_renderer_get_uploaded_frame(o.renderer), peak_mib());
    if (p.y > 0) {
      EXPECT_EQ(p.y, size_t(p.width) * size_t(p.height));
    }
    EXPECT_EQ(lumo_player_state(o.player), PLAYER_PLAYING);
    EXPECT_EQ(lumo_player_close(o.player), OK);
    EXPECT_EQ(lumo_source_close(o.source), OK);
    EXPECT_LT(peak_mib(), kPeakLimitMib);
  }
}

}  // namespace
