// The conversion of one 1080p picture of each sample format into tight 8-bit
// I420 planes, against the plain copy of a decoded I420 picture of the same
// size: the cost the convert setting adds per picture.
//
//   lumo_bench_convert FILE.ivf... [Google Benchmark flags]
//
// Each IVF holds VP9 pictures; its first picture is decoded once and then
// converted (or, for I420, copied) over and over.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "corpus/ivf.h"
#include "player/player.h"
#include "video/convert.h"
#include "vpx/vp8dx.h"
#include "vpx/vpx_decoder.h"

namespace {

// Times picture conversion against a plain copy. Each IVF argument has its first VP9 picture
// decoded once, and main registers one benchmark per picture: I420 goes through copy_picture,
// other formats through convert_picture. The image pointer leads into buffers owned by the codec
// context beside it, so a context must stay undestroyed, and decode nothing more, until the
// benchmarks have run.
struct Decoded {
  std::string name;
  vpx_codec_ctx_t codec{};
  const vpx_image_t* image = nullptr;
};

// Builds an ffmpeg-style name from the chroma shifts: x shift 1, y shift 0 and 10-bit high-depth
// samples give "yuv422p10". Without the high-depth flag the depth is left off.
std::string format_name(const vpx_image_t& image) {
  const bool deep = image.fmt & VPX_IMG_FMT_HIGHBITDEPTH;
  const char* chroma = image.x_chroma_shift && image.y_chroma_shift ? "420"
                       : image.x_chroma_shift                       ? "422"
                       : image.y_chroma_shift                       ? "440"
                                                                    : "444";
  return std::string("yuv") + chroma + "p" +
         (deep ? std::to_string(image.bit_depth) : std::string());
}

// Fills d on success. The compressed stream dies with this call, but the picture lives on in the
// decoder's own buffers.
bool decode_first(const std::string& path, Decoded& d) {
  const corpus::IvfStream stream = corpus::read_ivf(path);
  if (stream.frames.empty()) return false;
  if (vpx_codec_dec_init(&d.codec, vpx_codec_vp9_dx(), nullptr, 0) !=
      VPX_CODEC_OK)
    return false;
  const auto& data = stream.frames.front().data;
  if (vpx_codec_decode(&d.codec, data.data(),
                       static_cast<unsigned int>(data.size()), nullptr,
                       0) != VPX_CODEC_OK)
    return false;
  vpx_codec_iter_t iter = nullptr;
  d.image = vpx_codec_get_frame(&d.codec, &iter);
  if (!d.image) return false;
  d.name = format_name(*d.image) + "_" + std::to_string(d.image->d_w) + "x" +
           std::to_string(d.image->d_h);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Held by pointer so that each codec context keeps its address while the vector grows.
  std::vector<std::unique_ptr<Decoded>> pictures;
  for (int i = 1; i < argc; ++i) {
    auto d = std::make_unique<Decoded>();
    if (!decode_first(argv[i], *d)) {
      std::fprintf(stderr, "lumo_bench_convert: cannot decode %s\n", argv[i]);
      return 1;
    }
    pictures.push_back(std::move(d));
  }
  if (pictures.empty()) {
    std::fprintf(stderr, "usage: lumo_bench_convert FILE.ivf...\n");
    return 2;
  }
  for (const auto& d : pictures) {
    const vpx_image_t* image = d->image;
    // An exact match: 10-bit 4:2:0 carries the high-depth flag too, so it is converted.
    const bool i420 = image->fmt == VPX_IMG_FMT_I420;
    benchmark::RegisterBenchmark(
        ((i420 ? "copy/" : "convert/") + d->name).c_str(),
        [image, i420](benchmark::State& state) {
          // Both outlive the single iteration, so constructing them is not timed.
          lumo::Picture picture;
          std::vector<uint16_t> scratch;
          for (auto _ : state) {
            const bool ok =
                i420 ? lumo::copy_picture(picture, image)
                     : lumo::convert_picture(picture, *image, scratch);
            if (!ok) state.SkipWithError("the picture was refused");
            benchmark::DoNotOptimize(picture.plane_y.data());
          }
        })
        ->Unit(benchmark::kMicrosecond)
        ->ComputeStatistics("min",
                            [](const std::vector<double>& v) {
                              return *std::min_element(v.begin(), v.end());
                            })
        ->ComputeStatistics("max", [](const std::vector<double>& v) {
          return *std::max_element(v.begin(), v.end());
        });
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Comes after the runs, because the registered lambdas read images inside these contexts.
  for (auto& d : pictures) vpx_codec_destroy(&d->codec);
  return 0;
}
