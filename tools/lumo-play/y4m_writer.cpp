/*
 * Writes pictures to a file or stdout as a YUV4MPEG2 stream. The first picture taken fixes the
 * size and frame rate in the header; each picture of that size adds a FRAME marker and its planes.
 * Check ok() before take(), which uses the stream untested.
 */
#include "y4m_writer.h"

#include <cmath>

namespace lumo_play {
namespace {

// The frame rate as a ratio Y4M can carry: whole rates exactly, others to
// a thousandth.
void frame_rate_ratio(double fps, long& num, long& den) {
  // Written as a negation so that NaN also falls back to 30, along with zero and negatives.
  if (!(fps > 0)) fps = 30;
  if (std::fabs(fps - std::round(fps)) < 1e-6) {
    num = std::lround(fps);
    den = 1;
  } else {
    // 23.976 becomes 23976:1000.
    num = std::lround(fps * 1000);
    den = 1000;
  }
}

}  // namespace

Y4mWriter::Y4mWriter(const std::string& path) : path_(path) {
  out_ = path == "-" ? stdout : std::fopen(path.c_str(), "wb");
}

Y4mWriter::~Y4mWriter() {
  if (out_ != nullptr && out_ != stdout) std::fclose(out_);
}

bool Y4mWriter::take(const Picture& picture) {
  if (!header_written_) {
    long num = 0, den = 1;
    frame_rate_ratio(picture.frame_rate, num, den);
    width_ = picture.width;
    height_ = picture.height;
    std::fprintf(out_,
                 "YUV4MPEG2 W%d H%d F%ld:%ld Ip A1:1 C420jpeg "
                 "XCOLORRANGE=LIMITED\n",
                 width_, height_, num, den);
    header_written_ = true;
  }
  // A stream has one picture size; pictures of another size are left out.
  if (picture.width != width_ || picture.height != height_) {
    if (!warned_) {
      std::fprintf(stderr,
                   "lumo-play: picture size changed to %dx%d; --y4m keeps "
                   "only %dx%d pictures\n",
                   picture.width, picture.height, width_, height_);
      warned_ = true;
    }
    // A skipped picture does not count as a write failure.
    return true;
  }
  std::fputs("FRAME\n", out_);
  for (const auto& plane : picture.planes) {
    std::fwrite(plane.data(), 1, plane.size(), out_);
  }
  return std::ferror(out_) == 0;
}

bool Y4mWriter::finish() {
  if (out_ == nullptr) return false;
  bool ok = std::fflush(out_) == 0 && std::ferror(out_) == 0;
  if (out_ != stdout) {
    // fclose comes first so it runs even after a failed flush; clearing out_ then keeps the
    // destructor from closing again.
    ok = std::fclose(out_) == 0 && ok;
    out_ = nullptr;
  }
  return ok;
}

}  // namespace lumo_play
