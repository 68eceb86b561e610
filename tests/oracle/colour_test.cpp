// What the pictures say about their colours, against what ffprobe says about
// the same files (files written by ffmpeg with -colorspace and -color_range,
// and one whose VP9 header alone says it).
#include <gtest/gtest.h>

#include <map>

#include "lumo.h"
#include "oracle/oracle.h"
#include "support/test_support.h"

namespace {

using oracle::ExtensionEntry;

// ffprobe's names of the H.273 MatrixCoefficients codes.
int matrix_code(const std::string& name) {
  static const std::map<std::string, int> kCodes = {
      {"gbr", 0},      {"bt709", 1},     {"unknown", 2},   {"fcc", 4},
      {"bt470bg", 5},  {"smpte170m", 6}, {"smpte240m", 7}, {"ycgco", 8},
      {"bt2020nc", 9}, {"bt2020c", 10}};
  auto it = kCodes.find(name);
  return it == kCodes.end() ? -1 : it->second;
}

std::string entry_name(const ::testing::TestParamInfo<ExtensionEntry>& info) {
  return oracle::test_name(info.param.file);
}

class Colour : public ::testing::TestWithParam<ExtensionEntry> {
 protected:
  lumo_test::OpenContext context_;
};

TEST_P(Colour, MatrixAndRangeAreFfprobes) {
  const ExtensionEntry& e = GetParam();
  const int h = oracle::open_player(e.file);
  ASSERT_GE(h, 0);
  ASSERT_EQ(lumo_player_time(h, 0.1), OK);
  ASSERT_GE(oracle::picture(h).frame_number, 0);
  EXPECT_EQ(lumo_player_get_color_matrix(h), matrix_code(e.reference))
      << e.file << ": ffprobe says " << e.reference;
  EXPECT_EQ(lumo_player_get_full_range(h), e.detail == "pc")
      << e.file << ": ffprobe says " << e.detail;
}

INSTANTIATE_TEST_SUITE_P(Corpus, Colour,
                         ::testing::ValuesIn(oracle::read_extensions(
                             lumo_test::corpus_dir(), "colour")),
                         entry_name);

// Streams that say nothing: unspecified (shown as BT.601) and studio range,
// for VP8 and VP9 alike, before and after a picture; bad handles.
TEST(ColourQueries, UndeclaredStreamsAndBadHandles) {
  lumo_test::OpenContext context;
  for (const char* file : {"ff_vp8_160x120.webm", "ff_vp9_160x120.webm"}) {
    const int h = oracle::open_player(file);
    ASSERT_GE(h, 0);
    EXPECT_EQ(lumo_player_get_color_matrix(h), 2) << file;
    ASSERT_EQ(lumo_player_time(h, 0.5), OK);
    EXPECT_EQ(lumo_player_get_color_matrix(h), 2) << file;
    EXPECT_FALSE(lumo_player_get_full_range(h)) << file;
  }
  EXPECT_EQ(lumo_player_get_color_matrix(-1), ERR_PLAYER_HANDLE);
  EXPECT_EQ(lumo_player_get_color_matrix(7), ERR_PLAYER_HANDLE);
  EXPECT_FALSE(lumo_player_get_full_range(7));
}

// The container's word counts before the first picture too.
TEST(ColourQueries, TheContainerSpeaksBeforeAnyPicture) {
  lumo_test::OpenContext context;
  const int h = oracle::open_player("ff_vp9_bt2020nc.webm");
  ASSERT_GE(h, 0);
  EXPECT_EQ(oracle::picture(h).frame_number, -1);
  EXPECT_EQ(lumo_player_get_color_matrix(h), 9);
}

}  // namespace
