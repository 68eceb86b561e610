// lumo-play end to end: the pictures it reports are the ones ffmpeg's own
// decoders give, frame by frame, for the corpus, the sample and its outputs.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

struct Result {
  int status = -1;  // exit status, or -1 when it did not exit normally
  std::string out, err;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::string quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// Runs lumo-play with a hang guard; stdout and stderr go to files, so
// stderr is not a terminal (no progress bar is expected on it).
Result play(const std::vector<std::string>& args) {
  const std::string dir = lumo_test::scratch_dir();
  std::string command = "timeout 300 " + quote(LUMO_PLAY);
  for (const auto& a : args) command += " " + quote(a);
  command += " >" + quote(dir + "play.out") + " 2>" + quote(dir + "play.err");
  Result r;
  int raw = std::system(command.c_str());
  if (raw != -1 && WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
  r.out = slurp(dir + "play.out");
  r.err = slurp(dir + "play.err");
  return r;
}

std::vector<std::string> split(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream ss(line);
  std::string f;
  while (std::getline(ss, f, ',')) {
    f.erase(0, f.find_first_not_of(' '));
    fields.push_back(f);
  }
  return fields;
}

struct Line {
  int frame;
  double clock;
  std::string size_md5;  // "size md5", as both tools print them
};

std::vector<Line> md5_lines(const std::string& text) {
  std::vector<Line> lines;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto f = split(line);
    EXPECT_EQ(f.size(), 7u) << line;
    if (f.size() < 4) continue;
    lines.push_back({std::stoi(f[0]), std::stod(f[1]), f[2] + " " + f[3]});
  }
  return lines;
}

// framemd5: the last two fields of each picture line are size and md5.
std::vector<std::string> framemd5(const std::string& text) {
  std::vector<std::string> frames;
  std::stringstream ss(text);
  std::string line;
  while (std::getline(ss, line)) {
    if (line.empty() || line[0] == '#') continue;
    auto f = split(line);
    if (f.size() >= 2) frames.push_back(f[f.size() - 2] + " " + f.back());
  }
  return frames;
}

// Every line shows the oracle's picture of its frame number.
void expect_pictures_match(const std::vector<Line>& lines,
                           const std::vector<std::string>& oracle) {
  for (const Line& l : lines) {
    ASSERT_GE(l.frame, 0);
    ASSERT_LT(size_t(l.frame), oracle.size()) << "frame " << l.frame;
    EXPECT_EQ(l.size_md5, oracle[size_t(l.frame)]) << "frame " << l.frame;
  }
}

std::vector<int> frames_of(const std::vector<Line>& lines) {
  std::vector<int> f;
  for (const Line& l : lines) f.push_back(l.frame);
  return f;
}

std::vector<int> first_n(int n) {
  std::vector<int> f;
  for (int i = 0; i < n; ++i) f.push_back(i);
  return f;
}

struct ManifestRow {
  std::string file, oracle, expect;
  int frames;
};

std::vector<ManifestRow> manifest() {
  std::ifstream in(lumo_test::corpus_file("manifest.txt"));
  std::vector<ManifestRow> rows;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    std::stringstream ss(line);
    ManifestRow r;
    std::string codec, w, h, i420;
    ss >> r.file >> codec >> w >> h >> i420 >> r.frames >> r.oracle >> r.expect;
    rows.push_back(r);
  }
  return rows;
}

// At 240 ticks a second every picture of the corpus (30 per second at most)
// reaches the textures, so every picture must be reported.
TEST(LumoPlay, CorpusPicturesMatchFfmpeg) {
  const auto rows = manifest();
  ASSERT_FALSE(rows.empty());
  for (const ManifestRow& row : rows) {
    SCOPED_TRACE(row.file + " (" + row.expect + ")");
    Result r =
        play({"--md5", "--fps", "240", lumo_test::corpus_file(row.file)});
    if (row.expect == "setup") {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("ERR_PLAYER_SETUP (-10299)"), std::string::npos)
          << r.err;
      continue;
    }
    if (row.expect == "none") {
      EXPECT_EQ(r.status, 3) << r.err;
      EXPECT_NE(r.err.find("no picture"), std::string::npos) << r.err;
      EXPECT_TRUE(md5_lines(r.out).empty());
      continue;
    }
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const auto lines = md5_lines(r.out);
    const auto oracle = framemd5(slurp(lumo_test::corpus_file(row.oracle)));
    expect_pictures_match(lines, oracle);
    EXPECT_EQ(frames_of(lines), first_n(row.frames));
  }
}

