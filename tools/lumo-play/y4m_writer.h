// --y4m: the pictures as a YUV4MPEG2 stream.
#ifndef LUMO_PLAY_Y4M_WRITER_H
#define LUMO_PLAY_Y4M_WRITER_H

#include <cstdio>
#include <string>

#include "picture.h"

namespace lumo_play {

class Y4mWriter : public PictureSink {
 public:
  // path "-" writes to stdout.
  explicit Y4mWriter(const std::string& path);
  ~Y4mWriter() override;
  bool ok() const { return out_ != nullptr; }
  bool take(const Picture& picture) override;
  bool finish() override;

 private:
  std::string path_;
  FILE* out_ = nullptr;
  bool header_written_ = false;
  bool warned_ = false;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace lumo_play

#endif
