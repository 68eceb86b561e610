#include "video/convert.h"

#include <algorithm>
#include <limits>

#include "core/buffer.h"
#include "libyuv/planar_functions.h"
#include "libyuv/scale.h"
#include "video/picture.h"

namespace lumo {
namespace {

// libyuv's plane scaling for either sample size. Only its exact halvings and
// plain vertical filters are used: those allocate nothing (its other paths
// allocate row buffers without checking the result).
void scale(const uint8_t* src, int src_stride, int sw, int sh, uint8_t* dst,
           int dst_stride, int dw, int dh) {
  libyuv::ScalePlane(src, src_stride, sw, sh, dst, dst_stride, dw, dh,
                     libyuv::kFilterBox);
}
void scale(const uint16_t* src, int src_stride, int sw, int sh, uint16_t* dst,
           int dst_stride, int dw, int dh) {
  libyuv::ScalePlane_16(src, src_stride, sw, sh, dst, dst_stride, dw, dh,
                        libyuv::kFilterBox);
}
void copy(const uint8_t* src, int src_stride, uint8_t* dst, int dst_stride,
          int w, int h) {
  libyuv::CopyPlane(src, src_stride, dst, dst_stride, w, h);
}
void copy(const uint16_t* src, int src_stride, uint16_t* dst, int dst_stride,
          int w, int h) {
  libyuv::CopyPlane_16(src, src_stride, dst, dst_stride, w, h);
}

// Rows 2r and 2r + 1 averaged into row r, for eh / 2 rows. libyuv samples a
// one-sample-wide plane without filtering, so such a column is done here.
template <typename T>
void halve_rows(const T* src, int stride, int w, int eh, T* dst, int dw) {
  if (w > 1) {
    scale(src, stride, w, eh, dst, dw, w, eh / 2);
    return;
  }
  for (int r = 0; r < eh / 2; ++r) {
    const unsigned a = src[2 * r * stride], b = src[(2 * r + 1) * stride];
    dst[r * dw] = static_cast<T>((a + b + 1) / 2);
  }
}

// One chroma plane of sw x sh samples averaged down to dw x dh, halving the
// width when wide and the height when tall. An odd last column or row has no
// partner and is averaged with itself: the edge sample is replicated.
template <typename T>
void halve(const T* src, int stride, int sw, int sh, bool wide, bool tall,
           T* dst, int dw, int dh) {
  const int ew = wide ? sw & ~1 : sw;  // the part that halves exactly
  const int eh = tall ? sh & ~1 : sh;
  if (!wide && !tall) {
    copy(src, stride, dst, dw, dw, dh);
  } else if (!wide) {
    if (eh > 0) halve_rows(src, stride, sw, eh, dst, dw);
    if (eh < sh)
      copy(src + eh * stride, stride, dst + (dh - 1) * dw, dw, dw, 1);
  } else {
    // A source stride of 0 reads each row twice: a horizontal halving as an
    // exact 2 x 2 average. Tall planes halve both ways at once.
    if (tall && eh > 0 && ew > 0) {
      scale(src, stride, ew, eh, dst, dw, ew / 2, eh / 2);
    } else if (!tall && ew > 0) {
      for (int r = 0; r < sh; ++r)
        scale(src + r * stride, 0, ew, 2, dst + r * dw, dw, ew / 2, 1);
    }
    if (tall && eh < sh && ew > 0)
      scale(src + eh * stride, 0, ew, 2, dst + (dh - 1) * dw, dw, ew / 2, 1);
    if (ew < sw) {
      // The last column: halved vertically like the rest, or copied.
      if (tall && eh > 0) halve_rows(src + ew, stride, 1, eh, dst + ew / 2, dw);
      if (!tall) copy(src + ew, stride, dst + ew / 2, dw, 1, sh);
      if (tall && eh < sh) dst[(dh - 1) * dw + dw - 1] = src[eh * stride + ew];
    }
  }
}

// Deep samples to 8 bits, rounded to nearest. libyuv's own narrowing
// truncates; this one is written in blocks of 16 so that the compiler turns
// it into vector code.
// In 16-bit arithmetic, which vectorizes twice as wide: a sample of at most
// 12 bits plus the half cannot overflow.
template <int kShift>
uint8_t narrow(uint16_t sample) {
  const uint16_t v =
      static_cast<uint16_t>(sample + (1u << (kShift - 1))) >> kShift;
  return static_cast<uint8_t>(v > 255 ? 255 : v);
}

template <int kShift>
void reduce_rows(const uint16_t* src, int stride, uint8_t* dst, int dst_stride,
                 int w, int h) {
  for (int r = 0; r < h; ++r) {
    const uint16_t* in = src + static_cast<ptrdiff_t>(r) * stride;
    uint8_t* out = dst + static_cast<ptrdiff_t>(r) * dst_stride;
    int x = 0;
    for (; x + 16 <= w; x += 16) {
      for (int k = 0; k < 16; ++k) out[x + k] = narrow<kShift>(in[x + k]);
    }
    for (; x < w; ++x) out[x] = narrow<kShift>(in[x]);
  }
}

void reduce(const uint16_t* src, int stride, int depth, uint8_t* dst,
            int dst_stride, int w, int h) {
  if (depth == 12) {
    reduce_rows<4>(src, stride, dst, dst_stride, w, h);
  } else if (depth == 10) {
    reduce_rows<2>(src, stride, dst, dst_stride, w, h);
  } else {
    libyuv::Convert16To8Plane(src, stride, dst, dst_stride, 1 << 16, w, h);
  }
}

struct Layout {
  bool deep = false;
  int depth = 8;
  bool wide = false;  // chroma as wide as luma
  bool tall = false;  // chroma as tall as luma
};

bool layout_of(const vpx_image_t& image, Layout& out) {
  const unsigned base = image.fmt & ~VPX_IMG_FMT_HIGHBITDEPTH;
  if (base != VPX_IMG_FMT_I420 && base != VPX_IMG_FMT_I422 &&
      base != VPX_IMG_FMT_I440 && base != VPX_IMG_FMT_I444) {
    return false;
  }
  out.deep = (image.fmt & VPX_IMG_FMT_HIGHBITDEPTH) != 0;
  out.depth = out.deep ? static_cast<int>(image.bit_depth) : 8;
  if (out.deep && out.depth != 10 && out.depth != 12 && out.depth != 8)
    return false;
  if (image.x_chroma_shift > 1 || image.y_chroma_shift > 1) return false;
  out.wide = image.x_chroma_shift == 0;
  out.tall = image.y_chroma_shift == 0;
  return true;
}

bool picture_size(const vpx_image_t& image) {
  constexpr unsigned kMax = std::numeric_limits<int>::max() / 2;
  return image.d_w > 0 && image.d_h > 0 && image.d_w <= kMax &&
         image.d_h <= kMax;
}

template <typename T>
const T* plane(const vpx_image_t& image, int i) {
  return reinterpret_cast<const T*>(image.planes[i]);
}

}  // namespace

bool prepare_conversion(const vpx_image_t& image,
                        std::vector<uint16_t>& scratch) {
  Layout l;
  if (!layout_of(image, l) || !picture_size(image)) return false;
  const size_t chroma = static_cast<size_t>((image.d_w + 1) / 2) *
                        static_cast<size_t>((image.d_h + 1) / 2);
  return !l.deep || resize_buffer(scratch, chroma);
}

void convert_into(const vpx_image_t& image, uint8_t* const out[3],
                  std::vector<uint16_t>& scratch) {
  Layout l;
  layout_of(image, l);
  const int w = static_cast<int>(image.d_w);
  const int h = static_cast<int>(image.d_h);
  const int cw = chroma_size(w), ch = chroma_size(h);
  const int sw = (w + image.x_chroma_shift) >> image.x_chroma_shift;
  const int sh = (h + image.y_chroma_shift) >> image.y_chroma_shift;
  for (int i = 0; i < 3; ++i) {
    uint8_t* dst = out[i];
    const int dw = i == 0 ? w : cw, dh = i == 0 ? h : ch;
    const bool wide = i > 0 && l.wide, tall = i > 0 && l.tall;
    if (!l.deep) {
      halve(plane<uint8_t>(image, i), image.stride[i], i == 0 ? w : sw,
            i == 0 ? h : sh, wide, tall, dst, dw, dh);
      continue;
    }
    const int stride = image.stride[i] / 2;
    if (!wide && !tall) {
      reduce(plane<uint16_t>(image, i), stride, l.depth, dst, dw, dw, dh);
      continue;
    }
    halve(plane<uint16_t>(image, i), stride, sw, sh, wide, tall, scratch.data(),
          dw, dh);
    reduce(scratch.data(), dw, l.depth, dst, dw, dw, dh);
  }
}

bool convert_picture(Picture& p, const vpx_image_t& image,
                     std::vector<uint16_t>& scratch) {
  if (!prepare_conversion(image, scratch)) return false;
  const int w = static_cast<int>(image.d_w);
  const int h = static_cast<int>(image.d_h);
  const int cw = chroma_size(w), ch = chroma_size(h);
  const size_t luma = static_cast<size_t>(w) * static_cast<size_t>(h);
  const size_t chroma = static_cast<size_t>(cw) * static_cast<size_t>(ch);
  if (!reserve_buffer(p.plane_y, luma) || !reserve_buffer(p.plane_u, chroma) ||
      !reserve_buffer(p.plane_v, chroma)) {
    return false;
  }
  p.plane_y.resize(luma);
  p.plane_u.resize(chroma);
  p.plane_v.resize(chroma);
  uint8_t* const out[3] = {p.plane_y.data(), p.plane_u.data(),
                           p.plane_v.data()};
  convert_into(image, out, scratch);
  p.width = w;
  p.height = h;
  return true;
}

}  // namespace lumo
