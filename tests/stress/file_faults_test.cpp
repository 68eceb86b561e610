// The file under a playing player changes: it is cut short, overwritten or
// unlinked while the player keeps ticking, seeking, stopping and looping.
// A twin player on an untouched copy gets the same calls; the clock and the
// state never depend on the file's bytes after open, so they must match the
// twin's, and the pictures must be what each kind of fault allows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "lumo.h"
#include "oracle/corpus_files.h"
#include "oracle/oracle.h"
#include "support/test_support.h"

#ifdef LUMO_STRESS_RENDER
#include "host/md5.h"
#include "render_support.h"
#endif

namespace {

enum class Fault { kTruncateHalf, kTruncateEmpty, kGarbage, kUnlink };

struct Case {
  const char* file;
  Fault fault;
};

const char* fault_name(Fault f) {
  switch (f) {
    case Fault::kTruncateHalf:
      return "TruncatedToHalf";
    case Fault::kTruncateEmpty:
      return "TruncatedToZero";
    case Fault::kGarbage:
      return "OverwrittenWithGarbage";
    case Fault::kUnlink:
      return "Unlinked";
  }
  return "";
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  return std::string(info.param.file) + "_" + fault_name(info.param.fault);
}

void break_file(Fault fault, const std::string& path) {
  namespace fs = std::filesystem;
  const fs::path p = fs::u8path(path);
  const uintmax_t size = fs::file_size(p);
  switch (fault) {
    case Fault::kTruncateHalf:
      fs::resize_file(p, size / 2);
      break;
    case Fault::kTruncateEmpty:
      fs::resize_file(p, 0);
      break;
    case Fault::kGarbage: {
      // In place, so the file keeps its size and its inode.
      std::minstd_rand rng(7);
      std::vector<char> junk(size);
      for (char& c : junk) c = static_cast<char>(rng());
      std::fstream out(p, std::ios::in | std::ios::out | std::ios::binary);
      out.write(junk.data(), std::streamsize(junk.size()));
      ASSERT_TRUE(out.good()) << path;
      break;
    }
    case Fault::kUnlink:
      ASSERT_TRUE(fs::remove(p)) << path;
      break;
  }
}

// A source and a player on one path, and on POSIX a renderer with textures.
struct Side {
  int source = -1;
  int player = -1;
#ifdef LUMO_STRESS_RENDER
  render_test::Stage stage;
#endif
};

class FileFaults : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const std::string name = GetParam().file;
    original_ = lumo_test::corpus_file(name + ".webm");
    for (const auto& f :
         oracle::read_framemd5(lumo_test::corpus_file(name + ".md5"))) {
      pictures_.insert(f.md5);
      last_time_ = std::max(last_time_, f.time);
    }
    ASSERT_FALSE(pictures_.empty());
    copy_ = lumo_test::scratch_dir() + case_name({GetParam(), 0}) + ".webm";
    lumo_test::write_file(copy_, lumo_test::read_file(original_));
  }

  Side open(const std::string& path) {
    Side s;
#ifdef LUMO_STRESS_RENDER
    s.stage = render_test::open_stage(*engine_, path, false);
    s.source = s.stage.source;
    s.player = s.stage.player;
#else
    s.source = lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
    EXPECT_GE(s.source, 0) << path;
    s.player =
        lumo_player_open_advanced(s.source, BACKEND_SOFTWARE, false, false, 0);
    EXPECT_GE(s.player, 0) << path;
#endif
    EXPECT_EQ(lumo_player_set_loop(s.player, true), OK);
    EXPECT_EQ(lumo_player_play(s.player), OK);
    return s;
  }

  // One call of the script, on both players, with the codes it may answer.
  void call(uint32_t r, const Side& faulted, const Side& twin) {
    // The stream's own length, also for a file that gives no duration.
    const double length = last_time_ + 0.04;
    const double at = length * double(r % 1000) / 900.0 - 0.05;
    const bool has_duration = lumo_player_get_time_length(twin.player) > 0;
    for (const Side* s : {&faulted, &twin}) {
      const int h = s->player;
      int got = OK;
      std::vector<int> allowed = {OK};
      switch (r % 10) {
        case 0:
          got = lumo_player_time(h, at);
          break;
        case 1:
          got = lumo_player_normalize_time(h, at / length);
          if (!has_duration) allowed = {ERR_PLAYER_NORMALIZE};
          break;
        case 2:
          got = lumo_player_stop(h);
          break;
        case 3:
          got = lumo_player_play(h);
          allowed.push_back(NOTE_ALREADY_PLAYING);
          break;
        case 4:
          got = lumo_player_pause(h);
          allowed.push_back(NOTE_NOT_PLAYING);
          break;
        case 5:
          got = lumo_player_set_loop(h, (r >> 8) % 3 != 0);
          break;
        default:
          break;  // the tick below only
      }
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), got), allowed.end())
          << "call " << r % 10 << " answered " << got;
    }
    EXPECT_EQ(lumo_update(0.013 + double(r % 7) * 0.011), OK);
  }

  // What a fault allows the faulted player to show, after every call.
  void check(Fault fault, const Side& faulted, const Side& twin,
             const std::string& where) {
    const oracle::Picture f = oracle::picture(faulted.player);
    const oracle::Picture t = oracle::picture(twin.player);
    EXPECT_EQ(lumo_player_state(faulted.player), lumo_player_state(twin.player))
        << where;
    EXPECT_EQ(lumo_player_get_time(faulted.player),
              lumo_player_get_time(twin.player))
        << where;
    // Whatever the decoder made, the planes are one tight picture or none.
    const size_t w = size_t(f.width), hgt = size_t(f.height);
    if (f.y != 0) {
      EXPECT_EQ(f.y, w * hgt) << where;
      EXPECT_EQ(f.u, ((w + 1) / 2) * ((hgt + 1) / 2)) << where;
      EXPECT_EQ(f.v, f.u) << where;
    } else {
      EXPECT_EQ(f.u + f.v, 0u) << where;
    }
    if (f.md5 != t.md5) diverged_ = true;
    switch (fault) {
      case Fault::kUnlink:
        // The open file is still the whole file: nothing may differ.
        EXPECT_EQ(f.frame_number, t.frame_number) << where;
        EXPECT_EQ(f.frame_time, t.frame_time) << where;
        EXPECT_EQ(f.md5, t.md5) << where;
        break;
      case Fault::kTruncateHalf:
      case Fault::kTruncateEmpty:
        // Bytes past the cut are never read, so a picture is decoded only
        // from the file's own frames, all before it in order.
        if (f.y != 0) {
          EXPECT_EQ(pictures_.count(f.md5), 1u) << where << ": " << f.md5;
        }
        break;
      case Fault::kGarbage:
        break;
    }
#ifdef LUMO_STRESS_RENDER
    render_test::render(faulted.stage.renderer);
    render_test::render(twin.stage.renderer);
    const lumo_host::Texture* y = faulted.stage.textures[0];
    if (f.y != 0 && f.frame_number >= 0 && f.width == y->width &&
        f.height == y->height) {
      // A fresh upload of what the planes hold, or nothing yet.
      EXPECT_EQ(lumo_renderer_get_uploaded_frame(faulted.stage.renderer),
                f.frame_number)
          << where;
      EXPECT_EQ(render_test::texture_md5(*engine_, faulted.stage), f.md5)
          << where;
    }
#endif
  }

