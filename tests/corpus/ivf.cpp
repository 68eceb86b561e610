/*
 * Loads a whole IVF file into memory and cuts it into frames, each with a time in nanoseconds and
 * a keyframe flag read from its first byte. The header and frame numbers go through le, whose
 * bounds check turns a truncated header into an exception.
 */
#include "corpus/ivf.h"

#include <fstream>
#include <iterator>
#include <stdexcept>

namespace corpus {
namespace {

uint64_t le(const std::vector<uint8_t>& b, size_t at, int bytes) {
  if (at + size_t(bytes) > b.size()) throw std::runtime_error("short IVF");
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | b[at + size_t(i)];
  return v;
}

// Key frames: VP8 clears bit 0 of the first byte; VP9 (profile 0-2 uncompressed
// header) has frame_type 0 after marker, profile and show_existing bits.
bool is_keyframe(const std::string& fourcc, const std::vector<uint8_t>& f) {
  if (f.empty()) return false;
  if (fourcc == "VP80") return (f[0] & 1) == 0;
  int profile = ((f[0] >> 5) & 1) | (((f[0] >> 4) & 1) << 1);
  int bit = profile == 3 ? 5 : 4;  // show_existing_frame, counted from the top
  // For profile 0, a first byte of 0x82 is a keyframe and 0x86 is not; 0x88 shows an existing
  // frame again, so it has no frame type to test.
  if ((f[0] >> (7 - bit)) & 1) return false;
  return ((f[0] >> (6 - bit)) & 1) == 0;
}

}  // namespace

IvfStream read_ivf(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<uint8_t> b{std::istreambuf_iterator<char>(in),
                         std::istreambuf_iterator<char>()};
  if (b.size() < 32 || std::string(b.begin(), b.begin() + 4) != "DKIF") {
    throw std::runtime_error("not an IVF file: " + path);
  }
  IvfStream s;
  s.fourcc.assign(b.begin() + 8, b.begin() + 12);
  s.width = int(le(b, 12, 2));
  s.height = int(le(b, 14, 2));
  uint64_t rate = le(b, 16, 4), scale = le(b, 20, 4);
  if (rate == 0 || scale == 0)
    throw std::runtime_error("IVF without time base");
  // The frames start where the header says it ends, not at a fixed 32.
  size_t at = le(b, 6, 2);  // header length
  while (at < b.size()) {
    size_t size = le(b, at, 4);
    uint64_t pts = le(b, at + 4, 8);
    at += 12;
    if (at + size > b.size())
      throw std::runtime_error("IVF frame past the end");
    Frame f;
    f.data.assign(b.begin() + long(at), b.begin() + long(at + size));
    // Multiplying before dividing keeps the precision: pts 3 at rate 30 and scale 1 is 100000000
    // ns. A remainder is dropped, so pts 1 is 33333333 ns.
    f.time_ns = int64_t(pts * scale * 1000000000ull / rate);
    f.keyframe = is_keyframe(s.fourcc, f.data);
    s.frames.push_back(std::move(f));
    at += size;
  }
  return s;
}

}  // namespace corpus
