// --contact-sheet: a PNG grid of thumbnails, evenly spread over the run.
#ifndef LUMO_PLAY_CONTACT_SHEET_H
#define LUMO_PLAY_CONTACT_SHEET_H

#include <cstdint>
#include <string>
#include <vector>

#include "picture.h"

namespace lumo_play {

struct Rgb {
  uint8_t r, g, b;
};

// BT.601, limited range.
Rgb yuv_to_rgb(int y, int u, int v);

struct Thumbnail {
  int frame = 0;
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // width * height * 3
};

// A box-filtered colour thumbnail at most max_width wide.
Thumbnail make_thumbnail(const Picture& picture, int max_width);

class ContactSheet : public PictureSink {
 public:
  explicit ContactSheet(const std::string& path);
  bool take(const Picture& picture) override;
  bool finish() override;

  static constexpr int kMaxThumbnails = 30;
  static constexpr int kColumns = 6;
  static constexpr int kThumbnailWidth = 192;

 private:
  std::string path_;
  std::vector<Thumbnail> kept_;
  long seen_ = 0;
  long stride_ = 1;
};

// Writes an 8-bit RGB PNG; false when the file cannot be written.
bool write_png(const std::string& path, int width, int height,
               const std::vector<uint8_t>& rgb);

}  // namespace lumo_play

#endif
