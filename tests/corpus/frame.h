// One compressed video frame of a test file, wherever it was read from.
#ifndef LUMO_TESTS_CORPUS_FRAME_H
#define LUMO_TESTS_CORPUS_FRAME_H

#include <cstdint>
#include <vector>

namespace corpus {

struct Frame {
  std::vector<uint8_t> data;
  int64_t time_ns = 0;
  bool keyframe = false;
};

}  // namespace corpus

#endif
