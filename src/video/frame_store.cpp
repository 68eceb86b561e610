#include "video/frame_store.h"

#include <cstring>
#include <limits>
#include <utility>

#include "video/convert.h"

namespace lumo {
namespace {

// Planes on their way into the picture: a hold on the buffer they lie in,
// and whether they must still be written (a copy) or lie there already (the
// decoder's own frame).
struct Staged {
  FrameRef frame;
  const uint8_t* data[3] = {};
  int stride[3] = {};
  SealedPlanes sealed;
  bool write = false;
};

bool int_size(unsigned v) {
  return v > 0 && v <= static_cast<unsigned>(std::numeric_limits<int>::max());
}

void add_plane(Staged& s, const FrameBuffer& b, int i, const uint8_t* data,
               int stride, int width, int height) {
  s.data[i] = data;
  s.stride[i] = stride;
  const int n = s.sealed.count++;
  s.sealed.offset[n] = static_cast<size_t>(data - b.data);
  s.sealed.stride[n] = stride;
  s.sealed.width[n] = width;
  s.sealed.height[n] = height;
}

// The decoder's own frame, when it is a buffer of the pool and every plane
// lies inside it.
bool held_in_place(const vpx_image_t& image, int planes, const FramePool* pool,
                   Staged& s) {
  FrameBuffer* b = image_frame(image, pool);
  if (!b) return false;
  const int w = static_cast<int>(image.d_w), h = static_cast<int>(image.d_h);
  for (int i = 0; i < planes; ++i) {
    const int pw = i == 0 ? w : chroma_size(w);
    const int ph = i == 0 ? h : chroma_size(h);
    const uint8_t* at = image.planes[i];
    if (image.stride[i] < pw || at < b->data) return false;
    const size_t end = static_cast<size_t>(at - b->data) +
                       size_t(image.stride[i]) * size_t(ph - 1) + size_t(pw);
    if (end > b->size) return false;
  }
  s.frame = FrameRef::share(b);
  for (int i = 0; i < planes; ++i) {
    add_plane(s, *b, i, image.planes[i], image.stride[i],
              i == 0 ? w : chroma_size(w), i == 0 ? h : chroma_size(h));
  }
  return true;
}

// Room for a copy of `bytes`: the picture's own buffer where nobody else
// holds it, else a free one of the pool.
bool room(const FrameRef& own, FramePool& pool, size_t bytes, Staged& s) {
  if (own && sole_holder(*own.get()) && own.get()->size >= bytes) {
    s.frame = own;
  } else {
    s.frame = FrameRef::adopt(take_frame_buffer(pool, bytes));
  }
  s.write = true;
  return static_cast<bool>(s.frame);
}

// Tight Y, U and V in one buffer.
void lay_out_tight(Staged& s, int w, int h) {
  const FrameBuffer& b = *s.frame.get();
  const size_t y = size_t(w) * size_t(h);
  const size_t c = size_t(chroma_size(w)) * size_t(chroma_size(h));
  add_plane(s, b, 0, b.data, w, w, h);
  add_plane(s, b, 1, b.data + y, chroma_size(w), chroma_size(w),
            chroma_size(h));
  add_plane(s, b, 2, b.data + y + c, chroma_size(w), chroma_size(w),
            chroma_size(h));
}

void copy_rows(const uint8_t* from, int from_stride, uint8_t* to, int to_stride,
               int width, int height) {
  for (int r = 0; r < height; ++r) {
    std::memcpy(to + ptrdiff_t(r) * to_stride,
                from + ptrdiff_t(r) * from_stride, size_t(width));
  }
}

// Where the colour planes come from, and room for them.
bool stage_colour(const Picture& pic, const vpx_image_t& image,
                  const FrameSource& from, std::vector<uint16_t>& scratch,
                  Staged& s) {
  const bool i420 = image.fmt == VPX_IMG_FMT_I420;
  if (!int_size(image.d_w) || !int_size(image.d_h)) return false;
  if (!i420 && !(from.convert && prepare_conversion(image, scratch)))
    return false;
  if (i420 && from.colour_pooled && held_in_place(image, 3, from.pool, s))
    return true;
  const int w = static_cast<int>(image.d_w), h = static_cast<int>(image.d_h);
  const size_t bytes = size_t(w) * size_t(h) +
                       2 * size_t(chroma_size(w)) * size_t(chroma_size(h));
  if (!room(pic.frame, *from.pool, bytes, s)) return false;
  lay_out_tight(s, w, h);
  return true;
}

void write_colour(Staged& s, const vpx_image_t& image,
                  std::vector<uint16_t>& scratch) {
  FrameBuffer& b = *s.frame.get();
  unseal_frame(b);
  uint8_t* const out[3] = {b.data + s.sealed.offset[0],
                           b.data + s.sealed.offset[1],
                           b.data + s.sealed.offset[2]};
  if (image.fmt != VPX_IMG_FMT_I420) {
    convert_into(image, out, scratch);
    return;
  }
  for (int i = 0; i < 3; ++i) {
    copy_rows(image.planes[i], image.stride[i], out[i], s.sealed.stride[i],
              s.sealed.width[i], s.sealed.height[i]);
  }
}

// The alpha stream's luma is the alpha plane; one of another size or layout
// than the colour picture makes it opaque.
bool stage_alpha(const Picture& pic, const vpx_image_t* alpha, int w, int h,
                 const FrameSource& from, Staged& s) {
  const bool usable = alpha && alpha->fmt == VPX_IMG_FMT_I420 &&
                      alpha->d_w == unsigned(w) && alpha->d_h == unsigned(h);
  if (usable && from.alpha_pooled && held_in_place(*alpha, 1, from.pool, s))
    return true;
  if (!room(pic.alpha_frame, *from.pool, size_t(w) * size_t(h), s))
    return false;
  add_plane(s, *s.frame.get(), 0, s.frame.get()->data, w, w, h);
  return true;
}

void write_alpha(Staged& s, const vpx_image_t* alpha, int w, int h) {
  FrameBuffer& b = *s.frame.get();
  unseal_frame(b);
  const bool usable = alpha && alpha->fmt == VPX_IMG_FMT_I420 &&
                      alpha->d_w == unsigned(w) && alpha->d_h == unsigned(h);
  if (!usable) {
    std::memset(b.data, 255, size_t(w) * size_t(h));
    return;
  }
  copy_rows(alpha->planes[0], alpha->stride[0], b.data, w, w, h);
}

}  // namespace

bool store_in_pool(Picture& pic, const vpx_image_t& image, bool with_alpha,
                   const vpx_image_t* alpha, const FrameSource& from,
                   std::vector<uint16_t>& scratch) {
  if (!from.pool) return false;
  // Every buffer is in hand before anything is written: a picture that
  // cannot be stored leaves the one before whole.
  Staged colour;
  if (!stage_colour(pic, image, from, scratch, colour)) return false;
  const int w = static_cast<int>(image.d_w), h = static_cast<int>(image.d_h);
  Staged a;
  if (with_alpha && !stage_alpha(pic, alpha, w, h, from, a)) return false;
  if (colour.write) write_colour(colour, image, scratch);
  if (a.write) write_alpha(a, alpha, w, h);
  seal_frame(*colour.frame.get(), colour.sealed);
  if (a.frame) seal_frame(*a.frame.get(), a.sealed);
  pic.plane_y.clear();
  pic.plane_u.clear();
  pic.plane_v.clear();
  pic.plane_a.clear();
  pic.frame = std::move(colour.frame);
  for (int i = 0; i < 3; ++i) {
    pic.data[i] = colour.data[i];
    pic.stride[i] = colour.stride[i];
  }
  pic.alpha_frame = std::move(a.frame);
  pic.data[3] = with_alpha ? a.data[0] : nullptr;
  pic.stride[3] = with_alpha ? a.stride[0] : 0;
  pic.width = w;
  pic.height = h;
  return true;
}

}  // namespace lumo
