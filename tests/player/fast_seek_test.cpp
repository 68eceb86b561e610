// Fast seeking: what it costs, and the keyframe index it stands on. (That
// it gives the same pictures is the differential test's job.)
#include <gtest/gtest.h>

#include <limits>

#include "core/context.h"
#include "lumo.h"
#include "oracle/oracle.h"
#include "player/player.h"
#include "support/test_support.h"

namespace {

template <typename F>
auto with_player(int handle, F&& f) {
  lumo::Context& c = lumo::get_context();
  std::lock_guard<std::recursive_mutex> guard(c.lock);
  return f(*lumo::lookup(c.players, handle));
}

int64_t packets_decoded(int player) {
  return with_player(player,
                     [](lumo::Player& p) { return p.session.packets_decoded; });
}

// Files with a keyframe at least every `interval` packets.
struct KeyedFile {
  const char* file;
  int interval;
};

const KeyedFile kKeyed[] = {
    {"ff_vp8_keys.webm", 7},           {"ff_vp9_keys.webm", 9},
    {"wk_lace_xiph.webm", 7},          {"wk_live.webm", 7},
    {"mkvmuxer_vp8_keys.webm", 8},     {"vpxenc_vp8_altref_keys.webm", 15},
    {"wk_vp9_hidden_frames.webm", 13},
};

// Every seek, forward from the first picture or backward from the last,
// decodes at most one keyframe interval; without fast seeking the same
// seeks decode from the first frame.
TEST(FastSeekCost, ASeekDecodesAtMostOneKeyframeInterval) {
  lumo_test::OpenContext context;
  for (const KeyedFile& f : kKeyed) {
    const auto entries = oracle::read_manifest(lumo_test::corpus_dir());
    oracle::CorpusEntry entry;
    for (const auto& e : entries) {
      if (e.file == f.file) entry = e;
    }
    ASSERT_EQ(entry.file, f.file);
    const auto frames = oracle::oracle_frames(entry);
    int source = -1;
    const int fast = oracle::open_player(f.file, &source);
    const int plain = lumo_player_open_advanced(source, 1, false, false, 0);
    ASSERT_EQ(lumo_player_set_fast_seek(fast, true), OK);
    ASSERT_TRUE(lumo_player_get_fast_seek(fast));
    ASSERT_FALSE(lumo_player_get_fast_seek(plain));
    int64_t plain_cost = 0;
    for (size_t i = 0; i < frames.size(); ++i) {
      for (const double from : {0.0, frames.back().time}) {
        for (const int p : {fast, plain}) {
          ASSERT_EQ(lumo_player_time(p, from), OK);
        }
        const int64_t before = packets_decoded(fast);
        const int64_t plain_before = packets_decoded(plain);
        ASSERT_EQ(lumo_player_time(fast, frames[i].time), OK);
        ASSERT_EQ(lumo_player_time(plain, frames[i].time), OK);
        EXPECT_LE(packets_decoded(fast) - before, f.interval)
            << f.file << " to picture " << i << " from " << from;
        EXPECT_EQ(oracle::picture(fast).md5, frames[i].md5) << f.file << i;
        plain_cost += packets_decoded(plain) - plain_before;
      }
    }
    // The plain player pays for every picture from the first one.
    EXPECT_GT(plain_cost, int64_t(frames.size()) * f.interval) << f.file;
    lumo_player_close(fast);
    lumo_player_close(plain);
    lumo_source_close(source);
  }
}

// A seek to the picture already shown decodes nothing.
TEST(FastSeekCost, TheCurrentPictureCostsNothing) {
  lumo_test::OpenContext context;
  const int p = oracle::open_player("ff_vp9_keys.webm");
  ASSERT_EQ(lumo_player_set_fast_seek(p, true), OK);
  ASSERT_EQ(lumo_player_time(p, 1.0), OK);
  const int64_t before = packets_decoded(p);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(lumo_player_time(p, 1.0), OK);
  EXPECT_EQ(packets_decoded(p), before);
}

// The index counts the pictures of every file as ffmpeg shows them, and
// finds keyframes by the frames' own headers, not by the blocks' flags.
TEST(KeyframeIndex, CountsEveryPictureAndTrustsTheFrameHeaders) {
  lumo_test::OpenContext context;
  std::vector<size_t> plain_keys, flagged_keys;
  for (const auto& e : oracle::entries({"play"})) {
    int source = -1;
    const int p = oracle::open_player(e.file, &source);
    ASSERT_GE(p, 0) << e.file;
    const auto index = with_player(p, [](lumo::Player& player) {
      lumo::learn_until(player, player.keyframes,
                        std::numeric_limits<double>::infinity());
      return player.keyframes;
    });
    EXPECT_TRUE(index.complete) << e.file;
    EXPECT_EQ(index.shown, e.frames) << e.file;
    ASSERT_FALSE(index.keyframes.empty()) << e.file;
    EXPECT_EQ(index.keyframes[0].at.taken, 0) << e.file;
    EXPECT_EQ(index.keyframes[0].shown_before, 0) << e.file;
    if (e.file == "wk_plain.webm") plain_keys.push_back(index.keyframes.size());
    if (e.file == "wk_key_flags.webm")
      flagged_keys.push_back(index.keyframes.size());
    lumo_player_close(p);
    lumo_source_close(source);
  }
  ASSERT_EQ(plain_keys.size(), 1u);
  EXPECT_GT(plain_keys[0], 1u);
  EXPECT_EQ(flagged_keys, plain_keys);
}

}  // namespace
