// The peer of lumo_bench_play inside one process: the same libvpx and the
// same mkvparser, driven by the shortest loop that decodes every frame of the
// first video track. With the allocation counter preloaded it shows what
// libvpx and libwebm allocate by themselves per frame after the first second.
//
//   lumo_bench_bare FILE [--copy]   prints "frames N"
//
// --copy also copies each picture into tight planes, as the player does.
#include <mkvparser/mkvparser.h>
#include <mkvparser/mkvreader.h>
#include <vpx/vp8dx.h>
#include <vpx/vpx_decoder.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "alloc_counter.h"

namespace {

// Reused from picture to picture, so the vectors stop allocating once they have reached the
// picture size.
struct Planes {
  std::vector<unsigned char> y, u, v;
};

// Goes row by row because the decoder's stride can be wider than the picture; out ends up with
// exactly w * h bytes.
void copy_plane(const vpx_image_t* img, int plane, unsigned w, unsigned h,
                std::vector<unsigned char>& out) {
  out.resize(static_cast<size_t>(w) * h);
  for (unsigned r = 0; r < h; ++r) {
    std::memcpy(
        out.data() + static_cast<size_t>(r) * w,
        img->planes[plane] + static_cast<ptrdiff_t>(r) * img->stride[plane], w);
  }
}

void copy_picture(const vpx_image_t* img, Planes& p) {
  // Chroma has half the size, rounded up: a width of 5 gives 3.
  const unsigned cw = (img->d_w + 1) / 2, ch = (img->d_h + 1) / 2;
  copy_plane(img, 0, img->d_w, img->d_h, p.y);
  copy_plane(img, 1, cw, ch, p.u);
  copy_plane(img, 2, cw, ch, p.v);
}

// The track belongs to the segment and must not be used after it. Null when there is no track list
// or no video track.
const mkvparser::Track* first_video_track(const mkvparser::Segment& segment) {
  const mkvparser::Tracks* tracks = segment.GetTracks();
  for (unsigned long i = 0; tracks && i < tracks->GetTracksCount(); ++i) {
    const mkvparser::Track* t = tracks->GetTrackByIndex(i);
    if (t && t->GetType() == mkvparser::Track::kVideo) return t;
  }
  return nullptr;
}

struct Decoder {
  vpx_codec_ctx_t codec{};
  // Set after a successful init, so the destructor leaves an uninitialised codec alone on run's
  // early returns.
  bool ready = false;
  ~Decoder() {
    if (ready) vpx_codec_destroy(&codec);
  }
};

int run(const char* path, bool copy) {
  lumo_bench::AllocWindow window;
  mkvparser::MkvReader reader;
  if (reader.Open(path) != 0) return 1;
  long long pos = 0;
  mkvparser::EBMLHeader header;
  if (header.Parse(&reader, pos) < 0) return 1;
  mkvparser::Segment* raw = nullptr;
  if (mkvparser::Segment::CreateInstance(&reader, pos, raw) != 0) return 1;
  // Takes over the raw pointer from CreateInstance. Declared after reader, it is destroyed first,
  // while the reader it uses still exists.
  std::unique_ptr<mkvparser::Segment> segment(raw);
  if (segment->Load() < 0) return 1;
  const mkvparser::Track* track = first_video_track(*segment);
  if (!track) return 1;
  // Any other codec id is decoded as VP8.
  const bool vp9 = std::strcmp(track->GetCodecId(), "V_VP9") == 0;
  Decoder dec;
  if (vpx_codec_dec_init(&dec.codec,
                         vp9 ? vpx_codec_vp9_dx() : vpx_codec_vp8_dx(), nullptr,
                         0) != VPX_CODEC_OK) {
    return 1;
  }
  dec.ready = true;
  std::vector<unsigned char> packet;
  Planes planes;
  // first_counted stays -1 until the window opens, then holds the number of frames decoded before
  // it.
  long frames = 0, first_counted = -1;
  for (const mkvparser::Cluster* c = segment->GetFirst(); c && !c->EOS();
       c = segment->GetNext(c)) {
    const mkvparser::BlockEntry* entry = nullptr;
    if (c->GetFirst(entry) < 0) break;
    for (; entry && !entry->EOS(); c->GetNext(entry, entry)) {
      const mkvparser::Block* block = entry->GetBlock();
      if (block->GetTrackNumber() != track->GetNumber()) continue;
      // Block times are in nanoseconds. The window opens once, ahead of decoding the first block
      // at or past one second, which keeps start-up allocations out.
      if (first_counted < 0 && block->GetTime(c) >= 1000000000LL) {
        first_counted = frames;
        window.begin();
      }
      for (int i = 0; i < block->GetFrameCount(); ++i) {
        const mkvparser::Block::Frame& f = block->GetFrame(i);
        // One buffer serves all packets, so it allocates only when a packet exceeds its capacity.
        packet.resize(static_cast<size_t>(f.len));
        if (f.Read(&reader, packet.data()) < 0) return 1;
        if (vpx_codec_decode(&dec.codec, packet.data(),
                             static_cast<unsigned>(packet.size()), nullptr,
                             0) != VPX_CODEC_OK) {
          return 1;
        }
        // Must start as null for each packet; the loop then drains however many pictures that
        // packet gave, possibly none.
        vpx_codec_iter_t iter = nullptr;
        while (const vpx_image_t* img =
                   vpx_codec_get_frame(&dec.codec, &iter)) {
          if (copy) copy_picture(img, planes);
          ++frames;
        }
      }
    }
  }
  // Closed before printing, so that output buffers are not counted.
  window.end();
  std::printf("frames %ld\n", frames);
  if (window.present()) {
    // Only frames inside the window divide the totals: 300 decoded with 30 before it gives 270. A
    // clip that ends before the window opens passes 0.
    window.report(stdout, first_counted < 0 ? 0 : frames - first_counted);
  }
  return frames > 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3 || (argc == 3 && std::strcmp(argv[2], "--copy"))) {
    std::fprintf(stderr, "usage: %s FILE.webm [--copy]\n", argv[0]);
    return 2;
  }
  return run(argv[1], argc == 3);
}
