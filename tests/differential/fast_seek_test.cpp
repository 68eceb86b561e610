// Fast seeking gives exactly the pictures of decoding from the first frame:
// every file of the corpus under seeded random calls, against a player
// without it, and every picture against ffmpeg's.
#include <gtest/gtest.h>

#include <algorithm>

#include "differential/corpus_twins.h"
#include "oracle/oracle.h"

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

INSTANTIATE_TEST_SUITE_P(Corpus, FastSeek,
                         ::testing::ValuesIn(oracle::entries({"play", "freeze",
                                                              "none"})),
                         entry_name);

}  // namespace
