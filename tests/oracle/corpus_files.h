// The corpus manifest and ffmpeg's per-picture checksums, read from files.
// Needs nothing of the library, so a host that loads the DLL can use it.
#ifndef LUMO_TESTS_ORACLE_CORPUS_FILES_H
#define LUMO_TESTS_ORACLE_CORPUS_FILES_H

#include <cstddef>
#include <ostream>
#include <string>
#include <vector>

namespace oracle {

// One line of manifest.txt.
struct CorpusEntry {
  std::string file;
  std::string codec;  // "vp8" or "vp9"
  int header_width = 0;
  int header_height = 0;
  bool i420 = false;
  int frames = 0;      // pictures that must match the oracle
  std::string oracle;  // framemd5 file, "-" for none
  std::string expect;  // "play", "freeze", "none" or "setup"
};

std::ostream& operator<<(std::ostream& out, const CorpusEntry& entry);

// One picture as ffmpeg shows it: its time and the MD5 of its tight Y, U and V
// planes, one after the other.
struct OracleFrame {
  double time = 0;
  size_t size = 0;
  std::string md5;
};

// One line of extensions.txt: a fixture of a per-player setting.
struct ExtensionEntry {
  std::string file;
  std::string feature;    // "alpha", "convert" or "colour"
  std::string reference;  // alpha: a Y, U, V, A framemd5; convert: raw I420
                          // pictures; colour: ffprobe's color_space
  std::string detail;     // alpha: "-" or "opaque:FIRST-LAST"; convert:
                          // "even" or "odd"; colour: ffprobe's color_range
};

std::ostream& operator<<(std::ostream& out, const ExtensionEntry& entry);

// A parameterized test's name for a corpus file: its name, '.' as '_'.
std::string test_name(const std::string& file);

// The manifest of the corpus folder `dir` (with a trailing separator).
std::vector<CorpusEntry> read_manifest(const std::string& dir);
// Its extensions.txt, the entries of one feature.
std::vector<ExtensionEntry> read_extensions(const std::string& dir,
                                            const std::string& feature);
std::vector<OracleFrame> read_framemd5(const std::string& path);

}  // namespace oracle

#endif
