// What a compressed VP8 or VP9 frame says of itself in its first bytes, read
// without decoding it.
#ifndef LUMO_VIDEO_FRAME_HEADER_H
#define LUMO_VIDEO_FRAME_HEADER_H

#include <cstddef>
#include <cstdint>

namespace lumo {

enum class VideoCodec { kVp8, kVp9 };

struct FrameHeader {
  // Decoding can start here with a fresh decoder.
  bool keyframe = false;
  // Pictures libvpx hands out for the frame: 0 or 1.
  int pictures = 0;
};

// A frame of `length` bytes, of which `get` gives `size` bytes from `offset`
// on (false when it cannot).
struct FrameBytes {
  long length = 0;
  bool (*get)(void* context, long offset, long size, uint8_t* out) = nullptr;
  void* context = nullptr;
};

// False when the header is not one libvpx could decode.
bool read_frame_header(VideoCodec codec, const FrameBytes& bytes,
                       FrameHeader& out);

// The same for a frame already in memory.
bool parse_frame_header(VideoCodec codec, const uint8_t* data, size_t size,
                        FrameHeader& out);

}  // namespace lumo

#endif
