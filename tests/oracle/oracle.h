// The corpus manifest, ffmpeg's per-picture checksums, and what a test needs
// to compare a player's planes with them.
#ifndef LUMO_TESTS_ORACLE_ORACLE_H
#define LUMO_TESTS_ORACLE_ORACLE_H

#include <string>
#include <vector>

#include "oracle/corpus_files.h"

namespace oracle {

// Entries whose `expect` is one of the given kinds.
std::vector<CorpusEntry> entries(const std::vector<std::string>& kinds);
std::vector<OracleFrame> oracle_frames(const CorpusEntry& entry);

// A player's picture state, read under the context lock.
struct Picture {
  bool open = false;
  int frame_number = -1;
  double frame_time = -1;
  int width = 0;
  int height = 0;
  size_t y = 0, u = 0, v = 0, a = 0;
  std::string md5;       // of Y, U, V; empty when there is no picture
  std::string md5_yuva;  // of Y, U, V, A; empty without an alpha plane
  bool opaque = false;   // the alpha plane is there and all 255
};

Picture picture(int player);

// A player's tight planes as they are now (plane 3: alpha), under the lock.
std::vector<uint8_t> plane(int player, int index);

// Opens a source and a player on a corpus file (no autoplay, no loop) and
// answers the player handle; the source handle goes to *source.
int open_player(const std::string& file, int* source = nullptr,
                bool autoplay = false, bool loop = false);

}  // namespace oracle

#endif
