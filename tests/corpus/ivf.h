// Reads the compressed frames of an IVF file (as written by ffmpeg -f ivf).
#ifndef LUMO_TESTS_CORPUS_IVF_H
#define LUMO_TESTS_CORPUS_IVF_H

#include <cstdint>
#include <string>
#include <vector>

#include "corpus/frame.h"

namespace corpus {

struct IvfStream {
  std::string fourcc;  // "VP80" or "VP90"
  int width = 0;
  int height = 0;
  std::vector<Frame> frames;
};

// Throws std::runtime_error on a malformed or unreadable file.
IvfStream read_ivf(const std::string& path);

}  // namespace corpus

#endif
