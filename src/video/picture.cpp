// Storing a decoded picture in the tight planes, and reading either form.
#include "video/picture.h"

#include <cstring>
#include <limits>
#include <utility>

#include "core/buffer.h"

namespace lumo {

// The form is settled per plane by its owner: a held buffer means data and stride count, otherwise
// the matching vector does. A pooled picture without alpha_frame therefore reads plane 3 from
// plane_a, and an empty vector gives size 0. Readers must check size, as width and height are
// filled in even when the plane has no bytes.
PlaneRef picture_plane(const Picture& p, int index) {
  PlaneRef out;
  if (index < 0 || index > 3) return out;
  const bool luma = index == 0 || index == 3;
  out.width = luma ? p.width : chroma_size(p.width);
  out.height = luma ? p.height : chroma_size(p.height);
  const FrameRef& owner = index == 3 ? p.alpha_frame : p.frame;
  if (owner) {
    out.data = p.data[index];
    out.stride = p.stride[index];
    // Counts bytes as if the rows were tight, so padding is left out: 5x3 luma with stride 32
    // gives 15, not 96.
    if (out.data && out.width > 0 && out.height > 0)
      out.size = size_t(out.width) * size_t(out.height);
    return out;
  }
  const std::vector<uint8_t>* tight[4] = {&p.plane_y, &p.plane_u, &p.plane_v,
                                          &p.plane_a};
  out.data = tight[index]->data();
  out.stride = out.width;
  out.size = tight[index]->size();
  return out;
}

bool has_planes(const Picture& p) {
  return p.frame ? true : !p.plane_y.empty();
}

// Resets both forms, so the caller need not know which is in use. The pointer has to go with the
// hold, since it points into the buffer that alpha_frame kept.
void drop_alpha_plane(Picture& p) {
  p.plane_a.clear();
  p.alpha_frame.reset();
  p.data[3] = nullptr;
  p.stride[3] = 0;
}

void clear_picture(Picture& picture) {
  picture.frame_time = -1.0;
  picture.frame_number = -1;
  picture.plane_y.clear();
  picture.plane_u.clear();
  picture.plane_v.clear();
  picture.frame.reset();
  for (int i = 0; i < 3; ++i) {
    picture.data[i] = nullptr;
    picture.stride[i] = 0;
  }
  drop_alpha_plane(picture);
}

bool copy_picture(Picture& p, const vpx_image_t* image) {
  if (!image || image->fmt != VPX_IMG_FMT_I420) return false;
  const uint64_t w = image->d_w;
  const uint64_t h = image->d_h;
  if (w == 0 || h == 0) return false;
  // With both sides within int, w * h stays below 2^62, so the 64-bit products below cannot wrap.
  if (w > static_cast<uint64_t>(std::numeric_limits<int>::max()) ||
      h > static_cast<uint64_t>(std::numeric_limits<int>::max())) {
    return false;
  }
  const uint64_t cw = (w + 1) / 2;
  const uint64_t ch = (h + 1) / 2;
  // Room for all three first: a picture that cannot be stored leaves the
  // previous one whole, never a Y plane without its U and V.
  if (!reserve_buffer(p.plane_y, w * h) ||
      !reserve_buffer(p.plane_u, cw * ch) ||
      !reserve_buffer(p.plane_v, cw * ch)) {
    return false;
  }
  p.plane_y.resize(w * h);
  p.plane_u.resize(cw * ch);
  p.plane_v.resize(cw * ch);
  // Rows are copied one by one because the image's stride may exceed its width. The row number is
  // made signed so that a negative stride steps backwards instead of wrapping.
  for (uint64_t r = 0; r < h; ++r) {
    const uint8_t* row =
        image->planes[0] + static_cast<ptrdiff_t>(r) * image->stride[0];
    std::memcpy(p.plane_y.data() + r * w, row, w);
  }
  for (uint64_t r = 0; r < ch; ++r) {
    const ptrdiff_t rr = static_cast<ptrdiff_t>(r);
    std::memcpy(p.plane_u.data() + r * cw,
                image->planes[1] + rr * image->stride[1], cw);
    std::memcpy(p.plane_v.data() + r * cw,
                image->planes[2] + rr * image->stride[2], cw);
  }
  p.width = static_cast<int>(w);
  p.height = static_cast<int>(h);
  return true;
}

namespace {

// One tight plane into `to` at `offset`, as a pooled plane.
void place(const std::vector<uint8_t>& from, FrameBuffer& to, size_t offset,
           int width, Picture& p, int index, SealedPlanes& sealed) {
  std::memcpy(to.data + offset, from.data(), from.size());
  p.data[index] = to.data + offset;
  p.stride[index] = width;
  const int i = sealed.count++;
  sealed.offset[i] = offset;
  sealed.stride[i] = width;
  sealed.width[i] = width;
  // The row count follows from the plane's bytes: 6 chroma bytes of width 3 make 2 rows. The test
  // for width keeps the division from a zero divisor.
  sealed.height[i] = width > 0 ? int(from.size() / size_t(width)) : 0;
}

}  // namespace

bool move_into_pool(Picture& p, FramePool& pool) {
  // Nothing to copy: the picture already lies in a frame buffer or has no planes. Fresh vectors
  // are assigned because clear() would keep the storage.
  if (p.frame || p.plane_y.empty()) {
    p.plane_y = std::vector<uint8_t>();
    p.plane_u = std::vector<uint8_t>();
    p.plane_v = std::vector<uint8_t>();
    p.plane_a = std::vector<uint8_t>();
    return true;
  }
  // Y, U and V share one buffer end to end. A 5x3 picture has y = 15 and c = 3 * 2 = 6, so it
  // takes 27 bytes with U at 15 and V at 21.
  const size_t y = p.plane_y.size(), c = p.plane_u.size();
  FrameRef colour = FrameRef::adopt(take_frame_buffer(pool, y + 2 * c));
  FrameRef alpha;
  if (!p.plane_a.empty())
    alpha = FrameRef::adopt(take_frame_buffer(pool, p.plane_a.size()));
  // Both buffers must be in hand before place() changes the picture's pointers. On failure, a
  // buffer that was obtained is let go by its FrameRef.
  if (!colour || (!p.plane_a.empty() && !alpha)) return false;
  const int cw = chroma_size(p.width);
  SealedPlanes sealed;
  place(p.plane_y, *colour.get(), 0, p.width, p, 0, sealed);
  place(p.plane_u, *colour.get(), y, cw, p, 1, sealed);
  place(p.plane_v, *colour.get(), y + c, cw, p, 2, sealed);
  seal_frame(*colour.get(), sealed);
  if (alpha) {
    SealedPlanes a;
    place(p.plane_a, *alpha.get(), 0, p.width, p, 3, a);
    seal_frame(*alpha.get(), a);
  }
  // The data pointers set by place() stay valid, since moving a FrameRef passes on the hold and
  // leaves the bytes where they are. The vectors are released only now, after their last use as
  // the source.
  p.frame = std::move(colour);
  p.alpha_frame = std::move(alpha);
  p.plane_y = std::vector<uint8_t>();
  p.plane_u = std::vector<uint8_t>();
  p.plane_v = std::vector<uint8_t>();
  p.plane_a = std::vector<uint8_t>();
  return true;
}

}  // namespace lumo
