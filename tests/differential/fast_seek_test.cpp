// Fast seeking gives exactly the pictures of decoding from the first frame:
// every file of the corpus under seeded random calls, against a player
// without it, and every picture against ffmpeg's.
#include <gtest/gtest.h>

#include <algorithm>

#include "differential/corpus_twins.h"
#include "differential/twins.h"
#include "lumo.h"
#include "oracle/oracle.h"
#include "render/render_support.h"
#include "support/test_support.h"

namespace {

using oracle::CorpusEntry;

constexpr uint32_t kSeeds = 4;
constexpr int kSteps = 80;

std::string entry_name(const ::testing::TestParamInfo<CorpusEntry>& info) {
  std::string name = info.param.file;
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

class FastSeek : public ::testing::TestWithParam<CorpusEntry> {};

TEST_P(FastSeek, AgreesWithDecodingFromTheStart) {
  twins::Setup setup;
  setup.fast_seek = true;
  twins::expect_agreement(GetParam(), setup, 1, kSeeds, kSteps);
}

// With alpha on both: the alpha planes agree too, so a restart point is a
// keyframe of both streams, and pictures decoded ahead (or by an
// asynchronous seek) carry their alpha.
class FastSeekAlpha : public ::testing::TestWithParam<oracle::ExtensionEntry> {
};

TEST_P(FastSeekAlpha, AgreesWithDecodingFromTheStart) {
  const std::string file = GetParam().file;
  render_test::LoadedEngine engine;
  lumo_test::OpenContext context(2, 4, 4);
  const struct {
    bool fast_seek;
    int decode_ahead;
    bool async_seek;
  } kinds[] = {
      {true, 0, false}, {false, 3, false}, {true, 3, false}, {true, 3, true}};
  for (const auto& kind : kinds) {
    for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
      twins::Setup setup;
      setup.fast_seek = kind.fast_seek;
      setup.decode_ahead = kind.decode_ahead;
      setup.async_seek = kind.async_seek;
      setup.alpha = true;
      twins::Twins t(*engine, lumo_test::corpus_file(file), setup);
      ASSERT_TRUE(t.opened()) << file;
      const auto script = twins::random_script(seed, kSteps, t.duration(), {});
      for (size_t i = 0; i < script.size(); ++i) {
        const std::string diff = t.run(script[i]);
        ASSERT_TRUE(diff.empty())
            << file << " fast seek " << kind.fast_seek << " ahead "
            << kind.decode_ahead << " async " << kind.async_seek << " seed "
            << seed << " step " << i << " " << twins::describe(script[i])
            << ": " << diff;
      }
    }
  }
}

std::string extension_name(
    const ::testing::TestParamInfo<oracle::ExtensionEntry>& info) {
  return oracle::test_name(info.param.file);
}

INSTANTIATE_TEST_SUITE_P(Corpus, FastSeekAlpha,
                         ::testing::ValuesIn(oracle::read_extensions(
                             lumo_test::corpus_dir(), "alpha")),
                         extension_name);

INSTANTIATE_TEST_SUITE_P(Corpus, FastSeek,
                         ::testing::ValuesIn(oracle::entries({"play", "freeze",
                                                              "none"})),
                         entry_name);

}  // namespace
