// URI to path rules, percent decoding and the strict UTF-8 check.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "platform/uri.h"
#include "platform/utf8.h"

namespace {

// A URI and the path it must become, written once with backslashes; the expectation for '/' is
// derived from the same row.
struct UriCase {
  const char* uri;
  std::optional<std::string> windows;  // separator '\\'; nullopt: refused
};

// Turns every backslash into a slash, and a refused URI stays nullopt. It cannot tell a separator
// from a backslash that is part of a name, so rows should not hold the latter.
std::optional<std::string> as_posix(std::optional<std::string> path) {
  if (path) {
    for (char& c : *path) {
      if (c == '\\') c = '/';
    }
  }
  return path;
}

const UriCase kUriCases[] = {
    {"file:///C:/Videos/a%20b.webm", "C:\\Videos\\a b.webm"},
    {"file://localhost/C:/x.webm", "C:\\x.webm"},
    {"file://localhost//C:/x.webm", "C:\\x.webm"},
    {"file://localhost/dir/x.webm", "dir\\x.webm"},
    {"file:///home/u/x.webm", "\\home\\u\\x.webm"},
    {"file:///z:/x", "z:\\x"},
    {"file:///1:/x", "\\1:\\x"},
    {"C:/Videos/a%20b.webm", "C:\\Videos\\a%20b.webm"},
    {"videos/x.webm", "videos\\x.webm"},
    {"FILE:///C:/x.webm", std::nullopt},
    {"http://host/x.webm", std::nullopt},
    {"jar:file:///x.apk!/a.webm", std::nullopt},
    {"content://media/1", std::nullopt},
    {"jar:x.webm", std::nullopt},
    {"contentx.webm", std::nullopt},
    {"conten.webm", "conten.webm"},
    {"ja.webm", "ja.webm"},
    {"", std::nullopt},
    {"file://", std::nullopt},
    {"file://localhost/", std::nullopt},
    {"file:///C:/a%4", "C:\\a%4"},
    {"file:///C:/a%zz.webm", "C:\\a%zz.webm"},
    {"file:///C:/%C3%A9.webm", "C:\\\xC3\xA9.webm"},
    {"file:///C:/a%2541", "C:\\a%41"},
    {"file:///C:/a%2Fb", "C:\\a\\b"},
    {"file:///C:/a%2fb", "C:\\a\\b"},
    {"file:///a%", "\\a%"},
    {"file:///a%%41", "\\a%A"},
    {"file:///a% f", "\\a\x0F"},
    {"file:///a%-1", "\\a\xFF"},
    {"file:///a%+f", "\\a\x0F"},
    {"file:///a%0x", "\\a%0x"},
    {"file:///a%00.txt", std::string("\\a\0.txt", 7)},
};

TEST(UriToPath, BothSeparators) {
  for (const UriCase& c : kUriCases) {
    EXPECT_EQ(lumo::uri_to_path(c.uri, '\\'), c.windows) << c.uri;
    EXPECT_EQ(lumo::uri_to_path(c.uri, '/'), as_posix(c.windows)) << c.uri;
  }
}

TEST(UriToPath, TakesBytesNotCharacters) {
  // Everything after the scheme is kept byte for byte, high bytes included.
  EXPECT_EQ(lumo::uri_to_path("file:///\xFF\xFE", '/'),
            std::string("/\xFF\xFE"));
  const std::string long_path = "file:///" + std::string(100000, 'a');
  // 100000 letters plus the slash that stays in front of them.
  EXPECT_EQ(lumo::uri_to_path(long_path, '/')->size(), 100001u);
}

// A decoded byte is not scanned again: %25 gives '%', and the "41" after it stays text.
TEST(PercentDecode, OnePassLeftToRight) {
  EXPECT_EQ(lumo::percent_decode("%41%42%43"), "ABC");
  EXPECT_EQ(lumo::percent_decode("%2541"), "%41");
  EXPECT_EQ(lumo::percent_decode("100%"), "100%");
  EXPECT_EQ(lumo::percent_decode("%4"), "%4");
  EXPECT_EQ(lumo::percent_decode("%%"), "%%");
  EXPECT_EQ(lumo::percent_decode("a%C3%a9"), "a\xC3\xA9");
}

struct Utf8Case {
  const char* name;
  std::string bytes;
  bool well_formed;
};

TEST(Utf8, RejectsWhatTheStrictConverterRejects) {
  // Overlong rows spell a value in more bytes than it needs: C0 AF carries 2F, the slash, which
  // fits in one. The limits are tested from both sides: ED 9F BF is U+D7FF and ED A0 80 is U+D800,
  // the first surrogate; F4 90 80 80 would be U+110000.
  const Utf8Case cases[] = {
      {"ascii", "plain/path.webm", true},
      {"two-byte", "\xC3\xA9", true},
      {"three-byte", "\xE2\x82\xAC", true},
      {"four-byte", "\xF0\x9F\x8E\xA5", true},
      {"largest code point", "\xF4\x8F\xBF\xBF", true},
      {"last before surrogates", "\xED\x9F\xBF", true},
      {"overlong slash", "\xC0\xAF", false},
      {"overlong C1", "\xC1\xBF", false},
      {"overlong three-byte", "\xE0\x80\xAF", false},
      {"overlong four-byte", "\xF0\x80\x80\xAF", false},
      {"high surrogate", "\xED\xA0\x80", false},
      {"low surrogate", "\xED\xBF\xBF", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"F5 lead", "\xF5\x80\x80\x80", false},
      {"lone continuation", "\x80", false},
      {"truncated two-byte", "a\xC3", false},
      {"truncated four-byte", "\xF0\x9F\x8E", false},
      {"bad continuation", "\xE2\x28\xA1", false},
      {"FF byte", "a\xFF.webm", false},
  };
  for (const Utf8Case& c : cases) {
    // Failures print the name, as the bytes may not be printable.
    EXPECT_EQ(lumo::is_well_formed_utf8(c.bytes), c.well_formed) << c.name;
  }
}

}  // namespace
