// --md5: one line per picture, comparable with ffmpeg's framemd5.
#ifndef LUMO_PLAY_MD5_LINES_H
#define LUMO_PLAY_MD5_LINES_H

#include <cstdio>

#include "picture.h"

namespace lumo_play {

class Md5Lines : public PictureSink {
 public:
  explicit Md5Lines(FILE* out);
  bool take(const Picture& picture) override;
  bool finish() override;

 private:
  FILE* out_;
};

}  // namespace lumo_play

#endif
