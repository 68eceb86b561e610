/*
 * Turns the corpus's text lists and framemd5 checksum files into plain structs, line by line.
 * Blank lines and lines starting with '#' are skipped, and a line with too few fields is dropped
 * without a failure. A file that cannot be opened gives an empty result; only the checksum reader
 * then fails the running test, because it found no time base.
 */
#include "oracle/corpus_files.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>

namespace oracle {

std::ostream& operator<<(std::ostream& out, const CorpusEntry& entry) {
  return out << entry.file;
}

std::ostream& operator<<(std::ostream& out, const ExtensionEntry& entry) {
  return out << entry.file;
}

std::string test_name(const std::string& file) {
  std::string name = file;
  for (char& ch : name) ch = ch == '.' ? '_' : ch;
  return name;
}

std::vector<ExtensionEntry> read_extensions(const std::string& dir,
                                            const std::string& feature) {
  std::vector<ExtensionEntry> out;
  std::ifstream in(dir + "extensions.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    ExtensionEntry e;
    fields >> e.file >> e.feature >> e.reference >> e.detail;
    if (fields && e.feature == feature) out.push_back(e);
  }
  return out;
}

std::vector<CorpusEntry> read_manifest(const std::string& dir) {
  std::vector<CorpusEntry> out;
  std::ifstream in(dir + "manifest.txt");
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::istringstream fields(line);
    CorpusEntry e;
    // Read as a number so that any nonzero value counts; extracting a bool would fail the stream
    // on anything but 0 or 1.
    int i420 = 0;
    fields >> e.file >> e.codec >> e.header_width >> e.header_height >> i420 >>
        e.frames >> e.oracle >> e.expect;
    e.i420 = i420 != 0;
    // Keeps what stands before the first colon, so "a:b" becomes "a"; without a colon, find gives
    // npos and the whole word stays.
    e.expect = e.expect.substr(0, e.expect.find(':'));
    if (fields) out.push_back(e);
  }
  return out;
}

// framemd5 lines: "stream, dts, pts, duration, size, hash", times in the unit
// of the "#tb 0: 1/N" header line.
std::vector<OracleFrame> read_framemd5(const std::string& path) {
  std::vector<OracleFrame> out;
  std::ifstream in(path);
  std::string line;
  double unit = 0;
  while (std::getline(in, line)) {
    long num = 0, den = 0;
    // Tested before the '#' skip below, which would swallow this line. Times are scaled as
    // pictures are read, so it must come before them: with 1/1000, pts 40 becomes 0.04.
    if (std::sscanf(line.c_str(), "#tb 0: %ld/%ld", &num, &den) == 2) {
      unit = double(num) / double(den);
    }
    if (line.empty() || line[0] == '#') continue;
    long long stream, dts, pts, duration;
    unsigned long long size;
    char hash[33] = {};
    if (std::sscanf(line.c_str(), "%lld, %lld, %lld, %lld, %llu, %32s", &stream,
                    &dts, &pts, &duration, &size, hash) == 6) {
      out.push_back({double(pts) * unit, size_t(size), hash});
    }
  }
  EXPECT_GT(unit, 0) << "no time base in " << path;
  return out;
}

}  // namespace oracle
