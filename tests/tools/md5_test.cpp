// The stand-in host's MD5, which lumo-play's lines and the render tests rely
// on, against RFC 1321's examples and against md5sum.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/md5.h"
#include "support/test_support.h"

namespace {

TEST(Md5, Rfc1321Examples) {
  const std::pair<const char*, const char*> cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"1234567890123456789012345678901234567890123456789012345678901234567890"
       "1234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lumo_host::md5_hex(c.first, std::string(c.first).size()),
              c.second)
        << '"' << c.first << '"';
  }
}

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
