// One-byte booleans across the interface, as a caller in another language
// may pass them: every argument byte other than 0 counts as true, and every
// boolean answer is exactly 0 or 1 in its byte. A table over every export of
// include/lumo.h that takes or answers one; the header is read, so that an
// export the table misses fails the test.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "lumo.h"
#include "support/test_support.h"

namespace {

const uint8_t kBytes[] = {0, 1, 2, 7, 255};

// The byte a caller reads back, whatever the C++ type says: the answer of a
// bool export read as the one byte it is.
template <typename... Args>
uint8_t answer_byte(bool (*call)(Args...), Args... args) {
  // The ABI hands a bool back as a byte; a caller of another language reads
  // exactly that byte.
  return reinterpret_cast<uint8_t (*)(Args...)>(
      reinterpret_cast<void (*)()>(call))(args...);
}

// The export called as a caller of another language calls it, with `Call`
// as its type: boolean arguments as the bytes given, whatever lumo.h says.
template <typename Call, typename F>
Call as_called(F* export_function) {
  return reinterpret_cast<Call>(reinterpret_cast<void (*)()>(export_function));
}

struct Header {
  std::set<std::string> taking;     // exports with a boolean argument
  std::set<std::string> answering;  // exports answering a boolean
};

bool word_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

bool has_word(const std::string& text, const std::string& word) {
  for (size_t at = text.find(word); at != std::string::npos;
       at = text.find(word, at + 1)) {
    const bool starts = at == 0 || !word_char(text[at - 1]);
    const size_t end = at + word.size();
    if (starts && (end == text.size() || !word_char(text[end]))) return true;
  }
  return false;
}

std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\n*");
  const size_t last = text.find_last_not_of(" \t\n*");
  return first == std::string::npos ? "" : text.substr(first, last - first + 1);
}

std::string without_comments(const std::string& text) {
  std::string out;
  for (size_t at = 0; at < text.size();) {
    const size_t open = text.find("/*", at);
    out += text.substr(at, open - at);
    if (open == std::string::npos) break;
    const size_t close = text.find("*/", open + 2);
    out += ' ';
    at = close == std::string::npos ? text.size() : close + 2;
  }
  return out;
}

// Each declaration: a line starting with LUMO_API, up to its semicolon.
// (Plain string work: GCC's std::regex warns under the sanitizers' -O2.)
Header read_header() {
  std::ifstream in(LUMO_HEADER_PATH);
  std::stringstream text;
  text << in.rdbuf();
  const std::string s = without_comments(text.str());
  const std::string key = "\nLUMO_API ";
  Header h;
  for (size_t at = s.find(key); at != std::string::npos;
       at = s.find(key, at + 1)) {
    const size_t end = s.find(';', at);
    const std::string decl = s.substr(at + key.size(), end - at - key.size());
    const size_t open = decl.find('('), close = decl.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    size_t name_start = open;
    while (name_start > 0 && word_char(decl[name_start - 1])) --name_start;
    const std::string name = decl.substr(name_start, open - name_start);
    const std::string ret = trimmed(decl.substr(0, name_start));
    const std::string params = decl.substr(open + 1, close - open - 1);
    if (has_word(params, "lumo_bool_arg")) h.taking.insert(name);
    if (ret == "bool") h.answering.insert(name);
  }
  return h;
}

class Booleans : public testing::Test {
 public:
  lumo_test::OpenContext context{8, 8, 8};
  int source(const char* file) {
    const std::string path = lumo_test::corpus_file(file);
    const int s = lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
    EXPECT_GE(s, 0) << file;
    return s;
  }
  int player(const char* file) {
    const int p = lumo_player_open_advanced(source(file), BACKEND_SOFTWARE,
                                            false, false, 0.0);
    EXPECT_GE(p, 0) << file;
    return p;
  }
};

// Each row sets a boolean from `byte` and answers whether the library took
// it as true, from what the call did.
using Taken = std::function<bool(Booleans&, uint8_t byte)>;

