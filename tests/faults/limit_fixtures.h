// WebM files at the numeric limits, written at test time from the frames of
// a real corpus file: a frame rate times duration beyond INT_MAX, track
// headers of 16384 and 65535 pixels a side, and keyframes whose own headers
// declare pictures of 16383 (VP8) and 16384 (VP9) pixels a side.
#ifndef LUMO_TESTS_FAULTS_LIMIT_FIXTURES_H
#define LUMO_TESTS_FAULTS_LIMIT_FIXTURES_H

#include <cstdint>
#include <string>
#include <vector>

#include "corpus/frame.h"

namespace limit_fixtures {

using corpus::Frame;

// The first `count` frames of the first video track of a WebM file.
std::vector<Frame> read_frames(const std::string& path, int count);

struct Track {
  std::string codec;  // "V_VP8" or "V_VP9"
  uint64_t width = 0, height = 0;
  uint64_t default_duration_ns = 0;  // 0: none written
  double duration_s = 0;             // 0: none written
};

// One segment: info, the track, one cluster of simple blocks.
std::vector<uint8_t> webm(const Track& track, const std::vector<Frame>& frames);

// The picture size in a VP8 or VP9 keyframe's own header.
void set_vp8_keyframe_size(std::vector<uint8_t>& frame, int width, int height);
void set_vp9_keyframe_size(std::vector<uint8_t>& frame, int width, int height);

struct Fixture {
  std::string name;
  std::string path;
  std::string codec;
  uint64_t header_width = 0, header_height = 0;
  // What the frames' own headers say (the real size unless patched).
  int picture_width = 0, picture_height = 0;
};

// Writes every fixture into `dir` (with a trailing separator), from the
// corpus files ff_vp8_160x120.webm and ff_vp9_160x120.webm in `corpus`:
//   vp8_rate_1e6_duration_1e4: DefaultDuration 1000 ns, Duration 10000 s;
//   vp8_track_16384, vp8_track_65535: track headers of that size a side;
//   vp8_keyframe_16383: the first keyframe declares 16383x16383;
//   vp9_keyframe_16384: the first keyframe declares 16384x16384.
std::vector<Fixture> write_all(const std::string& corpus,
                               const std::string& dir);

}  // namespace limit_fixtures

#endif
