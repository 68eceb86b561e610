// Windows paths: UTF-8 names reach the file system as UTF-16, positions are
// 64-bit, and file:// URIs name drive paths with spaces and non-ASCII letters.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/context.h"
#include "lumo.h"
#include "platform/file_io.h"
#include "platform/file_source.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

// "clip é 1.webm": a space and U+00E9, which the ANSI code page would spell
// differently from UTF-8, so only a wide open finds it.
const char kNonAsciiName[] = "clip \xC3\xA9 1.webm";
const wchar_t kNonAsciiWide[] = L"clip \u00e9 1.webm";
// U+1F600 needs a surrogate pair in UTF-16.
const char kAstralName[] = "smile \xF0\x9F\x98\x80.webm";
const wchar_t kAstralWide[] = L"smile \U0001F600.webm";

std::string clip_path() {
  const char* dir = std::getenv("LUMO_CLIP_DIR");
  EXPECT_NE(dir, nullptr) << "LUMO_CLIP_DIR not set";
  return std::string(dir ? dir : ".") + "/vp8_321x241.webm";
}

// Copies the clip under a wide name into the scratch folder. The copy is
// made with the wide name so that the test does not trust the code it tests.
std::string place_copy(const wchar_t* wide_name) {
  const fs::path dir = fs::u8path(lumo_test::scratch_dir());
  const fs::path target = dir / wide_name;
  // Under wine, copy_file's overwrite_existing still fails on an existing
  // target, so an earlier copy is removed first.
  fs::remove(target);
  fs::copy_file(fs::u8path(clip_path()), target);
  return target.u8string();
}

// A UTF-8 path as a file:/// URI, every byte outside [A-Za-z0-9-._~/:]
// percent-encoded; backslashes become slashes.
std::string encoded_uri(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string uri = "file:///";
  for (unsigned char c : path) {
    if (c == '\\') c = '/';
    if (std::isalnum(c) ||
        std::string("-._~/:").find(static_cast<char>(c)) != std::string::npos) {
      uri += static_cast<char>(c);
    } else {
      uri += '%';
      uri += kHex[c >> 4];
      uri += kHex[c & 15];
    }
  }
  return uri;
}

std::string forward_slashes(std::string path) {
  for (char& c : path) {
    if (c == '\\') c = '/';
  }
  return path;
}

int64_t source_length(int handle) {
  auto source = lumo::lookup(lumo::get_context().sources, handle);
  return source ? source->length : -1;
}

TEST(WinPaths, NonAsciiNameWithSpaceOpensThroughEveryUriForm) {
  const std::string path = forward_slashes(place_copy(kNonAsciiWide));
  ASSERT_NE(path.find(kNonAsciiName), std::string::npos) << path;
  const int64_t size = static_cast<int64_t>(fs::file_size(fs::u8path(path)));
  ASSERT_GT(size, 0);

  struct Case {
    const char* form;
    std::string uri;
  };
  const Case cases[] = {
      {"percent-encoded file URI", encoded_uri(path)},
      {"raw UTF-8 file URI", "file:///" + path},
      {"localhost file URI", "file://localhost/" + path},
      {"plain path", path},
  };
  lumo_test::OpenContext context;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.form) + ": " + c.uri);
    const int source = lumo_source_open_from_uri(c.uri.c_str(), 0, 0, 0);
    ASSERT_GE(source, 0);
    EXPECT_EQ(source_length(source), size);
    // The demuxer and decoder read through the same Windows file calls.
    const int player =
        lumo_player_open_advanced(source, BACKEND_SOFTWARE, true, false, 0.0);
    ASSERT_GE(player, 0);
    EXPECT_EQ(lumo_player_get_width(player), 321);
    EXPECT_EQ(lumo_player_get_height(player), 241);
    EXPECT_EQ(lumo_player_close(player), OK);
    EXPECT_EQ(lumo_source_close(source), OK);
  }
}

TEST(WinPaths, NamesThatDoNotNameAReadableFileAreRefused) {
  const std::string path = forward_slashes(place_copy(kNonAsciiWide));
  std::string ascii_twin = path;  // "clip e 1.webm": must not be found
  ascii_twin.replace(ascii_twin.find("\xC3\xA9"), 2, "e");
  const std::string dir = forward_slashes(lumo_test::scratch_dir());

  struct Case {
    const char* what;
    std::string uri;
  };
  const Case cases[] = {
      {"ASCII look-alike of the name", "file:///" + ascii_twin},
      {"invalid UTF-8 byte", "file:///" + dir + "clip%FF.webm"},
      {"overlong UTF-8 slash", "file:///" + dir + "a%C0%AFb.webm"},
      {"lone surrogate", "file:///" + dir + "a%ED%A0%80.webm"},
      {"a directory", "file:///" + dir},
      {"a directory as a plain path", dir},
  };
  lumo_test::OpenContext context;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.what) + ": " + c.uri);
    EXPECT_EQ(lumo_source_open_from_uri(c.uri.c_str(), 0, 0, 0),
              ERR_SOURCE_OPEN_FAILED);
  }
}

TEST(WinFileIo, OpensByWideNameAndRefusesDirectoriesAndBadUtf8) {
  const std::string bmp = place_copy(kNonAsciiWide);
  const std::string astral = place_copy(kAstralWide);
  ASSERT_NE(astral.find(kAstralName), std::string::npos) << astral;
  for (const std::string& path : {bmp, astral}) {
    SCOPED_TRACE(path);
    std::FILE* file = lumo::platform::open_for_reading(path);
    ASSERT_NE(file, nullptr);
    // The bytes are the clip's, so the right file was opened.
    std::vector<uint8_t> head(4);
    ASSERT_EQ(std::fread(head.data(), 1, head.size(), file), head.size());
    EXPECT_EQ(head, (std::vector<uint8_t>{0x1A, 0x45, 0xDF, 0xA3}));
    std::fclose(file);
  }
  const std::string dir = lumo_test::scratch_dir();
  EXPECT_EQ(lumo::platform::open_for_reading(dir), nullptr);
  EXPECT_EQ(lumo::platform::open_for_reading(dir + "clip \xC3.webm"), nullptr);
  EXPECT_EQ(lumo::platform::open_for_reading(""), nullptr);
}

TEST(WinFileIo, PositionsPastFourGibibytesSurviveSeekAndTell) {
  std::FILE* file = lumo::platform::open_for_reading(place_copy(kNonAsciiWide));
  ASSERT_NE(file, nullptr);
  const int64_t size = static_cast<int64_t>(
      fs::file_size(fs::path(lumo_test::scratch_dir()) / kNonAsciiWide));
  // Beyond 2^32: a 32-bit seek or tell would wrap or fail here.
  const int64_t far = (int64_t{1} << 32) + 12345;
  EXPECT_TRUE(lumo::platform::seek64(file, far, SEEK_SET));
  EXPECT_EQ(lumo::platform::tell64(file), far);
  EXPECT_TRUE(lumo::platform::seek64(file, 0, SEEK_END));
  EXPECT_EQ(lumo::platform::tell64(file), size);
  EXPECT_FALSE(lumo::platform::seek64(file, -1, SEEK_SET));
  std::fclose(file);
}

}  // namespace
