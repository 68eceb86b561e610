// The corpus manifest, ffmpeg's per-picture checksums, and what a test needs
// to compare a player's planes with them.
#ifndef LUMO_TESTS_ORACLE_ORACLE_H
#define LUMO_TESTS_ORACLE_ORACLE_H

#include <cstddef>
#include <cstdint>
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

std::vector<CorpusEntry> read_manifest();
// Entries whose `expect` is one of the given kinds.
std::vector<CorpusEntry> entries(const std::vector<std::string>& kinds);
std::vector<OracleFrame> read_framemd5(const std::string& path);
std::vector<OracleFrame> oracle_frames(const CorpusEntry& entry);

// A player's picture state, read under the context lock.
struct Picture {
  bool open = false;
  int frame_number = -1;
  double frame_time = -1;
  int width = 0;
  int height = 0;
  size_t y = 0, u = 0, v = 0;
  std::string md5;  // of Y, U, V; empty when there is no picture
};

Picture picture(int player);

// Opens a source and a player on a corpus file (no autoplay, no loop) and
// answers the player handle; the source handle goes to *source.
int open_player(const std::string& file, int* source = nullptr,
                bool autoplay = false, bool loop = false);

}  // namespace oracle

#endif
