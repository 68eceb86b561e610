// Asynchronous seeks leave the player exactly as the seek in the call would,
// once its picture is taken: every file of the corpus under seeded random
// calls, each compared once the subject's seek is over, against a player
// with no extension, and every picture against ffmpeg's.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>

#include "differential/corpus_twins.h"
#include "oracle/oracle.h"

namespace {

using oracle::CorpusEntry;

constexpr uint32_t kSeeds = 2;
constexpr int kSteps = 80;

const twins::Setup kSetups[] = {
    // fast seek, pictures ahead, decoder threads, alpha, asynchronous seeks
    {true, 3, 1, false, true},
    {false, 1, 1, false, true},
    {true, 16, 4, false, true},
};

using Param = std::tuple<twins::Setup, CorpusEntry>;

std::string param_name(const ::testing::TestParamInfo<Param>& info) {
  const twins::Setup& s = std::get<0>(info.param);
  return std::string(s.fast_seek ? "fast_" : "plain_") +
         std::to_string(s.decode_ahead) + "ahead_" +
         std::to_string(s.decode_threads) + "threads_" +
         oracle::test_name(std::get<1>(info.param).file);
}

class AsyncSeek : public ::testing::TestWithParam<Param> {};

TEST_P(AsyncSeek, AgreesWithSeekingInTheCall) {
  twins::expect_agreement(std::get<1>(GetParam()), std::get<0>(GetParam()), 201,
                          kSeeds, kSteps);
}

INSTANTIATE_TEST_SUITE_P(Corpus, AsyncSeek,
                         ::testing::Combine(::testing::ValuesIn(kSetups),
                                            ::testing::ValuesIn(oracle::entries(
                                                {"play", "freeze", "none"}))),
                         param_name);

}  // namespace
