// Every picture of every I420 corpus file, as the player holds it, against
// ffmpeg's own decoders (bit-exact with libvpx).
#include <gtest/gtest.h>

#include <algorithm>

#include "lumo.h"
#include "oracle/oracle.h"
#include "support/test_support.h"

namespace {

using oracle::CorpusEntry;
using oracle::OracleFrame;
using oracle::Picture;

constexpr double kTolerance = 0.001;  // a frame counts as due this early
constexpr double kTimeEpsilon = 1e-6;

// The index of the picture due at `clock`: the last one with time <= clock +
// the tolerance, or -1.
int due_frame(const std::vector<OracleFrame>& frames, double clock) {
  int due = -1;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].time <= clock + kTolerance) due = int(i);
  }
  return due;
}

void expect_picture(const Picture& pic, const std::vector<OracleFrame>& frames,
                    int index, const std::string& where) {
  const OracleFrame& want = frames[size_t(index)];
  EXPECT_EQ(pic.frame_number, index) << where;
  EXPECT_NEAR(pic.frame_time, want.time, kTimeEpsilon) << where;
  EXPECT_EQ(pic.md5, want.md5) << where;
  // The planes are tight: their sizes follow from the picture size alone.
  const size_t w = size_t(pic.width), h = size_t(pic.height);
  const size_t chroma = ((w + 1) / 2) * ((h + 1) / 2);
  EXPECT_EQ(pic.y, w * h) << where;
  EXPECT_EQ(pic.u, chroma) << where;
  EXPECT_EQ(pic.v, chroma) << where;
  EXPECT_EQ(pic.y + pic.u + pic.v, want.size) << where;
}

std::string entry_name(const ::testing::TestParamInfo<CorpusEntry>& info) {
  std::string name = info.param.file;
  std::replace(name.begin(), name.end(), '.', '_');
  return name;
}

std::string at(const CorpusEntry& e, int i) {
  return e.file + " picture " + std::to_string(i);
}

class Playback : public ::testing::TestWithParam<CorpusEntry> {
 protected:
  void SetUp() override {
    frames_ = oracle::oracle_frames(GetParam());
    ASSERT_EQ(int(frames_.size()), GetParam().frames);
    ASSERT_FALSE(frames_.empty());
    // Seeking to a picture's time must not also reach the next one.
    for (size_t i = 1; i < frames_.size(); ++i) {
      ASSERT_GT(frames_[i].time - frames_[i - 1].time, kTolerance) << i;
    }
  }
  lumo_test::OpenContext context_;
  std::vector<OracleFrame> frames_;
};

// Seeking forward to each picture's time shows exactly that picture; a later
// backward seek decodes from the start again and counts from 0.
TEST_P(Playback, SeekingVisitsEveryPicture) {
  const CorpusEntry& e = GetParam();
  int h = oracle::open_player(e.file);
  ASSERT_GE(h, 0);
  if (frames_[0].time > kTolerance) {
    // Before the first frame is due there is no picture.
    ASSERT_EQ(lumo_player_time(h, 0.0), OK);
    EXPECT_EQ(oracle::picture(h).frame_number, -1) << e.file;
    EXPECT_EQ(oracle::picture(h).y, 0u) << e.file;
  }
  for (size_t i = 0; i < frames_.size(); ++i) {
    ASSERT_EQ(lumo_player_time(h, frames_[i].time), OK);
    expect_picture(oracle::picture(h), frames_, int(i), at(e, int(i)));
    if (HasFailure()) return;
  }
  // Past the last frame the last picture stays.
  ASSERT_EQ(lumo_player_time(h, frames_.back().time + 5.0), OK);
  const int last = int(frames_.size()) - 1;
  expect_picture(oracle::picture(h), frames_, last, at(e, last) + " (end)");

  const int middle = last / 2;
  ASSERT_EQ(lumo_player_time(h, frames_[size_t(middle)].time), OK);
  expect_picture(oracle::picture(h), frames_, middle,
                 at(e, middle) + " (back)");
}