std::vector<std::string> sample_oracle() {
  return framemd5(slurp(std::string(LUMO_TOOLS_FIXTURES) + "sample.framemd5"));
}

TEST(LumoPlay, WithoutAFileItPlaysTheBuiltInSample) {
  Result r = play({"--md5"});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto oracle = sample_oracle();
  ASSERT_FALSE(oracle.empty());
  const auto lines = md5_lines(r.out);
  expect_pictures_match(lines, oracle);
  EXPECT_EQ(frames_of(lines), first_n(int(oracle.size())));
}

TEST(LumoPlay, SeeksShowThePicturesOfTheNewPosition) {
  // 25 pictures a second, 1 s long: forward to 0.9 s after 0.1 s of play,
  // so the player ends, then back to 0.2 s after 0.3 s, which resumes it.
  const std::string file = lumo_test::corpus_file("ff_vp8_160x120.webm");
  const auto oracle =
      framemd5(slurp(lumo_test::corpus_file("ff_vp8_160x120.md5")));
  Result r = play({"--md5", "--seek", "0.9@0.1", "--seek", "0.2@0.3", file});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = md5_lines(r.out);
  expect_pictures_match(lines, oracle);
  std::vector<int> f = frames_of(lines);
  ASSERT_GE(f.size(), 4u);
  // Before the first seek: frames 0.. up to 0.1 s; then 22 (0.88 s).
  size_t forward = 0;
  while (forward < f.size() && f[forward] < 22) ++forward;
  ASSERT_LT(forward, f.size());
  EXPECT_EQ(f[forward], 22);
  EXPECT_LE(f[forward - 1], 3);
  size_t back = forward;
  while (back < f.size() && f[back] >= f[forward]) ++back;
  ASSERT_LT(back, f.size());
  EXPECT_EQ(f[back], 5);
  EXPECT_EQ(f.back(), int(oracle.size()) - 1);
}

