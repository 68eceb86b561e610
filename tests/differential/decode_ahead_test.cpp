// Decode-ahead (and libvpx's threads) give exactly the results of decoding
// in the call: every file of the corpus under seeded random calls, against a
// player without them, with fast seeking off and on, and every picture
// against ffmpeg's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "differential/twins.h"
#include "lumo.h"
#include "oracle/oracle.h"
#include "render/render_support.h"
#include "support/test_support.h"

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
  const twins::Setup& setup = std::get<0>(GetParam());
  const CorpusEntry& e = std::get<1>(GetParam());
  std::vector<oracle::OracleFrame> frames;
  if (e.oracle != "-") frames = oracle::oracle_frames(e);
  std::vector<double> times;
  for (const auto& f : frames) times.push_back(f.time);

  render_test::LoadedEngine engine;
  lumo_test::OpenContext context(2, 4, 4);
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    twins::Twins t(*engine, lumo_test::corpus_file(e.file), setup);
    ASSERT_TRUE(t.opened()) << e.file;
    const auto script =
        twins::random_script(seed + 100, kSteps, t.duration(), times);
    for (size_t i = 0; i < script.size(); ++i) {
      const std::string where = e.file + " seed " + std::to_string(seed) +
                                " step " + std::to_string(i) + " " +
                                twins::describe(script[i]);
      const std::string diff = t.run(script[i]);
      ASSERT_TRUE(diff.empty()) << where << ": " << diff;
      const std::string md5 = t.subject_md5();
      if (e.expect != "play" || md5.empty()) continue;
      const double ft = t.subject_frame_time();
      const auto shown =
          std::find_if(frames.begin(), frames.end(),
                       [&](auto& f) { return std::fabs(f.time - ft) < 1e-6; });
      ASSERT_NE(shown, frames.end()) << where << ": a picture at " << ft;
      ASSERT_EQ(md5, shown->md5) << where;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, DecodeAhead,
                         ::testing::Combine(::testing::ValuesIn(kSetups),
                                            ::testing::ValuesIn(oracle::entries(
                                                {"play", "freeze", "none"}))),
                         param_name);

}  // namespace
