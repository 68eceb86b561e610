// Decode-ahead (and libvpx's threads) give exactly the results of decoding
// in the call: every file of the corpus under seeded random calls, against a
// player without them, with fast seeking off and on, and every picture
// against ffmpeg's.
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
    // fast seek, pictures ahead, decoder threads
    {false, 1, 1}, {false, 3, 1}, {false, 16, 1}, {true, 1, 1},
    {true, 3, 1},  {true, 16, 1}, {false, 3, 4},  {true, 3, 4},
};

using Param = std::tuple<twins::Setup, CorpusEntry>;

std::string param_name(const ::testing::TestParamInfo<Param>& info) {
  const twins::Setup& s = std::get<0>(info.param);
  std::string name = std::get<1>(info.param).file;
  std::replace(name.begin(), name.end(), '.', '_');
  return (s.fast_seek ? "fast_" : "plain_") + std::to_string(s.decode_ahead) +
         "ahead_" + std::to_string(s.decode_threads) + "threads_" + name;
}

class DecodeAhead : public ::testing::TestWithParam<Param> {};

TEST_P(DecodeAhead, AgreesWithDecodingInTheCall) {
  twins::expect_agreement(std::get<1>(GetParam()), std::get<0>(GetParam()), 101,
                          kSeeds, kSteps);
}

INSTANTIATE_TEST_SUITE_P(Corpus, DecodeAhead,
                         ::testing::Combine(::testing::ValuesIn(kSetups),
                                            ::testing::ValuesIn(oracle::entries(
                                                {"play", "freeze", "none"}))),
                         param_name);

}  // namespace
