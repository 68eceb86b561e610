#include <gtest/gtest.h>

#include <algorithm>

#include <string>

#include "host/md5.h"

namespace {

struct Vector {
  const char* text;
  const char* digest;
};

// The test suite of RFC 1321, appendix A.5; the last two span several blocks
// and end near a block boundary.
const Vector kRfc1321[] = {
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

TEST(Md5, MatchesTheReferenceVectors) {
  for (const Vector& v : kRfc1321) {
    EXPECT_EQ(lumo_host::md5_hex(v.text, std::string(v.text).size()), v.digest)
        << '"' << v.text << '"';
  }
}

// Pictures are hashed plane by plane; any split must give the one-shot digest.
TEST(Md5, PiecewiseUpdatesEqualOneUpdate) {
  std::string data;
  for (int i = 0; i < 1000; ++i) data += char(i * 7 + 3);
  const std::string whole = lumo_host::md5_hex(data.data(), data.size());
  for (size_t step : {1u, 3u, 55u, 56u, 63u, 64u, 65u, 200u}) {
    lumo_host::Md5 md5;
    for (size_t at = 0; at < data.size(); at += step) {
      md5.update(reinterpret_cast<const uint8_t*>(data.data()) + at,
                 std::min(step, data.size() - at));
    }
    EXPECT_EQ(md5.hex(), whole) << "step " << step;
  }
}

}  // namespace