TEST(LumoPlay, StartOpensAtTheGivenTime) {
  const auto oracle =
      framemd5(slurp(lumo_test::corpus_file("ff_vp8_160x120.md5")));
  Result r = play({"--md5", "--start", "0.5",
                   lumo_test::corpus_file("ff_vp8_160x120.webm")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = md5_lines(r.out);
  expect_pictures_match(lines, oracle);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front().frame, 12);  // the picture of 0.48 s
  EXPECT_EQ(lines.back().frame, int(oracle.size()) - 1);
}

TEST(LumoPlay, LoopRunsUntilTheDuration) {
  const auto oracle =
      framemd5(slurp(lumo_test::corpus_file("ff_vp8_160x120.md5")));
  Result r = play({"--md5", "--loop", "--duration", "2.5",
                   lumo_test::corpus_file("ff_vp8_160x120.webm")});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto lines = md5_lines(r.out);
  expect_pictures_match(lines, oracle);
  int wraps = 0;
  for (size_t i = 1; i < lines.size(); ++i) {
    if (lines[i].frame < lines[i - 1].frame) ++wraps;
    EXPECT_LE(lines[i].clock, 1.0);
  }
  EXPECT_EQ(wraps, 2);  // 1 s of video played for 2.5 s
}

TEST(LumoPlay, Y4mHoldsEveryPictureAsFfmpegDecodesIt) {
  // An odd size checks the rounded-up chroma planes too.
  for (const char* name : {"ff_vp9_65x49", "ff_vp8_160x120"}) {
    SCOPED_TRACE(name);
    const std::string y4m = lumo_test::scratch_dir() + name + ".y4m";
    Result r = play({"--y4m", y4m, "--fps", "240",
                     lumo_test::corpus_file(std::string(name) + ".webm")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string md5 = lumo_test::scratch_dir() + name + ".framemd5";
    std::string command = "ffmpeg -nostdin -loglevel error -y -i " +
                          quote(y4m) + " -f framemd5 " + quote(md5);
    ASSERT_EQ(std::system(command.c_str()), 0);
    EXPECT_EQ(
        framemd5(slurp(md5)),
        framemd5(slurp(lumo_test::corpus_file(std::string(name) + ".md5"))));
  }
}

// Reads an 8-bit RGB PNG.
bool read_png(const std::string& path, int& w, int& h,
              std::vector<uint8_t>& rgb) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGB;
  rgb.resize(PNG_IMAGE_SIZE(image));
  w = int(image.width);
  h = int(image.height);
  return png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) != 0;
}

TEST(LumoPlay, ContactSheetShowsThePictureInItsColours) {
  const std::string fixtures = LUMO_TOOLS_FIXTURES;
  const std::string png = lumo_test::scratch_dir() + "sheet.png";
  Result r = play({"--contact-sheet", png, fixtures + "solid_64x48_vp8.webm"});
  ASSERT_EQ(r.status, 0) << r.err;
  int w = 0, h = 0;
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(read_png(png, w, h, rgb));
  // ffmpeg's BT.601 conversion of the same picture, at the centre of the
  // first thumbnail (which sits one gap in from the corner, full size).
  std::string expected = slurp(fixtures + "solid_64x48.rgb");
  ASSERT_EQ(expected.size(), 64u * 48 * 3);
  const int gap = 4, x = 32, y = 16;
  ASSERT_GT(w, gap + x);
  ASSERT_GT(h, gap + y);
  for (int c = 0; c < 3; ++c) {
    int got = rgb[(size_t(gap + y) * w + gap + x) * 3 + c];
    int want = uint8_t(expected[(size_t(y) * 64 + x) * 3 + c]);
    EXPECT_NEAR(got, want, 3) << "channel " << c;
  }
}

struct Failure {
  std::vector<std::string> args;
  int status;
  const char* message;  // on stderr
};

TEST(LumoPlay, FailuresNameTheirCause) {
  const std::string text = lumo_test::scratch_dir() + "not-webm.webm";
  lumo_test::write_file(text, std::vector<uint8_t>(4096, 'x'));
  const std::string file = lumo_test::corpus_file("ff_vp8_160x120.webm");
  const Failure cases[] = {
      {{"http://example.invalid/a.webm"}, 1, "ERR_SOURCE_BAD_URI (-10113)"},
      {{lumo_test::scratch_dir() + "missing.webm"},
       1,
       "ERR_SOURCE_OPEN_FAILED (-10106)"},
      {{text}, 1, "ERR_PLAYER_SETUP (-10299)"},
      {{lumo_test::corpus_file("ff_vp9_yuv444p.webm")}, 3, "no picture"},
      {{"--bogus", file}, 2, "unknown option --bogus"},
      {{"--loop", file}, 2, "--loop needs --duration"},
      {{"--fps", "0", file}, 2, "--fps"},
      {{"--seek", "soon", file}, 2, "--seek"},
      {{"--md5", "--y4m", "-", file}, 2, "stdout"},
      {{file, file}, 2, "more than one input"},
      {{"--y4m", lumo_test::scratch_dir() + "no/such/dir/x.y4m", file},
       4,
       "cannot write"},
  };
  for (const Failure& c : cases) {
    SCOPED_TRACE(c.args[0]);
    Result r = play(c.args);
    EXPECT_EQ(r.status, c.status) << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
}

// On a terminal (script gives it one) stderr carries a progress bar that
// ends full; the other tests see no stderr at all when stderr is a file.
TEST(LumoPlay, ProgressBarOnlyOnATerminal) {
  const std::string out = lumo_test::scratch_dir() + "terminal.out";
  std::string command = "script -qec " +
                        quote("timeout 300 " + quote(LUMO_PLAY)) +
                        " /dev/null </dev/null >" + quote(out) + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string screen = slurp(out);
  EXPECT_NE(screen.find("[##############################]"), std::string::npos)
      << screen;
  EXPECT_NE(screen.find(std::to_string(sample_oracle().size()) + " pictures"),
            std::string::npos)
      << screen;
}

TEST(LumoPlay, HelpDescribesTheOptions) {
  Result r = play({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* option : {"--md5", "--y4m", "--contact-sheet", "--seek",
                             "--loop", "--start", "--duration", "--fps"}) {
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  }
}

}  // namespace
