// lumo_player_copy_plane: every picture of the corpus copied out at a padded
// row pitch equals ffmpeg's picture, and every bad argument writes nothing;
// lumo_player_get_picture_frame answers the copy's frame number beforehand.
#include <gtest/gtest.h>

#include <algorithm>

#include "host/md5.h"
#include "lumo.h"
#include "oracle/oracle.h"
#include "render_support.h"
#include "support/test_support.h"

namespace {

// Fills buffers before a call so that writes show. A picture may contain this value too, so
// "untouched" means that the whole buffer still holds it, and a single matching byte proves
// nothing.
constexpr uint8_t kSentinel = 0xA5;
constexpr int kPad = 13;  // bytes of padding after each copied row

struct Plane {
  int width = 0, height = 0;
};

Plane plane_of(int player, int plane) {
  return {lumo_player_get_buffer_width(player, plane),
          lumo_player_get_buffer_height(player, plane)};
}

// Copies the three planes at a padded pitch; answers the frame numbers the
// calls returned and, through *md5, the MD5 of the tight rows.
std::vector<int> copy_picture(int player, std::string* md5) {
  // The hash takes the visible bytes of each row, plane 0 first, then 1 and 2. The padding stays
  // out, so the sum is that of tightly packed planes and can be held against the oracle's.
  lumo_host::Md5 sum;
  std::vector<int> numbers;
  for (int p = 0; p < 3; ++p) {
    const Plane s = plane_of(player, p);
    const int pitch = s.width + kPad;
    std::vector<uint8_t> dst(size_t(pitch) * size_t(s.height), kSentinel);
    // The size passed leaves out the padding after the last row, which makes it the smallest size
    // allowed. A 320x180 plane gets a pitch of 333 and a buffer of 59940 bytes; the call is told
    // 59927, which is 333 * 179 + 320.
    numbers.push_back(lumo_player_copy_plane(player, p, dst.data(), pitch,
                                             int(dst.size()) - kPad));
    for (int row = 0; row < s.height; ++row) {
      const uint8_t* line = dst.data() + size_t(row) * size_t(pitch);
      sum.update(line, size_t(s.width));
      // The padding between rows is the caller's and stays as it was.
      EXPECT_TRUE(std::all_of(line + s.width, line + pitch,
                              [](uint8_t b) { return b == kSentinel; }))
          << "plane " << p << " row " << row;
    }
  }
  *md5 = sum.hex();
  return numbers;
}

// One test for each corpus entry, each with a context of its own.
class CopyPlaneCorpus : public ::testing::TestWithParam<oracle::CorpusEntry> {
 protected:
  lumo_test::OpenContext context_;
};

TEST_P(CopyPlaneCorpus, EveryPictureEqualsFfmpegs) {
  const oracle::CorpusEntry& e = GetParam();
  const std::vector<oracle::OracleFrame> frames = oracle::oracle_frames(e);
  ASSERT_FALSE(frames.empty()) << e.file;
  const int player = oracle::open_player(e.file);
  ASSERT_GE(player, 0);
  for (size_t i = 0; i < frames.size(); ++i) {
    // Seeks to the picture's own time, after which the player's frame number must equal the index
    // in the oracle's list.
    ASSERT_EQ(lumo_player_time(player, frames[i].time), OK);
    EXPECT_EQ(lumo_player_get_picture_frame(player), int(i));
    std::string md5;
    const std::vector<int> numbers = copy_picture(player, &md5);
    const int want = int(i);
    // Each of the three plane copies must name the same picture, or the planes could come from
    // different ones.
    EXPECT_EQ(numbers, (std::vector<int>{want, want, want})) << i;
    // Stops at the first differing picture, while a wrong frame number above is reported and the
    // loop goes on.
    ASSERT_EQ(md5, frames[i].md5) << e.file << " picture " << i;
  }
}

// GoogleTest accepts only letters, digits and underscores in a parameter name, so "a.webm" becomes
// "a_webm". A file name with another sign, such as a hyphen, would need replacing here too, and
// two names that differ only in dot and underscore would collide.
std::string entry_name(
    const ::testing::TestParamInfo<oracle::CorpusEntry>& info) {
  std::string name = info.param.file;
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

INSTANTIATE_TEST_SUITE_P(Corpus, CopyPlaneCorpus,
                         ::testing::ValuesIn(oracle::entries({"play"})),
                         entry_name);

class CopyPlane : public ::testing::Test {
 protected:
  // A player on the 640x360 clip.
  int open(bool autoplay) {
    // Kept in a variable so that the character pointer stays valid during the open call.
    const std::string clip = render_test::clip_640x360();
    const int source = lumo_source_open_from_uri(clip.c_str(), 0, 0, 0);
    return lumo_player_open_advanced(source, BACKEND_SOFTWARE, autoplay, false,
                                     0);
  }
  lumo_test::OpenContext context_;
};

// 640x360: plane 0 is 640x360, planes 1 and 2 are 320x180.
TEST_F(CopyPlane, BadArgumentsWriteNothing) {
  const int player = open(true);
  ASSERT_GE(player, 0);
  // 320000 bytes, more than the 230400 of the largest plane, so cases that pass the full size
  // cannot fail for lack of room.
  std::vector<uint8_t> dst(800 * 400, kSentinel);
  const int all = int(dst.size());
  struct Case {
    const char* name;
    int player, plane;
    bool null_dst;
    int pitch, size, result;
  };
  // Rows vary one argument from a valid call where they can. The limits are exact: plane 0 at
  // pitch 640 needs 230400 bytes and gets one less; plane 1 at pitch 400 needs 400 * 179 + 320 =
  // 71920 and gets 71919. In the last row the needed size does not fit an int; a wrapped product
  // could look small enough and let the copy run off the buffer.
  const Case cases[] = {
      {"bad handle", player + 1, 0, false, 640, all, ERR_PLAYER_HANDLE},
      {"handle -1", -1, 0, false, 640, all, ERR_PLAYER_HANDLE},
      {"null dst", player, 0, true, 640, all, ERR_PLAYER_BUFFER},
      {"plane -1", player, -1, false, 640, all, ERR_PLAYER_BUFFER},
      {"plane 3", player, 3, false, 640, all, ERR_PLAYER_BUFFER},
      {"luma pitch below the width", player, 0, false, 639, all,
       ERR_PLAYER_BUFFER},
      {"chroma pitch below the width", player, 2, false, 319, all,
       ERR_PLAYER_BUFFER},
      {"negative pitch", player, 1, false, -320, all, ERR_PLAYER_BUFFER},
      {"tight, one byte short", player, 0, false, 640, 640 * 360 - 1,
       ERR_PLAYER_BUFFER},
      {"padded, one byte short", player, 1, false, 400, 400 * 179 + 319,
       ERR_PLAYER_BUFFER},
      {"negative size", player, 0, false, 640, -1, ERR_PLAYER_BUFFER},
      {"a pitch whose product overflows an int", player, 0, false, 0x7FFFFFFF,
       0x7FFFFFFF, ERR_PLAYER_BUFFER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(lumo_player_copy_plane(c.player, c.plane,
                                     c.null_dst ? nullptr : dst.data(), c.pitch,
                                     c.size),
              c.result);
    // Looks at the whole buffer after each case, so a copy that writes some rows before it refuses
    // is caught as well.
    EXPECT_TRUE(std::all_of(dst.begin(), dst.end(),
                            [](uint8_t b) { return b == kSentinel; }));
  }
  // Exactly pitch * (height - 1) + width bytes is enough.
  EXPECT_EQ(lumo_player_copy_plane(player, 1, dst.data(), 400, 400 * 179 + 320),
            0);
  // The first byte after the 71920 that were granted must still be the sentinel.
  EXPECT_EQ(dst[400 * 179 + 320], kSentinel);
  // Some bytes did change, so the successful call really copied.
  EXPECT_NE(std::count(dst.begin(), dst.end(), kSentinel), all);
}

TEST_F(CopyPlane, NoPictureAnswersMinusOneAndWritesNothing) {
  const int player = open(false);
  ASSERT_GE(player, 0);
  std::vector<uint8_t> dst(640 * 360, kSentinel);
  auto untouched = [&] {
    return std::all_of(dst.begin(), dst.end(),
                       [](uint8_t b) { return b == kSentinel; });
  };
  // The frame query answers what the copy does, without copying.
  auto copy = [&] {
    const int asked = lumo_player_get_picture_frame(player);
    const int copied =
        lumo_player_copy_plane(player, 0, dst.data(), 640, 640 * 360);
    EXPECT_EQ(asked, copied);
    return copied;
  };
  EXPECT_EQ(copy(), -1) << "opened without autoplay";
  EXPECT_TRUE(untouched());
  // Moved by a fraction while stopped: a frame number but no planes.
  ASSERT_EQ(lumo_player_normalize_time(player, 0.5), OK);
  EXPECT_EQ(copy(), -1) << "fraction seek of a stopped player";
  EXPECT_TRUE(untouched());
  // An explicit time gives even a stopped player a picture. At 0.04 s a picture, 0.1 s lies within
  // picture 2, which covers 0.08 to 0.12.
  ASSERT_EQ(lumo_player_time(player, 0.1), OK);
  EXPECT_EQ(copy(), 2);
  EXPECT_FALSE(untouched());
  // The copy above left picture data in the buffer; without the refill the checks after the stop
  // would fail for the wrong reason.
  std::fill(dst.begin(), dst.end(), kSentinel);
  ASSERT_EQ(lumo_player_stop(player), OK);
  EXPECT_EQ(copy(), -1) << "stopped and rewound";
  EXPECT_TRUE(untouched());
  ASSERT_EQ(lumo_player_close(player), OK);
  EXPECT_EQ(copy(), ERR_PLAYER_HANDLE) << "closed";
}

}  // namespace