// The tick runs past the end: a looping player plays on, another ends.
bool loops(int p) {
  lumo_player_play(p);
  lumo_update(5.0);
  return lumo_player_state(p) == PLAYER_PLAYING;
}

std::map<std::string, Taken> taking_rows() {
  return {
      {"lumo_update_lock",
       [](Booleans&, uint8_t b) {
         as_called<void (*)(uint8_t)>(lumo_update_lock)(b);
         const bool locked = lumo_update(0.0) == NOTE_UPDATE_LOCKED;
         lumo_update_lock(0);
         return locked;
       }},
      {"lumo_player_open_advanced",
       [](Booleans& t, uint8_t b) {
         // autoplay and loop from the same byte.
         const int p = as_called<int (*)(int, int, uint8_t, uint8_t, double)>(
             lumo_player_open_advanced)(t.source("ff_vp8_160x120.webm"),
                                        BACKEND_SOFTWARE, b, b, 0.0);
         const bool autoplay = lumo_player_state(p) == PLAYER_PLAYING;
         const bool loop = loops(p);
         EXPECT_EQ(autoplay, loop) << int(b);
         return autoplay;
       }},
      {"lumo_player_set_loop",
       [](Booleans& t, uint8_t b) {
         const int p = t.player("ff_vp8_160x120.webm");
         EXPECT_EQ(as_called<int (*)(int, uint8_t)>(lumo_player_set_loop)(p, b),
                   OK);
         return loops(p);
       }},
      {"lumo_player_set_fast_seek",
       [](Booleans& t, uint8_t b) {
         const int p = t.player("ff_vp8_160x120.webm");
         EXPECT_EQ(
             as_called<int (*)(int, uint8_t)>(lumo_player_set_fast_seek)(p, b),
             OK);
         const uint8_t got = answer_byte(lumo_player_get_fast_seek, p);
         EXPECT_LE(got, 1) << int(b);
         return got == 1;
       }},
      {"lumo_player_set_async_seek",
       [](Booleans& t, uint8_t b) {
         const int p = t.player("ff_vp8_160x120.webm");
         EXPECT_EQ(
             as_called<int (*)(int, uint8_t)>(lumo_player_set_async_seek)(p, b),
             OK);
         const uint8_t got = answer_byte(lumo_player_get_async_seek, p);
         EXPECT_LE(got, 1) << int(b);
         return got == 1;
       }},
      {"lumo_player_set_audio",
       [](Booleans& t, uint8_t b) {
         const int p = t.player("a_opus_stereo_48k.webm");
         EXPECT_EQ(as_called<int (*)(int, uint8_t, int, int)>(
                       lumo_player_set_audio)(p, b, 48000, 2),
                   OK);
         float out[64];
         return lumo_player_audio_read(p, out, 32) != ERR_PLAYER_AUDIO_OFF;
       }},
      {"lumo_player_set_alpha",
       [](Booleans& t, uint8_t b) {
         const int p = t.player("ff_vp8_alpha_160x120.webm");
         EXPECT_EQ(
             as_called<int (*)(int, uint8_t)>(lumo_player_set_alpha)(p, b), OK);
         return lumo_player_get_buffer_width(p, 3) > 0;
       }},
      {"lumo_player_set_convert",
       [](Booleans& t, uint8_t b) {
         // A 4:4:4 picture shows only converted.
         const int p = t.player("ff_vp9_yuv444p.webm");
         EXPECT_EQ(
             as_called<int (*)(int, uint8_t)>(lumo_player_set_convert)(p, b),
             OK);
         EXPECT_EQ(lumo_player_time(p, 0.0), OK);
         return lumo_player_get_picture_frame(p) >= 0;
       }},
  };
}