#ifdef LUMO_STRESS_RENDER
  render_test::LoadedEngine engine_;
#endif
  lumo_test::OpenContext context_;
  std::string original_, copy_;
  std::set<std::string> pictures_;
  double last_time_ = 0;
  bool diverged_ = false;
};

TEST_P(FileFaults, KeepsPlayingWithinWhatTheFaultAllows) {
  const Fault fault = GetParam().fault;
#ifdef _WIN32
  if (fault == Fault::kUnlink)
    GTEST_SKIP() << "an open file cannot be unlinked on Windows";
#endif
  const Side faulted = open(copy_);
  const Side twin = open(original_);
  ASSERT_GE(faulted.player, 0);
  ASSERT_GE(twin.player, 0);
  // Some frames before the fault: the same pictures on both.
  for (int i = 0; i < 8; ++i) ASSERT_EQ(lumo_update(0.04), OK);
  ASSERT_EQ(oracle::picture(faulted.player).md5,
            oracle::picture(twin.player).md5);
  ASSERT_EQ(pictures_.count(oracle::picture(twin.player).md5), 1u);

  break_file(fault, copy_);
  std::mt19937 rng(2026);
  for (int i = 0; i < 400; ++i) {
    const uint32_t r = rng();
    call(r, faulted, twin);
    check(fault, faulted, twin,
          "call " + std::to_string(i) + " (" + std::to_string(r % 10) + ")");
    if (HasFailure()) return;
  }
  // The fault did reach the player: it read past the cut or the garbage.
  if (fault != Fault::kUnlink) {
    EXPECT_TRUE(diverged_);
  }
  EXPECT_EQ(lumo_player_close(faulted.player), OK);
  EXPECT_EQ(lumo_source_close(faulted.source), OK);
}

// VP8 and VP9 from ffmpeg and libwebm's muxer (cues, sizes known), and a
// file of unknown cluster sizes, whose clusters are parsed only as playing
// reaches them, so the fault also meets the parser.
std::vector<Case> cases() {
  std::vector<Case> out;
  for (const char* file : {"ff_vp8_160x120", "mkvmuxer_vp9_128x96", "w_live"}) {
    for (Fault f : {Fault::kTruncateHalf, Fault::kTruncateEmpty,
                    Fault::kGarbage, Fault::kUnlink})
      out.push_back({file, f});
  }
  return out;
}

INSTANTIATE_TEST_SUITE_P(Corpus, FileFaults, ::testing::ValuesIn(cases()),
                         case_name);

}  // namespace
