// Opening, closing and querying sources, with every code in its order.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "lumo.h"
#include "support/test_support.h"

namespace {

using lumo_test::OpenContext;

// Writes a scratch file of the given size with a repeating byte pattern and returns its full path.
// An existing file of that name is replaced.
std::string make_file(const std::string& name, size_t size) {
  const std::string path = lumo_test::scratch_dir() + name;
  std::vector<uint8_t> bytes(size);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i % 251);
  lumo_test::write_file(path, bytes);
  return path;
}

class SourceTest : public ::testing::Test {
 protected:
  // Only the file is prepared here. The context stays closed, because some tests need to choose
  // its table sizes or to start without one.
  void SetUp() override { file_ = make_file("thousand.bin", 1000); }
  // Needed for tests that call lumo_open themselves. After an OpenContext it is a second close,
  // which does no harm.
  void TearDown() override { lumo_close(); }
  std::string file_;
};

// Many rows have more than one thing wrong, and the expected code shows which check wins: closed
// context, null URI, negative range, full table, bad URI, failure to open, then a range that does
// not fit the file. Moving a check in the open call changes the code a caller sees.
TEST_F(SourceTest, OpenFailuresInTheirOrder) {
  struct Case {
    const char* what;
    bool open;
    bool full;
    const char* uri;  // "=" stands for the fixture file
    int offset, length;
    int expected;
  };
  // The last three rows go one byte past the 1000-byte file: 1001 as offset, 1001 as length, and
  // 500 + 501 = 1001 as their sum.
  const Case cases[] = {
      {"closed context first", false, false, nullptr, -1, 0, ERR_NOT_OPEN},
      {"null uri", true, false, nullptr, -1, -1, ERR_SOURCE_NULL_URI},
      {"negative offset beats a full table", true, true, "bad://x", -1, 0,
       ERR_SOURCE_REFUSED},
      {"negative length beats a bad uri", true, false, "bad://x", 0, -1,
       ERR_SOURCE_REFUSED},
      {"full table beats a bad uri", true, true, "bad://x", 0, 0,
       ERR_SOURCE_TABLE_FULL},
      {"other scheme", true, false, "http://x/a.webm", 0, 0,
       ERR_SOURCE_BAD_URI},
      {"empty uri", true, false, "", 0, 0, ERR_SOURCE_BAD_URI},
      {"missing file", true, false, "/no/such/file.webm", 0, 0,
       ERR_SOURCE_OPEN_FAILED},
      {"malformed utf-8", true, false, "file:///tmp/a%FF.webm", 0, 0,
       ERR_SOURCE_OPEN_FAILED},
      {"offset past the end", true, false, "=", 1001, 0, ERR_SOURCE_REFUSED},
      {"length past the end", true, false, "=", 0, 1001, ERR_SOURCE_REFUSED},
      {"range past the end", true, false, "=", 500, 501, ERR_SOURCE_REFUSED},
  };
  for (const Case& c : cases) {
    // Each row starts from a closed context, so a slot filled by the row before cannot change its
    // result.
    lumo_close();
    if (c.open) {
      ASSERT_EQ(lumo_open(1, 1, 1), OK);
    }
    // The table has a single slot, so one good open fills it.
    if (c.full) {
      ASSERT_EQ(lumo_source_open_from_uri(file_.c_str(), 0, 0, 0), 0);
    }
    // A std::string cannot be built from a null pointer, so a null URI becomes "" here. The call
    // below looks at the table entry again and passes the null itself.
    const std::string uri =
        c.uri && std::string(c.uri) == "=" ? file_ : (c.uri ? c.uri : "");
    const int result = lumo_source_open_from_uri(c.uri ? uri.c_str() : nullptr,
                                                 0, c.offset, c.length);
    EXPECT_EQ(result, c.expected) << c.what;
    // Slot 0 may be open only if this row filled it, so a refused open must neither take a slot
    // nor close the source already there.
    EXPECT_EQ(lumo_source_is_open(0), c.full) << c.what;
  }
}

TEST_F(SourceTest, RangesThatFitTheFile) {
  // One context serves all four opens, so the expected handles simply count up from 0.
  OpenContext context;
  EXPECT_EQ(lumo_source_open_from_uri(file_.c_str(), 0, 1000, 0),
            0);  // length 0 stream
  EXPECT_EQ(lumo_source_open_from_uri(file_.c_str(), 0, 500, 500), 1);
  EXPECT_EQ(lumo_source_open_from_uri(file_.c_str(), 0, 0, 1000), 2);
  EXPECT_EQ(lumo_source_open_from_uri(("file://" + file_).c_str(), 12345, 0, 0),
            3);
}

TEST_F(SourceTest, RefusesWhatIsNotARegularFile) {
  OpenContext context;
  const std::string dir = lumo_test::scratch_dir();
  EXPECT_EQ(lumo_source_open_from_uri(dir.c_str(), 0, 0, 0),
            ERR_SOURCE_OPEN_FAILED);
#if !defined(_WIN32)
  const std::string fifo = dir + "pipe.webm";
  // A pipe left over from an earlier run would make mkfifo fail because the name exists.
  remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Must not block waiting for a writer.
  EXPECT_EQ(lumo_source_open_from_uri(fifo.c_str(), 0, 0, 0),
            ERR_SOURCE_OPEN_FAILED);
  remove(fifo.c_str());
#endif
  EXPECT_FALSE(lumo_source_is_open(0));
}