// Irregular update steps: after each tick the player shows the last picture
// due at its clock, and every picture in between was decoded (the count).
TEST_P(Playback, UpdateTicksShowThePictureDueAtTheClock) {
  const CorpusEntry& e = GetParam();
  int h = oracle::open_player(e.file, nullptr, /*autoplay=*/true);
  ASSERT_GE(h, 0);
  ASSERT_EQ(lumo_player_state(h), PLAYER_PLAYING);
  const double steps[] = {0.013, 0.021, 0.0071, 0.034, 0.05, 0.0166, 0.09};
  const double end = frames_.back().time + 0.2;
  int seen = 0;
  for (int tick = 0; lumo_player_get_time(h) < end; ++tick) {
    ASSERT_LT(tick, 1000);
    ASSERT_EQ(lumo_update(steps[tick % 7]), OK);
    const double clock = lumo_player_get_time(h);
    const int due = due_frame(frames_, clock);
    const Picture pic = oracle::picture(h);
    if (due < 0) {
      EXPECT_EQ(pic.frame_number, -1) << e.file << " at " << clock;
    } else {
      expect_picture(pic, frames_, due,
                     at(e, due) + " at " + std::to_string(clock));
    }
    if (HasFailure()) return;
    seen = std::max(seen, due + 1);
    if (lumo_player_state(h) == PLAYER_ENDED) break;
  }
  EXPECT_EQ(seen, int(frames_.size())) << e.file;
}

// Two players on one source share its file and its position; interleaved
// reads must not disturb each other.
TEST_P(Playback, TwoPlayersOnOneSourceInterleaved) {
  const CorpusEntry& e = GetParam();
  int s = -1;
  const int a = oracle::open_player(e.file, &s);
  ASSERT_GE(a, 0);
  const int b = lumo_player_open_advanced(s, BACKEND_SOFTWARE, false, false, 0);
  ASSERT_GE(b, 0);
  const size_t n = frames_.size();
  for (size_t i = 0; i < n; ++i) {
    const size_t j = n - 1 - i;  // b goes backwards: a rewind at every step
    ASSERT_EQ(lumo_player_time(a, frames_[i].time), OK);
    ASSERT_EQ(lumo_player_time(b, frames_[j].time), OK);
    expect_picture(oracle::picture(a), frames_, int(i), at(e, int(i)) + " (a)");
    expect_picture(oracle::picture(b), frames_, int(j), at(e, int(j)) + " (b)");
    if (HasFailure()) return;
  }
}

