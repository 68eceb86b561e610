// The MD5 that lumo-play's lines and the render tests rely on, against
// md5sum (RFC 1321's examples are checked by oracle_md5_test).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/md5.h"
#include "support/test_support.h"

namespace {

std::string md5sum(const std::string& path) {
  std::string command = "md5sum '" + path + "'";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return "";
  char digest[33] = {};
  size_t n = std::fread(digest, 1, 32, pipe);
  pclose(pipe);
  return std::string(digest, n);
}

// Lengths around the 56-byte padding edge and the 64-byte block, fed in
// pieces of every size so the buffering is exercised too.
TEST(Md5, AgreesWithMd5sumAcrossBlockEdges) {
  uint32_t state = 7;
  for (size_t length :
       {1, 55, 56, 57, 63, 64, 65, 119, 120, 128, 1000, 86400}) {
    std::vector<uint8_t> bytes(length);
    for (auto& b : bytes) {
      state = state * 1664525u + 1013904223u;
      b = uint8_t(state >> 24);
    }
    const std::string path = lumo_test::scratch_dir() + "md5_input.bin";
    lumo_test::write_file(path, bytes);
    const std::string expected = md5sum(path);
    ASSERT_EQ(expected.size(), 32u);
    EXPECT_EQ(lumo_host::md5_hex(bytes.data(), bytes.size()), expected)
        << length;
    for (size_t piece : {1, 3, 64, 100}) {
      lumo_host::Md5 md5;
      for (size_t at = 0; at < length; at += piece) {
        md5.update(bytes.data() + at, std::min(piece, length - at));
      }
      EXPECT_EQ(md5.hex(), expected) << length << " in pieces of " << piece;
    }
  }
}

}  // namespace
