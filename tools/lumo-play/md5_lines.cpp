/*
 * Prints a header on construction, then a line of digests per picture, to a stream it borrows and
 * does not close.
 */
#include "md5_lines.h"

#include "host/md5.h"

namespace lumo_play {

Md5Lines::Md5Lines(FILE* out) : out_(out) {
  std::fprintf(out_,
               "#format: frame, clock, size, md5(Y||U||V), md5(Y), md5(U), "
               "md5(V)\n");
}

bool Md5Lines::take(const Picture& picture) {
  lumo_host::Md5 all;
  size_t size = 0;
  std::string plane_md5[3];
  for (int i = 0; i < 3; ++i) {
    const std::vector<uint8_t>& plane = picture.planes[i];
    // Feeding the planes in turn gives the digest of Y, U and V laid end to end without a joined
    // copy; a 4 x 4 picture has size 16 + 4 + 4 = 24.
    all.update(plane.data(), plane.size());
    size += plane.size();
    plane_md5[i] = lumo_host::md5_hex(plane.data(), plane.size());
  }
  std::fprintf(out_, "%6d, %10.6f, %8zu, %s, %s, %s, %s\n", picture.frame,
               picture.clock, size, all.hex().c_str(), plane_md5[0].c_str(),
               plane_md5[1].c_str(), plane_md5[2].c_str());
  // The stream's error flag stays set, so an earlier failed write is reported too.
  return std::ferror(out_) == 0;
}

bool Md5Lines::finish() { return std::fflush(out_) == 0; }

}  // namespace lumo_play
