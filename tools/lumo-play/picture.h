// One picture as the three textures received it.
#ifndef LUMO_PLAY_PICTURE_H
#define LUMO_PLAY_PICTURE_H

#include <cstdint>
#include <vector>

namespace lumo_play {

struct Picture {
  int frame = -1;    // lumo_renderer_get_uploaded_frame
  double clock = 0;  // lumo_player_get_time when it arrived
  int width = 0;     // of plane 0; planes 1 and 2 are (w + 1) / 2 wide
  int height = 0;
  double frame_rate = 0;
  std::vector<uint8_t> planes[3];  // tight Y, U, V
};

inline int chroma_size(int luma) { return (luma + 1) / 2; }

// Receives every new picture; false ends playback with an output error.
class PictureSink {
 public:
  virtual ~PictureSink() = default;
  virtual bool take(const Picture& picture) = 0;
  virtual bool finish() { return true; }
};

}  // namespace lumo_play

#endif
