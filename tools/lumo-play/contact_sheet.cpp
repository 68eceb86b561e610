/*
 * Shrinks pictures to RGB thumbnails while a run is going and lays them out as one PNG when it
 * ends. take() passes a picture to make_thumbnail, which averages blocks of the planes and
 * converts each mean with yuv_to_rgb. finish() picks at most 30 of the thumbnails, paints them
 * with their frame numbers on a Canvas and gives the pixels to write_png. No file is touched
 * before finish(), so it has to follow the last take().
 */
#include "contact_sheet.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace lumo_play {
namespace {

// Rounds and clamps before the cast, so 254.6 gives 255 and -3.2 gives 0; casting a double outside
// the byte range directly would be undefined.
uint8_t clamp_byte(double v) {
  return static_cast<uint8_t>(std::clamp(std::lround(v), 0L, 255L));
}

// 3 x 5 digits, one row per byte, bit 2 on the left.
constexpr uint8_t kDigits[10][5] = {
    {7, 5, 5, 5, 7}, {2, 6, 2, 2, 7}, {7, 1, 7, 4, 7}, {7, 1, 7, 1, 7},
    {5, 5, 7, 1, 1}, {7, 4, 7, 1, 7}, {7, 4, 7, 5, 7}, {7, 1, 1, 1, 1},
    {7, 5, 7, 5, 7}, {7, 5, 7, 1, 7}};

struct Canvas {
  int width, height;
  std::vector<uint8_t> rgb;
  // Pixels outside the canvas are dropped, so a label that runs over the edge is cut there instead
  // of writing outside rgb.
  void set(int x, int y, Rgb c) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
  }
  void fill(int x, int y, int w, int h, Rgb c) {
    for (int j = 0; j < h; ++j)
      for (int i = 0; i < w; ++i) set(x + i, y + j, c);
  }
};

// The frame number on a dark plate in the thumbnail's lower-left corner.
void draw_label(Canvas& canvas, int x, int y, int number) {
  // A digit takes 4 cells of 2 pixels, 3 for the glyph and 1 for the space after it, plus one cell
  // of left margin: "120" gives a plate 3 * 8 + 2 = 26 wide and 14 high.
  const int scale = 2;
  std::string text = std::to_string(number);
  int w = int(text.size()) * 4 * scale + scale;
  int h = 5 * scale + 2 * scale;
  canvas.fill(x, y - h, w, h, {0, 0, 0});
  for (size_t k = 0; k < text.size(); ++k) {
    // The index holds for digits only, so number must not be negative; run_session hands out only
    // frames of 0 or more.
    const uint8_t* glyph = kDigits[text[k] - '0'];
    for (int row = 0; row < 5; ++row) {
      for (int col = 0; col < 3; ++col) {
        // 4 >> col walks from the left bit to the right: a row of 6, binary 110, paints columns 0
        // and 1.
        if (!(glyph[row] & (4 >> col))) continue;
        canvas.fill(x + scale + int(k) * 4 * scale + col * scale,
                    y - h + scale + row * scale, scale, scale, {255, 255, 255});
      }
    }
  }
}

}  // namespace

Rgb yuv_to_rgb(int y, int u, int v) {
  // Luma 16 maps to 0 and 235 to 254.9, rounded to 255. Chroma of 128 is neutral: both differences
  // are 0 and the result is grey.
  double c = 1.164 * (y - 16);
  return {clamp_byte(c + 1.596 * (v - 128)),
          clamp_byte(c - 0.813 * (v - 128) - 0.391 * (u - 128)),
          clamp_byte(c + 2.018 * (u - 128))};
}

Thumbnail make_thumbnail(const Picture& picture, int max_width) {
  Thumbnail t;
  t.frame = picture.frame;
  const int w = picture.width, h = picture.height;
  const int cw = chroma_size(w);
  // A picture is never enlarged, and the height follows the aspect ratio: 1920 x 1080 at 192 wide
  // becomes 192 x 108. The lower bound of 1 keeps a very flat picture from losing its only row.
  t.width = std::max(1, std::min(max_width, w));
  t.height = std::max(1, int(std::lround(double(h) * t.width / w)));
  t.rgb.resize(size_t(t.width) * t.height * 3);
  const auto& py = picture.planes[0];
  const auto& pu = picture.planes[1];
  const auto& pv = picture.planes[2];
  for (int ty = 0; ty < t.height; ++ty) {
    // Source rows y0 to y1 - 1 feed this output row: from 1080 rows to 108, row 1 covers 10 to 19.
    // The 64-bit product cannot overflow, and y1 is at least y0 + 1, so no box is empty and n is
    // never 0 below.
    int y0 = int(int64_t(ty) * h / t.height);
    int y1 = std::max(y0 + 1, int(int64_t(ty + 1) * h / t.height));
    for (int tx = 0; tx < t.width; ++tx) {
      int x0 = int(int64_t(tx) * w / t.width);
      int x1 = std::max(x0 + 1, int(int64_t(tx + 1) * w / t.width));
      long sy = 0, su = 0, sv = 0, n = 0;
      for (int yy = y0; yy < y1; ++yy) {
        for (int xx = x0; xx < x1; ++xx) {
          // One chroma sample serves a 2 x 2 block of luma: pixel (5, 3) reads chroma (2, 1). Rows
          // are cw apart, rounded up for odd widths, so 5 luma columns have 3 chroma columns.
          size_t c = size_t(yy / 2) * cw + size_t(xx / 2);
          sy += py[size_t(yy) * w + xx];
          su += pu[c];
          sv += pv[c];
          ++n;
        }
      }
      // Adding n / 2 rounds the mean to nearest: a sum of 7 over 4 pixels gives 2, where plain
      // division gives 1.
      Rgb rgb = yuv_to_rgb(int((sy + n / 2) / n), int((su + n / 2) / n),
                           int((sv + n / 2) / n));
      uint8_t* p = &t.rgb[(size_t(ty) * t.width + tx) * 3];
      p[0] = rgb.r;
      p[1] = rgb.g;
      p[2] = rgb.b;
    }
  }
  return t;
}

