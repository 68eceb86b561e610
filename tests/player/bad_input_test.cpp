// Broken files never crash or hang the player: each gives a result code or a
// picture that stops advancing. Every picture that is shown is still right.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>

#include "lumo.h"
#include "mkvparser/mkvparser.h"
#include "oracle/oracle.h"
#include "support/memory_reader.h"
#include "support/test_support.h"

namespace {

using oracle::OracleFrame;

std::vector<OracleFrame> frames_of(const std::string& webm) {
  return oracle::read_framemd5(
      lumo_test::corpus_file(webm.substr(0, webm.size() - 5) + ".md5"));
}

// A picture from a damaged file is either none, or a picture of the intact
// file's stream at its place in it (`frames` empty: only its shape counts).
void expect_sound_picture(int h, const std::vector<OracleFrame>& frames,
                          const std::string& where) {
  const oracle::Picture pic = oracle::picture(h);
  if (pic.y == 0) {
    EXPECT_EQ(pic.u + pic.v, 0u) << where;
    return;
  }
  const size_t w = size_t(pic.width), hh = size_t(pic.height);
  EXPECT_EQ(pic.y, w * hh) << where;
  EXPECT_EQ(pic.u, ((w + 1) / 2) * ((hh + 1) / 2)) << where;
  EXPECT_EQ(pic.v, pic.u) << where;
  if (frames.empty()) return;
  ASSERT_GE(pic.frame_number, 0) << where;
  ASSERT_LT(size_t(pic.frame_number), frames.size()) << where;
  EXPECT_EQ(pic.md5, frames[size_t(pic.frame_number)].md5) << where;
}

// Opens `path`; when a player comes up, plays it, seeks about and loops.
void exercise(const std::string& path, const std::vector<OracleFrame>& frames,
              const std::string& where) {
  const int s = lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
  if (s < 0) return;  // e.g. an empty file: refused by the source
  const int h = lumo_player_open_advanced(s, BACKEND_SOFTWARE, true, true, 0.0);
  if (h < 0) {
    EXPECT_EQ(h, ERR_PLAYER_SETUP) << where;
    EXPECT_EQ(lumo_source_close(s), OK) << where;
    return;
  }
  for (int i = 0; i < 30; ++i) {
    ASSERT_EQ(lumo_update(0.05), OK) << where;
    expect_sound_picture(h, frames, where + " tick " + std::to_string(i));
  }
  for (double to : {0.5, 0.0, 0.99, 0.3, 100.0}) {
    ASSERT_EQ(lumo_player_time(h, to), OK) << where;
    expect_sound_picture(h, frames, where + " seek " + std::to_string(to));
  }
  ASSERT_EQ(lumo_player_stop(h), OK);
  ASSERT_EQ(lumo_player_close(h), OK);
  ASSERT_EQ(lumo_source_close(s), OK);
}

class BadInput : public ::testing::Test {
 protected:
  std::string scratch(const std::string& name) {
    return lumo_test::scratch_dir() + name;
  }
  lumo_test::OpenContext context_;
};

// Every cut of real files, from inside the EBML header to the last byte:
// the intact prefix still decodes to the right pictures.
TEST_F(BadInput, TruncatedFiles) {
  for (const char* file :
       {"ff_vp8_160x120.webm", "ff_vp9_160x120.webm", "mkvmerge_opus_vp9.webm",
        "vpxenc_vp8_altref.webm", "w_lace_xiph.webm"}) {
    const std::vector<uint8_t> bytes =
        lumo_test::read_file(lumo_test::corpus_file(file));
    const std::vector<OracleFrame> frames = frames_of(file);
    ASSERT_GT(bytes.size(), 1000u);
    std::vector<size_t> cuts = {1, 4, 30, 60, 150, 300, 700};
    for (int q = 1; q < 8; ++q) cuts.push_back(bytes.size() * size_t(q) / 8);
    cuts.push_back(bytes.size() - 1);
    for (size_t cut : cuts) {
      const std::string path = scratch("truncated.webm");
      lumo_test::write_file(path, {bytes.begin(), bytes.begin() + long(cut)});
      exercise(path, frames,
               std::string(file) + " cut at " + std::to_string(cut));
      if (HasFatalFailure()) return;
    }
  }
}

TEST_F(BadInput, EmptyAndRandomFiles) {
  std::mt19937 rng(20261222);
  const std::vector<uint8_t> header = [] {
    std::vector<uint8_t> b =
        lumo_test::read_file(lumo_test::corpus_file("w_plain.webm"));
    b.resize(40);  // the EBML header and the start of the segment
    return b;
  }();
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases = {{"zero bytes", {}}};
  for (size_t size : {1u, 16u, 4096u, 70000u}) {
    std::vector<uint8_t> b(size);
    for (uint8_t& x : b) x = uint8_t(rng());
    cases.push_back({"random " + std::to_string(size), b});
    std::vector<uint8_t> h = header;
    h.insert(h.end(), b.begin(), b.end());
    cases.push_back({"header + random " + std::to_string(size), h});
  }
  for (const Case& c : cases) {
    const std::string path = scratch("random.webm");
    lumo_test::write_file(path, c.bytes);
    exercise(path, {}, c.name);
  }
}

// Real files with bytes overwritten at random places: container and frame
// data alike. Pictures may be wrong; their shape may not.
TEST_F(BadInput, DamagedFiles) {
  std::mt19937 rng(7);
  for (const char* file : {"ff_vp8_160x120.webm", "ff_vp9_160x120.webm",
                           "w_lace_ebml.webm", "w_size_change.webm"}) {
    const std::vector<uint8_t> intact =
        lumo_test::read_file(lumo_test::corpus_file(file));
    for (int round = 0; round < 6; ++round) {
      std::vector<uint8_t> b = intact;
      const int hits = 1 + round * 3;
      for (int i = 0; i < hits; ++i) b[rng() % b.size()] = uint8_t(rng());
      const std::string path = scratch("damaged.webm");
      lumo_test::write_file(path, b);
      exercise(path, {}, std::string(file) + " round " + std::to_string(round));
      if (HasFatalFailure()) return;
    }
  }
}

// The file shrinks under a player that is reading it: what was decoded is
// right and the player keeps running.
TEST_F(BadInput, FileShrunkWhilePlaying) {
  const std::string path = scratch("shrinking.webm");
  const std::vector<uint8_t> bytes =
      lumo_test::read_file(lumo_test::corpus_file("ff_vp8_160x120.webm"));
  const std::vector<OracleFrame> frames = frames_of("ff_vp8_160x120.webm");
  lumo_test::write_file(path, bytes);
  const int s = lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
  ASSERT_GE(s, 0);
  const int h =
      lumo_player_open_advanced(s, BACKEND_SOFTWARE, true, false, 0.0);
  ASSERT_GE(h, 0);
  ASSERT_EQ(lumo_player_time(h, 0.2), OK);
  ASSERT_EQ(oracle::picture(h).frame_number, 5);
  std::filesystem::resize_file(path, bytes.size() / 2);
  for (int i = 0; i < 20; ++i) {
    ASSERT_EQ(lumo_update(0.05), OK);
    expect_sound_picture(h, frames, "shrunk, tick " + std::to_string(i));
  }
  EXPECT_EQ(lumo_player_state(h), PLAYER_ENDED);
  // Going back to the start reads what is left of the file again.
  ASSERT_EQ(lumo_player_time(h, 0.1), OK);
  expect_sound_picture(h, frames, "shrunk, seek back");
  std::filesystem::resize_file(path, 0);
  ASSERT_EQ(lumo_player_time(h, 0.0), OK);
  ASSERT_EQ(lumo_player_time(h, 0.9), OK);
  expect_sound_picture(h, frames, "emptied");
  ASSERT_EQ(lumo_player_close(h), OK);
  EXPECT_EQ(lumo_source_close(s), OK);
}

struct FramePlace {
  long long pos, len;
};

std::vector<FramePlace> frame_places(const std::vector<uint8_t>& bytes) {
  lumo_test::MemoryReader reader(bytes);
  mkvparser::Segment* raw = nullptr;
  std::vector<FramePlace> out;
  if (mkvparser::Segment::CreateInstance(&reader, 0, raw) != 0 || !raw)
    return out;
  std::unique_ptr<mkvparser::Segment> segment(raw);
  if (segment->Load() < 0) return out;
  for (const mkvparser::Cluster* c = segment->GetFirst(); c && !c->EOS();
       c = segment->GetNext(c)) {
    const mkvparser::BlockEntry* e = nullptr;
    for (c->GetFirst(e); e && !e->EOS(); c->GetNext(e, e)) {
      const mkvparser::Block* b = e->GetBlock();
      for (int i = 0; i < b->GetFrameCount(); ++i) {
        out.push_back({b->GetFrame(i).pos, b->GetFrame(i).len});
      }
    }
  }
  return out;
}

// A frame whose bytes cannot be read at the moment is dropped: the call that
// meets it stops there, and the next one goes on with the frame after it,
// also when that frame shares the dropped frame's block (laced).
TEST_F(BadInput, FrameUnreadableOnceIsDroppedAndPlaybackGoesOn) {
  const std::string path = scratch("gap.webm");
  const char* const file = "w_lace_xiph.webm";  // blocks of three frames
  const std::vector<uint8_t> bytes =
      lumo_test::read_file(lumo_test::corpus_file(file));
  const std::vector<OracleFrame> frames = frames_of(file);
  const std::vector<FramePlace> places = frame_places(bytes);
  ASSERT_EQ(places.size(), frames.size());
  // The cut lies inside the first frame j of a block, far enough from what
  // the player has read so far that no read buffer still holds it.
  size_t j = 3;
  while (j + 6 < places.size() && places[j].pos < places[2].pos + 16384) j += 3;
  ASSERT_LT(j + 6, places.size());
  ASSERT_EQ(places[j + 1].pos, places[j].pos + places[j].len);  // laced
  lumo_test::write_file(path, bytes);
  const int s = lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
  ASSERT_GE(s, 0);
  const int h =
      lumo_player_open_advanced(s, BACKEND_SOFTWARE, false, false, 0.0);
  ASSERT_GE(h, 0);
  ASSERT_EQ(lumo_player_time(h, frames[2].time), OK);
  std::filesystem::resize_file(path, size_t(places[j].pos + places[j].len / 2));
  ASSERT_EQ(lumo_player_time(h, frames[j + 5].time), OK);
  expect_sound_picture(h, frames, "frame " + std::to_string(j) + " cut");
  EXPECT_EQ(oracle::picture(h).frame_number, int(j) - 1);
  lumo_test::write_file(path, bytes);
  ASSERT_EQ(lumo_player_time(h, frames[j + 5].time), OK);
  // Frames j+1 to j+5 decoded (without frame j, so not the oracle's pictures).
  EXPECT_EQ(oracle::picture(h).frame_number, int(j) + 4);
  EXPECT_DOUBLE_EQ(oracle::picture(h).frame_time, frames[j + 5].time);
  ASSERT_EQ(lumo_player_close(h), OK);
  EXPECT_EQ(lumo_source_close(s), OK);
}

// Other content is written into the file under a reading player.
TEST_F(BadInput, FileOverwrittenWhilePlaying) {
  const std::string path = scratch("overwritten.webm");
  lumo_test::write_file(
      path,
      lumo_test::read_file(lumo_test::corpus_file("ff_vp8_160x120.webm")));
  const int s = lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
  ASSERT_GE(s, 0);
  const int h = lumo_player_open_advanced(s, BACKEND_SOFTWARE, true, true, 0.0);
  ASSERT_GE(h, 0);
  ASSERT_EQ(lumo_update(0.3), OK);
  for (const char* other : {"ff_vp9_160x120.webm", "w_lace_fixed.webm"}) {
    lumo_test::write_file(path,
                          lumo_test::read_file(lumo_test::corpus_file(other)));
    for (int i = 0; i < 30; ++i) {
      ASSERT_EQ(lumo_update(0.05), OK);
      expect_sound_picture(h, {},
                           std::string(other) + " tick " + std::to_string(i));
    }
  }
  ASSERT_EQ(lumo_player_close(h), OK);
  EXPECT_EQ(lumo_source_close(s), OK);
}

}  // namespace
