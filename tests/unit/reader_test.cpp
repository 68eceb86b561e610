// The byte reader that libwebm pulls the stream through.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/context.h"
#include "lumo.h"
#include "platform/file_source.h"
#include "support/test_support.h"
#include "webm/mkv_reader.h"

namespace {

// The period of 251 does not divide 256 or a power-of-two block size, so a read that is off by
// such a distance gives other bytes: position 0 holds 0, while position 256 holds 5.
uint8_t file_byte(long long position) {
  return static_cast<uint8_t>(position % 251);
}

class ReaderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = lumo_test::scratch_dir() + "reader.bin";
    std::vector<uint8_t> bytes(1000);
    for (size_t i = 0; i < bytes.size(); ++i)
      bytes[i] = file_byte(static_cast<long long>(i));
    lumo_test::write_file(path_, bytes);
  }

  // Opens a stretch of the fixture file directly, without the source table or an open context. A
  // length of 0 takes the rest of the file from the offset on.
  std::shared_ptr<lumo::FileSource> open(int offset, int length) {
    int result = 0;
    auto source = lumo::open_file_source(path_, offset, length, result);
    EXPECT_EQ(result, OK);
    return source;
  }

  std::string path_;
};

TEST_F(ReaderTest, ServesTheStretchAsItsOwnStream) {
  // The stream covers file bytes 100 to 149, so stream position 0 is file byte 100 and position 49
  // is the last one.
  lumo::MkvReader reader(open(100, 50));
  long long total = -1, available = -1;
  EXPECT_EQ(reader.Length(&total, &available), 0);
  EXPECT_EQ(total, 50);
  EXPECT_EQ(available, 50);

  unsigned char buf[64] = {};
  EXPECT_EQ(reader.Read(0, 1, buf), 0);
  EXPECT_EQ(buf[0], file_byte(100));
  EXPECT_EQ(reader.Read(49, 1, buf), 0);
  EXPECT_EQ(buf[0], file_byte(149));
  EXPECT_EQ(reader.Read(0, 50, buf), 0);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(buf[i], file_byte(100 + i));
  // Reading nothing exactly at the end is allowed, while position 51 is refused even for zero
  // bytes in the next test.
  EXPECT_EQ(reader.Read(50, 0, buf), 0);
}

TEST_F(ReaderTest, RefusesWhatLiesOutsideTheStream) {
  lumo::MkvReader reader(open(100, 50));
  struct Case {
    long long pos;
    long len;
    bool null_buf;
  };
  // The limit is on position plus length: 49 + 2 = 51 passes the end of 50 by one. A null buffer
  // is refused even when no bytes are asked for.
  const Case refused[] = {{50, 1, false}, {49, 2, false}, {51, 0, false},
                          {-1, 1, false}, {0, -1, false}, {0, 0, true},
                          {0, 1, true}};
  for (const Case& c : refused) {
    // The fill value lets the check below notice a refused read that wrote to the buffer anyway.
    unsigned char buf[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(reader.Read(c.pos, c.len, c.null_buf ? nullptr : buf), -1)
        << c.pos << "," << c.len;
    EXPECT_EQ(buf[0], 0xAA) << "nothing read for " << c.pos << "," << c.len;
  }
  long long value = 7;
  EXPECT_EQ(reader.Length(nullptr, &value), -1);
  EXPECT_EQ(reader.Length(&value, nullptr), -1);
  // Neither call may fill in the one pointer it did get when the other is null.
  EXPECT_EQ(value, 7);
  // A reader without a source refuses even the zero-byte read that an empty stream accepts.
  lumo::MkvReader empty(nullptr);
  unsigned char buf[1];
  EXPECT_EQ(empty.Read(0, 0, buf), -1);
  EXPECT_EQ(empty.Length(&value, &value), -1);
}

// An offset equal to the file size, 1000, is valid and leaves a stream of no bytes. Position 0 is
// then also its end.
TEST_F(ReaderTest, EmptyStreamAtTheEndOfTheFile) {
  lumo::MkvReader reader(open(1000, 0));
  long long total = -1, available = -1;
  EXPECT_EQ(reader.Length(&total, &available), 0);
  EXPECT_EQ(total, 0);
  EXPECT_EQ(available, 0);
  unsigned char buf[1];
  EXPECT_EQ(reader.Read(0, 0, buf), 0);
  EXPECT_EQ(reader.Read(0, 1, buf), -1);
  EXPECT_EQ(reader.Read(1, 0, buf), -1);
}

TEST_F(ReaderTest, FileShrunkAfterOpeningGivesShortReads) {
  // The file is large so that the reads below lie far from anything buffered near its start. The
  // reader keeps the length it had at opening, so these positions pass the range check and fail
  // only when the bytes are missing.
  lumo_test::write_file(path_, std::vector<uint8_t>(200000, 1));
  lumo::MkvReader reader(open(0, 0));
  lumo_test::write_file(path_, std::vector<uint8_t>(10, 2));
  unsigned char buf[100];
  // Past what the C library may still hold in its buffer, the bytes are gone.
  EXPECT_EQ(reader.Read(150000, 100, buf), -1);
  EXPECT_EQ(reader.Read(199900, 100, buf), -1);
  // The shrunken file still has ten bytes, so a failed read must not spoil later ones.
  EXPECT_EQ(reader.Read(0, 10, buf), 0);
}

// Two readers on one source share one file position; the io lock keeps each
// seek and its read together.
TEST_F(ReaderTest, TwoReadersOnOneSourceFromTwoThreads) {
  auto source = open(100, 800);
  lumo::MkvReader first(source);
  lumo::MkvReader second(source);
  auto hammer = [](lumo::MkvReader& reader, long long start, bool& ok) {
    unsigned char buf[37];
    ok = true;
    for (int round = 0; round < 4000; ++round) {
      // Positions stay below 700, so a read ends at 699 + 37 = 736 at most, inside the 800-byte
      // stream. Any failure or wrong byte then comes from the other thread moving the shared file
      // position.
      const long long pos = (start + round * 13) % 700;
      if (reader.Read(pos, sizeof buf, buf) != 0) ok = false;
      for (size_t i = 0; i < sizeof buf; ++i) {
        if (buf[i] != file_byte(100 + pos + static_cast<long long>(i)))
          ok = false;
      }
    }
  };
  // Each flag is written by one thread and read only after the join, so plain bools are enough.
  bool ok_first = false, ok_second = false;
  std::thread a(hammer, std::ref(first), 0, std::ref(ok_first));
  std::thread b(hammer, std::ref(second), 350, std::ref(ok_second));
  a.join();
  b.join();
  EXPECT_TRUE(ok_first);
  EXPECT_TRUE(ok_second);
}

}  // namespace