TEST_F(SourceTest, DecodedNulDoesNotCutThePathShort) {
  OpenContext context;
  // If the decoded zero byte ended the path, the rest would be dropped and the existing fixture
  // file would open. The second open, without the suffix, shows that the URI is otherwise good.
  const std::string uri = "file://" + file_ + "%00.txt";
  EXPECT_EQ(lumo_source_open_from_uri(uri.c_str(), 0, 0, 0),
            ERR_SOURCE_OPEN_FAILED);
  EXPECT_EQ(lumo_source_open_from_uri(("file://" + file_).c_str(), 0, 0, 0), 0);
}

TEST_F(SourceTest, PercentEncodedNameOpens) {
  OpenContext context;
  // The name holds a space and a two-byte UTF-8 letter, which the URI below spells as %20 and
  // %C3%A9.
  const std::string path = make_file("a b\xC3\xA9.bin", 10);
  const std::string encoded =
      "file://" + lumo_test::scratch_dir() + "a%20b%C3%A9.bin";
  EXPECT_EQ(lumo_source_open_from_uri(encoded.c_str(), 0, 0, 0), 0);
  // A plain path is not decoded.
  const std::string plain = lumo_test::scratch_dir() + "a%20b%C3%A9.bin";
  EXPECT_EQ(lumo_source_open_from_uri(plain.c_str(), 0, 0, 0),
            ERR_SOURCE_OPEN_FAILED);
  EXPECT_EQ(lumo_source_open_from_uri(path.c_str(), 0, 0, 0), 1);
}

#if !defined(_WIN32)
TEST_F(SourceTest, FailedOpenLeavesNoTrace) {
  OpenContext context(2, 1, 1);
  // The baseline is taken after the context is open, so later differences come from the sources
  // alone. The two refused opens, one for its range and one for naming a folder, must bring the
  // count back to it.
  const int before = lumo_test::open_descriptors();
  const std::string dir = lumo_test::scratch_dir();
  EXPECT_EQ(lumo_source_open_from_uri(file_.c_str(), 0, 1001, 0),
            ERR_SOURCE_REFUSED);
  EXPECT_EQ(lumo_source_open_from_uri(dir.c_str(), 0, 0, 0),
            ERR_SOURCE_OPEN_FAILED);
  EXPECT_EQ(lumo_test::open_descriptors(), before);
  EXPECT_FALSE(lumo_source_is_open(0));
  EXPECT_EQ(lumo_source_open_from_uri(file_.c_str(), 0, 0, 0), 0);
  // An open source holds one descriptor until it is closed.
  EXPECT_EQ(lumo_test::open_descriptors(), before + 1);
  EXPECT_EQ(lumo_source_close(0), OK);
  EXPECT_EQ(lumo_test::open_descriptors(), before);
}

TEST_F(SourceTest, TwoOpensOfOneFileAreIndependent) {
  OpenContext context;
  const int before = lumo_test::open_descriptors();
  EXPECT_EQ(lumo_source_open_from_uri(file_.c_str(), 0, 0, 0), 0);
  EXPECT_EQ(lumo_source_open_from_uri(file_.c_str(), 0, 0, 0), 1);
  // Each open has a descriptor of its own although the file is the same, so closing the first
  // source cannot take the file away from the second.
  EXPECT_EQ(lumo_test::open_descriptors(), before + 2);
  EXPECT_EQ(lumo_source_close(0), OK);
  EXPECT_TRUE(lumo_source_is_open(1));
}
#endif

TEST_F(SourceTest, CloseCodesAndLowestFreeSlot) {
  OpenContext context(4, 1, 1);
  for (int i = 0; i < 4; ++i)
    ASSERT_EQ(lumo_source_open_from_uri(file_.c_str(), 0, 0, 0), i);
  EXPECT_EQ(lumo_source_open_from_uri(file_.c_str(), 0, 0, 0),
            ERR_SOURCE_TABLE_FULL);
  EXPECT_EQ(lumo_source_close(2), OK);
  EXPECT_FALSE(lumo_source_is_open(2));
  // A handle inside the table whose slot is empty gives ERR_SOURCE_CLOSED. Outside the range, here
  // -1 and 4 for four slots, it is ERR_SOURCE_HANDLE.
  EXPECT_EQ(lumo_source_close(2), ERR_SOURCE_CLOSED);
  EXPECT_EQ(lumo_source_close(-1), ERR_SOURCE_HANDLE);
  EXPECT_EQ(lumo_source_close(4), ERR_SOURCE_HANDLE);
  // Slot 2 is the only free one, so the new source must land there and not at the end.
  EXPECT_EQ(lumo_source_open_from_uri(file_.c_str(), 0, 0, 0), 2);
  lumo_close();
  // Closing the context removes the slots, so 0 and 1, valid a moment ago, now get the same code
  // as -1 and 4.
  for (int h : {-1, 0, 1, 4}) {
    EXPECT_EQ(lumo_source_close(h), ERR_SOURCE_HANDLE) << h;
    EXPECT_FALSE(lumo_source_is_open(h)) << h;
  }
}

// This test needs no fixture file, and gtest does not let TEST and TEST_F share a suite name, so
// it has its own suite and closes the context itself.
TEST(SourceBackend, OnlyTheSoftwareBackendIsMounted) {
  // The answer must not depend on the context, so the same backends are asked for first while it
  // is closed and then while it is open. Values outside the known backends simply count as not
  // mounted.
  for (bool open : {false, true}) {
    if (open) {
      ASSERT_EQ(lumo_open(1, 1, 1), OK);
    }
    for (int backend : {-1, 0, 1, 2, 3}) {
      EXPECT_EQ(lumo_source_backend_is_mounted(backend),
                backend == BACKEND_SOFTWARE);
      EXPECT_EQ(lumo_player_backend_is_mounted(backend),
                backend == BACKEND_SOFTWARE);
    }
  }
  lumo_close();
}

}  // namespace
