// Replays every input the fuzzers kept (tests/fuzz/regressions) through the
// same session the file target runs, in the ordinary build and under the
// sanitizer builds of the suite.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "session.h"
#include "support/test_support.h"
#include "twin_session.h"

namespace {

std::vector<std::string> regression_files() {
  std::vector<std::string> files;
  for (const auto& entry :
       std::filesystem::directory_iterator(LUMO_FUZZ_REGRESSIONS)) {
    if (entry.is_regular_file()) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(FuzzRegressions, EveryKeptInputPlaysCleanly) {
  const std::vector<std::string> files = regression_files();
  ASSERT_FALSE(files.empty()) << "no inputs in " << LUMO_FUZZ_REGRESSIONS;
  for (const std::string& path : files) {
    const std::vector<uint8_t> bytes = lumo_test::read_file(path);
    const uint8_t* script = nullptr;
    size_t script_size = 0;
    lumo_fuzz::script_of(bytes.data(), bytes.size(), &script, &script_size);
    // As the file target runs it, with the extensions the script asks for
    // and with fast seeking and decode-ahead on, and as the differential
    // target runs it.
    lumo_fuzz::SessionOptions fast;
    fast.fast_seek = true;
    fast.decode_ahead = 3;
    for (const lumo_fuzz::SessionReport& report :
         {lumo_fuzz::run_session(path, script, script_size,
                                 lumo_fuzz::options_of(script, script_size)),
          lumo_fuzz::run_session(path, script, script_size, fast),
          lumo_fuzz::run_twin_session(path, script, script_size)}) {
      for (const std::string& fault : report.faults)
        ADD_FAILURE() << path << ": " << fault;
    }
  }
}

// The seeds the fuzzer starts from must pass the session's checks and show
// pictures, or the session's expectations are wrong rather than the library.
TEST(FuzzSession, PlayableCorpusFilesShowEveryCheckedPicture) {
  lumo_test::corpus_file("manifest.txt");  // fails the test when missing
  int played = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator(lumo_test::corpus_dir())) {
    const std::filesystem::path md5 = entry.path();
    if (md5.extension() != ".md5") continue;
    std::filesystem::path webm = md5;
    webm.replace_extension(".webm");
    const std::vector<uint8_t> bytes = lumo_test::read_file(webm.string());
    const uint8_t* script = nullptr;
    size_t script_size = 0;
    lumo_fuzz::script_of(bytes.data(), bytes.size(), &script, &script_size);
    const lumo_fuzz::SessionReport report =
        lumo_fuzz::run_session(webm.string(), script, script_size);
    for (const std::string& fault : report.faults)
      ADD_FAILURE() << webm << ": " << fault;
    EXPECT_TRUE(report.player_opened) << webm;
    EXPECT_GT(report.pictures_uploaded, 0) << webm;
    played += 1;
  }
  EXPECT_GT(played, 0) << "no playable files in the corpus";
}

}  // namespace
