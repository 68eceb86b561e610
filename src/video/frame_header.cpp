// VP8's frame tag and VP9's uncompressed header and superframe index, as far
// as they tell whether a frame is a keyframe and whether it shows a picture.
#include "video/frame_header.h"

#include <algorithm>
#include <cstring>

namespace lumo {
namespace {

bool get(const FrameBytes& bytes, long offset, long size, uint8_t* out) {
  if (offset < 0 || size < 0 || size > bytes.length - offset) return false;
  return bytes.get(bytes.context, offset, size, out);
}

// VP8: a 3-byte frame tag; a keyframe follows it with a start code and its
// size.
bool vp8_header(const FrameBytes& bytes, FrameHeader& out) {
  uint8_t b[10] = {};
  const long n = std::min<long>(bytes.length, sizeof(b));
  if (n < 3 || !get(bytes, 0, n, b)) return false;
  out.pictures = (b[0] >> 4) & 1;
  if (b[0] & 1) return true;  // an inter frame
  if (n < 10 || b[3] != 0x9d || b[4] != 0x01 || b[5] != 0x2a) return false;
  const int width = (b[6] | (b[7] << 8)) & 0x3fff;
  const int height = (b[8] | (b[9] << 8)) & 0x3fff;
  out.keyframe = width > 0 && height > 0;
  return out.keyframe;
}

struct BitReader {
  const uint8_t* data;
  size_t size;
  size_t bit = 0;
  bool ok = true;
  unsigned read(int count) {
    unsigned value = 0;
    for (int i = 0; i < count; ++i) {
      if (bit >= size * 8) {
        ok = false;
        return 0;
      }
      value = (value << 1) | ((data[bit / 8] >> (7 - bit % 8)) & 1);
      ++bit;
    }
    return value;
  }
};

struct Vp9Frame {
  bool keyframe = false;
  bool shows = false;
};

// The start of one frame's uncompressed header.
bool vp9_frame(const uint8_t* data, size_t size, Vp9Frame& out) {
  BitReader r{data, size};
  if (r.read(2) != 2) return false;  // frame marker
  const unsigned profile = r.read(1) | (r.read(1) << 1);
  if (profile == 3 && r.read(1) != 0) return false;
  if (r.read(1)) {  // show_existing_frame
    out.shows = r.ok;
    return r.ok;
  }
  const bool key = r.read(1) == 0;
  out.shows = r.read(1) == 1;
  r.read(1);                                     // error_resilient_mode
  out.keyframe = key && r.read(24) == 0x498342;  // sync code
  return r.ok && (out.keyframe || !key);
}

bool vp9_frame_at(const FrameBytes& bytes, long offset, long size,
                  Vp9Frame& out) {
  uint8_t b[8] = {};
  const long n = std::min<long>(size, sizeof(b));
  return n > 0 && get(bytes, offset, n, b) && vp9_frame(b, size_t(n), out);
}

// A superframe ends in an index of its frames' sizes, framed by a marker
// byte; libvpx decodes each frame and hands out at most one picture, the
// last frame's.
bool vp9_header(const FrameBytes& bytes, FrameHeader& out) {
  const long length = bytes.length;
  if (length <= 0) return false;
  uint8_t marker = 0;
  if (!get(bytes, length - 1, 1, &marker)) return false;
  long first_size = length;
  long last_offset = 0;
  long last_size = length;
  if ((marker & 0xe0) == 0xc0) {
    const int frames = (marker & 7) + 1;
    const int mag = ((marker >> 3) & 3) + 1;
    const long index_size = 2 + long(mag) * frames;
    uint8_t index[2 + 4 * 8] = {};
    if (length < index_size ||
        !get(bytes, length - index_size, index_size, index) ||
        index[0] != marker) {
      return false;  // libvpx refuses a broken index
    }
    long offset = 0;
    for (int i = 0; i < frames; ++i) {
      long frame_size = 0;
      for (int j = 0; j < mag; ++j)
        frame_size |= long(index[1 + i * mag + j]) << (8 * j);
      if (frame_size > length - index_size - offset) return false;
      if (i == 0) first_size = frame_size;
      last_offset = offset;
      last_size = frame_size;
      offset += frame_size;
    }
  }
  Vp9Frame first, last;
  if (!vp9_frame_at(bytes, 0, first_size, first) ||
      !vp9_frame_at(bytes, last_offset, last_size, last)) {
    return false;
  }
  out.keyframe = first.keyframe;
  out.pictures = last.shows ? 1 : 0;
  return true;
}

bool memory_bytes(void* context, long offset, long size, uint8_t* out) {
  std::memcpy(out, static_cast<const uint8_t*>(context) + offset, size_t(size));
  return true;
}

}  // namespace

bool read_frame_header(VideoCodec codec, const FrameBytes& bytes,
                       FrameHeader& out) {
  out = FrameHeader{};
  const bool ok = codec == VideoCodec::kVp8 ? vp8_header(bytes, out)
                                            : vp9_header(bytes, out);
  if (!ok) out = FrameHeader{};
  return ok;
}

bool parse_frame_header(VideoCodec codec, const uint8_t* data, size_t size,
                        FrameHeader& out) {
  const FrameBytes bytes{static_cast<long>(size), memory_bytes,
                         const_cast<uint8_t*>(data)};
  return read_frame_header(codec, bytes, out);
}

}  // namespace lumo
