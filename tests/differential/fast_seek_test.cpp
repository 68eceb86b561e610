// Fast seeking gives exactly the pictures of decoding from the first frame:
// every file of the corpus under seeded random calls, against a player
// without it, and every picture against ffmpeg's.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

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
  const CorpusEntry& e = GetParam();
  std::vector<oracle::OracleFrame> frames;
  if (e.oracle != "-") frames = oracle::oracle_frames(e);
  std::vector<double> times;
  for (const auto& f : frames) times.push_back(f.time);

  render_test::LoadedEngine engine;
  lumo_test::OpenContext context(2, 4, 4);
  for (uint32_t seed = 1; seed <= kSeeds; ++seed) {
    twins::Twins t(*engine, lumo_test::corpus_file(e.file), twins::Setup{true});
    ASSERT_TRUE(t.opened()) << e.file;
    const auto script = twins::random_script(seed, kSteps, t.duration(), times);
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

INSTANTIATE_TEST_SUITE_P(Corpus, FastSeek,
                         ::testing::ValuesIn(oracle::entries({"play", "freeze",
                                                              "none"})),
                         entry_name);

}  // namespace
