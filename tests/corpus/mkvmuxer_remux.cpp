// Remuxes an IVF stream into WebM with libwebm's own muxer (mkvmuxer), which
// lays files out its own way: seek head, cues, short clusters, frame rate.
//   mkvmuxer_remux IN.ivf OUT.webm
#include <cstdio>
#include <stdexcept>

#include "corpus/ivf.h"
#include "mkvmuxer/mkvmuxer.h"
#include "mkvmuxer/mkvwriter.h"

namespace {

// Copies the frames unchanged, in file order, into one video track. A step that fails throws,
// which main turns into exit code 1.
int run(const char* in, const char* out) {
  const corpus::IvfStream s = corpus::read_ivf(in);
  // The frame rate below is taken from the gap between the first two frames.
  if (s.frames.size() < 2) throw std::runtime_error("too few frames");
  // Declared before the segment, which keeps a pointer to it, so that the writer is destroyed
  // last.
  mkvmuxer::MkvWriter writer;
  if (!writer.Open(out)) throw std::runtime_error("cannot write output");
  mkvmuxer::Segment segment;
  if (!segment.Init(&writer)) throw std::runtime_error("muxer init failed");
  // File mode lets the muxer seek back in the output to fill in sizes it learns later.
  segment.set_mode(mkvmuxer::Segment::kFile);
  segment.OutputCues(true);
  segment.set_max_cluster_duration(400000000);  // several clusters per second
  segment.GetSegmentInfo()->set_writing_app("lumo2 mkvmuxer_remux");
  const uint64_t track = segment.AddVideoTrack(s.width, s.height, 0);
  auto* video =
      static_cast<mkvmuxer::VideoTrack*>(segment.GetTrackByNumber(track));
  if (!video) throw std::runtime_error("no video track");
  // Any fourcc other than VP90 is labelled VP8.
  video->set_codec_id(s.fourcc == "VP90" ? mkvmuxer::Tracks::kVp9CodecId
                                         : mkvmuxer::Tracks::kVp8CodecId);
  const int64_t step = s.frames[1].time_ns - s.frames[0].time_ns;
  video->set_frame_rate(1e9 / double(step));
  segment.CuesTrack(track);
  for (const corpus::Frame& f : s.frames) {
    if (!segment.AddFrame(f.data.data(), f.data.size(), track,
                          uint64_t(f.time_ns), f.keyframe)) {
      throw std::runtime_error("AddFrame failed");
    }
  }
  // Finalize still writes the pending frames and the cues through the writer, so the file may be
  // closed only afterwards.
  if (!segment.Finalize()) throw std::runtime_error("Finalize failed");
  writer.Close();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: mkvmuxer_remux IN.ivf OUT.webm\n");
    return 2;
  }
  try {
    return run(argv[1], argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "mkvmuxer_remux: %s\n", e.what());
    return 1;
  }
}