TEST_F(Booleans, EveryBooleanArgumentTakesAnyNonZeroByteAsTrue) {
  const Header header = read_header();
  const auto rows = taking_rows();
  ASSERT_FALSE(header.taking.empty()) << "no boolean argument in the header";
  for (const std::string& name : header.taking)
    EXPECT_TRUE(rows.count(name)) << name << " takes a boolean: add its row";
  for (const auto& [name, taken] : rows) {
    EXPECT_TRUE(header.taking.count(name)) << name << " takes none";
    for (uint8_t b : kBytes) {
      EXPECT_EQ(taken(*this, b), b != 0) << name << " given byte " << int(b);
      lumo_player_close_all();
      for (int s = 0; s < 8; ++s) lumo_source_close(s);
    }
  }
}

// Each row calls the export in a state where it answers true and one where
// it answers false, and checks both bytes.
struct Answer {
  std::function<uint8_t()> when_true;
  std::function<uint8_t()> when_false;
};

TEST_F(Booleans, EveryBooleanAnswerIsZeroOrOne) {
  const int p = player("ff_vp8_alpha_160x120.webm");
  const int full = player("ff_vp9_yuv444p.webm");  // its Colour says nothing
  const std::map<std::string, Answer> rows = {
      {"lumo_is_open", {[] { return answer_byte(lumo_is_open); }, {}}},
      {"lumo_is_updating", {{}, [] { return answer_byte(lumo_is_updating); }}},
      {"lumo_source_is_open",
       {[] { return answer_byte(lumo_source_is_open, 0); },
        [] { return answer_byte(lumo_source_is_open, 7); }}},
      {"lumo_source_backend_is_mounted",
       {[] { return answer_byte(lumo_source_backend_is_mounted, 1); },
        [] { return answer_byte(lumo_source_backend_is_mounted, 2); }}},
      {"lumo_player_backend_is_mounted",
       {[] { return answer_byte(lumo_player_backend_is_mounted, 1); },
        [] { return answer_byte(lumo_player_backend_is_mounted, 3); }}},
      {"lumo_player_is_open",
       {[p] { return answer_byte(lumo_player_is_open, p); },
        [] { return answer_byte(lumo_player_is_open, 7); }}},
      {"lumo_player_is_prepare",
       {[p] { return answer_byte(lumo_player_is_prepare, p); },
        [] { return answer_byte(lumo_player_is_prepare, 7); }}},
      {"lumo_player_get_fast_seek",
       {[p] {
          lumo_player_set_fast_seek(p, true);
          return answer_byte(lumo_player_get_fast_seek, p);
        },
        [p] {
          lumo_player_set_fast_seek(p, false);
          return answer_byte(lumo_player_get_fast_seek, p);
        }}},
      {"lumo_player_get_async_seek",
       {[p] {
          lumo_player_set_async_seek(p, true);
          return answer_byte(lumo_player_get_async_seek, p);
        },
        [p] {
          lumo_player_set_async_seek(p, false);
          return answer_byte(lumo_player_get_async_seek, p);
        }}},
      {"lumo_player_is_seeking",
       {{}, [p] { return answer_byte(lumo_player_is_seeking, p); }}},
      {"lumo_player_has_alpha",
       {[p] { return answer_byte(lumo_player_has_alpha, p); },
        [full] { return answer_byte(lumo_player_has_alpha, full); }}},
      {"lumo_player_get_full_range",
       {{}, [full] { return answer_byte(lumo_player_get_full_range, full); }}},
      {"lumo_renderer_is_open",
       {{}, [] { return answer_byte(lumo_renderer_is_open, 0); }}},
      {"lumo_renderer_backend_is_mounted",
       {{}, [] { return answer_byte(lumo_renderer_backend_is_mounted, 99); }}},
  };
  const Header header = read_header();
  for (const std::string& name : header.answering)
    EXPECT_TRUE(rows.count(name)) << name << " answers a boolean: add its row";
  for (const auto& [name, answer] : rows) {
    EXPECT_TRUE(header.answering.count(name)) << name << " answers no bool";
    if (answer.when_true) {
      EXPECT_EQ(answer.when_true(), 1) << name;
    }
    if (answer.when_false) {
      EXPECT_EQ(answer.when_false(), 0) << name;
    }
  }
}

}  // namespace
