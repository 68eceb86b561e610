/*
 * Plays one corpus file on a pair of players with the same random calls and stops at the first
 * disagreement. Each seed gets a fresh pair and its own script, while the engine and the context
 * are shared by the seeds and outlive the pairs. The oracle's frame times serve twice: they steer
 * seeks towards picture boundaries, and they find the picture whose MD5 the subject must match.
 */
#include "differential/corpus_twins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "lumo.h"
#include "oracle/oracle.h"
#include "render/render_support.h"
#include "support/test_support.h"

namespace twins {

void expect_agreement(const oracle::CorpusEntry& e, const Setup& setup,
                      uint32_t first_seed, uint32_t seeds, int steps) {
  std::vector<oracle::OracleFrame> frames;
  if (e.oracle != "-") frames = oracle::oracle_frames(e);
  std::vector<double> times;
  for (const auto& f : frames) times.push_back(f.time);

  render_test::LoadedEngine engine;
  lumo_test::OpenContext context(2, 4, 4);
  for (uint32_t seed = first_seed; seed < first_seed + seeds; ++seed) {
    Twins t(*engine, lumo_test::corpus_file(e.file), setup);
    ASSERT_TRUE(t.opened()) << e.file;
    const auto script = random_script(seed, steps, t.duration(), times);
    for (size_t i = 0; i < script.size(); ++i) {
      const std::string where = e.file + " seed " + std::to_string(seed) +
                                " step " + std::to_string(i) + " " +
                                describe(script[i]);
      const std::string diff = t.run(script[i]);
      ASSERT_TRUE(diff.empty()) << where << ": " << diff;
      const std::string md5 = t.subject_md5();
      // Files not marked play, and steps where the subject has no picture, are checked only by the
      // twins' agreement.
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

}  // namespace twins