// The same file as a stretch in the middle of a larger one: the player sees
// only the stretch, from its own position 0.
TEST_P(Playback, StreamInsideALargerFile) {
  const CorpusEntry& e = GetParam();
  const std::vector<uint8_t> bytes =
      lumo_test::read_file(lumo_test::corpus_file(e.file));
  // Junk before (starting like an EBML id) and after the stream.
  std::vector<uint8_t> outer(777 + bytes.size() + 333, 0xA3);
  std::fill(outer.begin(), outer.begin() + 777, 0x1A);
  std::copy(bytes.begin(), bytes.end(), outer.begin() + 777);
  const std::string path = lumo_test::scratch_dir() + "outer.bin";
  lumo_test::write_file(path, outer);
  const int s =
      lumo_source_open_from_uri(path.c_str(), 0, 777, int(bytes.size()));
  ASSERT_GE(s, 0);
  const int h = lumo_player_open_advanced(s, BACKEND_SOFTWARE, false, false, 0);
  ASSERT_GE(h, 0);
  for (size_t i = 0; i < frames_.size(); ++i) {
    ASSERT_EQ(lumo_player_time(h, frames_[i].time), OK);
    expect_picture(oracle::picture(h), frames_, int(i), at(e, int(i)));
    if (HasFailure()) return;
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, Playback,
                         ::testing::ValuesIn(oracle::entries({"play"})),
                         entry_name);

// Files broken part-way: the pictures before the fault are right, then the
// picture stays, and going back to the start recovers.
class Freeze : public ::testing::TestWithParam<CorpusEntry> {
 protected:
  lumo_test::OpenContext context_;
};

TEST_P(Freeze, PicturesBeforeTheFaultThenAFrozenPicture) {
  const CorpusEntry& e = GetParam();
  std::vector<OracleFrame> frames = oracle::oracle_frames(e);
  ASSERT_LT(e.frames, int(frames.size()));
  ASSERT_GT(e.frames, 0);
  int h = oracle::open_player(e.file);
  ASSERT_GE(h, 0);
  for (int i = 0; i < e.frames; ++i) {
    ASSERT_EQ(lumo_player_time(h, frames[size_t(i)].time), OK);
    expect_picture(oracle::picture(h), frames, i, at(e, i));
    if (HasFailure()) return;
  }
  const int last = e.frames - 1;
  for (double later : {frames[size_t(e.frames)].time, frames.back().time + 1.0,
                       frames.back().time + 2.0}) {
    ASSERT_EQ(lumo_player_time(h, later), OK);
    expect_picture(oracle::picture(h), frames, last,
                   at(e, last) + " frozen at " + std::to_string(later));
  }
  ASSERT_EQ(lumo_player_time(h, 0.0), OK);
  expect_picture(oracle::picture(h), frames, 0, at(e, 0) + " after rewind");
}

INSTANTIATE_TEST_SUITE_P(Corpus, Freeze,
                         ::testing::ValuesIn(oracle::entries({"freeze"})),
                         entry_name);

// Files that open but never yield an I420 picture: other sample formats, or
// a track without clusters.
class NoPicture : public ::testing::TestWithParam<CorpusEntry> {
 protected:
  lumo_test::OpenContext context_;
};

TEST_P(NoPicture, OpensPlaysAndNeverShowsAPicture) {
  const CorpusEntry& e = GetParam();
  int h = oracle::open_player(e.file, nullptr, /*autoplay=*/true);
  ASSERT_GE(h, 0);
  EXPECT_EQ(lumo_player_get_width(h), e.header_width);
  EXPECT_EQ(lumo_player_get_height(h), e.header_height);
  for (int tick = 0; tick < 40; ++tick) {
    ASSERT_EQ(lumo_update(0.05), OK);
    const Picture pic = oracle::picture(h);
    ASSERT_EQ(pic.frame_number, -1) << e.file << " tick " << tick;
    ASSERT_EQ(pic.y + pic.u + pic.v, 0u) << e.file << " tick " << tick;
    ASSERT_EQ(pic.frame_time, -1.0) << e.file;
  }
  // The clock ran all the same.
  EXPECT_GT(lumo_player_get_time(h), 0.0) << e.file;
}

INSTANTIATE_TEST_SUITE_P(Corpus, NoPicture,
                         ::testing::ValuesIn(oracle::entries({"none"})),
                         entry_name);

// Files whose video track the player cannot use are refused at open, and
// leave nothing that holds their source.
class SetupFails : public ::testing::TestWithParam<CorpusEntry> {
 protected:
  lumo_test::OpenContext context_;
};

TEST_P(SetupFails, OpenIsRefusedAndTheSourceClosesAtOnce) {
  const CorpusEntry& e = GetParam();
  const std::string path = lumo_test::corpus_file(e.file);
  const int s = lumo_source_open_from_uri(path.c_str(), 0, 0, 0);
  ASSERT_GE(s, 0);
  EXPECT_EQ(lumo_player_open_advanced(s, BACKEND_SOFTWARE, true, false, 0.0),
            ERR_PLAYER_SETUP);
  EXPECT_FALSE(lumo_player_is_open(0));
  EXPECT_EQ(lumo_source_close(s), OK);
}

INSTANTIATE_TEST_SUITE_P(Corpus, SetupFails,
                         ::testing::ValuesIn(oracle::entries({"setup"})),
                         entry_name);

// The manifest is what the suites above iterate over; a broken corpus build
// must not pass as a corpus with fewer files.
TEST(Manifest, ListsEveryKindOfFileAndTheirFilesExist) {
  const auto all = oracle::read_manifest(lumo_test::corpus_dir());
  for (const char* kind : {"play", "freeze", "none", "setup"}) {
    EXPECT_FALSE(oracle::entries({kind}).empty()) << kind;
  }
  for (const CorpusEntry& e : all) {
    lumo_test::corpus_file(e.file);
    if (e.oracle != "-") lumo_test::corpus_file(e.oracle);
  }
}

}  // namespace