ContactSheet::ContactSheet(const std::string& path) : path_(path) {}

// Keeps every stride-th picture; when twice the wanted number are kept,
// every other one is dropped and the stride doubles, so the kept pictures
// stay evenly spread over however long the run turns out to be.
bool ContactSheet::take(const Picture& picture) {
  long index = seen_++;
  if (index % stride_ != 0) return true;
  kept_.push_back(make_thumbnail(picture, kThumbnailWidth));
  // The first time, pictures 0 to 59 shrink to 0, 2, ... 58 and the stride becomes 2, so the next
  // one kept is 60 and the spacing holds. This also bounds memory to fewer than 60 thumbnails
  // between calls.
  if (kept_.size() >= size_t(2 * kMaxThumbnails)) {
    std::vector<Thumbnail> half;
    for (size_t i = 0; i < kept_.size(); i += 2) {
      half.push_back(std::move(kept_[i]));
    }
    kept_ = std::move(half);
    stride_ *= 2;
  }
  return true;
}

bool ContactSheet::finish() {
  std::vector<const Thumbnail*> chosen;
  size_t n = std::min(kept_.size(), size_t(kMaxThumbnails));
  for (size_t i = 0; i < n; ++i) {
    // Spreads the choice over all kept thumbnails: with 45 kept and 30 wanted the indices run 0,
    // 1, 3, 4, 6. The pointers lead into kept_, which must not change while they are in use.
    chosen.push_back(&kept_[n == kept_.size() ? i : i * kept_.size() / n]);
  }
  const int gap = 4;
  // Starting at 1 gives a valid 9 x 9 image even when no picture was taken, since PNG does not
  // allow a size of 0.
  int cell_w = 1, cell_h = 1;
  for (const Thumbnail* t : chosen) {
    cell_w = std::max(cell_w, t->width);
    cell_h = std::max(cell_h, t->height);
  }
  int columns = std::max(1, std::min(kColumns, int(chosen.size())));
  // Rounds up so that a part-filled last row counts: 13 thumbnails in 6 columns need 3 rows.
  int rows = std::max(1, (int(chosen.size()) + columns - 1) / columns);
  Canvas canvas{
      gap + columns * (cell_w + gap), gap + rows * (cell_h + gap), {}};
  canvas.rgb.assign(size_t(canvas.width) * canvas.height * 3, 40);
  for (size_t i = 0; i < chosen.size(); ++i) {
    const Thumbnail& t = *chosen[i];
    int x = gap + int(i % columns) * (cell_w + gap);
    int y = gap + int(i / columns) * (cell_h + gap);
    for (int j = 0; j < t.height; ++j) {
      for (int k = 0; k < t.width; ++k) {
        const uint8_t* p = &t.rgb[(size_t(j) * t.width + k) * 3];
        canvas.set(x + k, y + j, {p[0], p[1], p[2]});
      }
    }
    draw_label(canvas, x, y + t.height, t.frame);
  }
  return write_png(path_, canvas.width, canvas.height, canvas.rgb);
}

bool write_png(const std::string& path, int width, int height,
               const std::vector<uint8_t>& rgb) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  png_structp png =
      png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png != nullptr && info != nullptr;
  // libpng reports an error by jumping back to this setjmp, which then returns nonzero and leads
  // to the else branch.
  if (ok && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(width), png_uint_32(height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < height; ++y) {
      png_write_row(png, &rgb[size_t(y) * width * 3]);
    }
    png_write_end(png, nullptr);
  } else {
    ok = false;
  }
  png_destroy_write_struct(&png, &info);
  // fclose comes first so that the file is closed after a failure too. Its result counts because
  // buffered data may only fail to reach the disk here.
  return std::fclose(file) == 0 && ok;
}

}  // namespace lumo_play
