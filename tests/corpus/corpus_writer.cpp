// Writes the WebM files of the corpus that no real muxer produces, from the
// compressed frames of IVF files:
//   corpus_writer VARIANT OUT.webm IN.ivf [SECOND.ivf]
// Every variant but the broken ones is a valid file that ffmpeg can decode
// too, so its oracle comes from ffmpeg like that of any other corpus file.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>

#include "corpus/ebml.h"
#include "corpus/ivf.h"

namespace corpus {
namespace {

constexpr int kFramesPerCluster = 12;  // a multiple of every lace count used

struct Options {
  Lacing lacing = Lacing::kNone;
  int lace_count = 1;
  bool duration = true;
  bool default_duration = true;
  bool frame_rate = false;  // a FrameRate element in the video track
  bool clusters = true;
  int empty_frame_at = -1;        // an empty SimpleBlock before this frame
  int corrupt_at = -1;            // this frame cut to a few bytes
  bool other_track = false;       // an audio track first, with blocks between
  bool truncate = false;          // cut the file inside the last frame
  bool unknown_sizes = false;     // segment and clusters of unknown size
  std::string codec_id;           // empty: from the IVF fourcc
  int width = -1;                 // -1: from the IVF header
  bool later_good_track = false;  // a second, usable video track
  int64_t shift_ns = 0;           // added to every frame time
  bool bad_cues = false;  // Cues naming no cluster, another track, non-keys
  bool all_key_flags = false;      // every block flagged as a keyframe
  bool split_superframes = false;  // each VP9 frame in a block of its own
};

std::map<std::string, Options> variants() {
  std::map<std::string, Options> v;
  v["lace-xiph"].lacing = Lacing::kXiph;
  v["lace-ebml"].lacing = Lacing::kEbml;
  v["lace-ebml"].frame_rate = true;
  v["lace-fixed"].lacing = Lacing::kFixed;
  for (auto* name : {"lace-xiph", "lace-ebml", "lace-fixed"})
    v[name].lace_count = 3;
  v["no-duration"].duration = false;
  v["no-duration"].default_duration = false;
  v["no-clusters"].clusters = false;
  v["empty-frame"].empty_frame_at = 14;
  v["corrupt"].corrupt_at = 14;
  v["other-track"].other_track = true;
  v["truncated"].truncate = true;
  v["truncated"].unknown_sizes = true;
  v["live"].unknown_sizes = true;
  v["live"].duration = false;
  v["plain"];
  v["late-start"].shift_ns = 40000000;  // the first frame at 0.04 s
  v["join"];                            // the second stream follows the first
  v["codec-prefix"].codec_id = "V_VP80";
  v["codec-prefix"].later_good_track = true;
  v["zero-width"].width = 0;
  v["bad-cues"].bad_cues = true;
  v["key-flags"].all_key_flags = true;
  v["split-superframes"].split_superframes = true;
  return v;
}

std::string codec_of(const IvfStream& s) {
  if (s.fourcc == "VP80") return "V_VP8";
  if (s.fourcc == "VP90") return "V_VP9";
  throw std::runtime_error("unexpected fourcc " + s.fourcc);
}

Bytes video_track(uint64_t number, const std::string& codec, int w, int h,
                  const Options& o, int64_t frame_ns) {
  Bytes video, entry;
  put_uint(video, kPixelWidth, uint64_t(w));
  put_uint(video, kPixelHeight, uint64_t(h));
  if (o.frame_rate) put_float(video, kFrameRate, 1e9 / double(frame_ns));
  put_uint(entry, kTrackNumber, number);
  put_uint(entry, kTrackUid, number);
  put_uint(entry, kTrackType, 1);
  put_string(entry, kCodecId, codec);
  put_uint(entry, kFlagLacing, o.lacing != Lacing::kNone);
  if (o.default_duration) put_uint(entry, kDefaultDuration, uint64_t(frame_ns));
  put_element(entry, kVideo, video);
  Bytes out;
  put_element(out, kTrackEntry, entry);
  return out;
}

Bytes audio_track(uint64_t number) {
  Bytes audio, entry;
  put_float(audio, kSamplingFrequency, 48000.0);
  put_uint(audio, kChannels, 1);
  put_uint(entry, kTrackNumber, number);
  put_uint(entry, kTrackUid, number);
  put_uint(entry, kTrackType, 2);
  put_string(entry, kCodecId, "A_VORBIS");
  put_element(entry, kAudio, audio);
  Bytes out;
  put_element(out, kTrackEntry, entry);
  return out;
}

// Audio-track blocks carry junk that would upset a video decoder; some are
// laced so that skipping them goes frame by frame.
void put_other_track_block(Bytes& cluster, int16_t rel, int n) {
  std::vector<Bytes> frames;
  for (int i = 0; i <= n % 3; ++i)
    frames.push_back(Bytes(17 + 5 * i, uint8_t(0xA5 + n)));
  Lacing lacing = frames.size() > 1 ? Lacing::kXiph : Lacing::kNone;
  put_element(cluster, kSimpleBlock,
              simple_block(2, rel, true, lacing, frames));
}

std::vector<Bytes> lace_group(const std::vector<IvfFrame>& frames, size_t first,
                              size_t count, Lacing lacing) {
  std::vector<Bytes> group;
  size_t largest = 0;
  for (size_t i = first; i < first + count; ++i) {
    group.push_back(frames[i].data);
    largest = std::max(largest, frames[i].data.size());
  }
  // Both decoders read zeros past the end of a partition, so zero padding
  // keeps the pictures identical while making the frames one size.
  if (lacing == Lacing::kFixed) {
    for (Bytes& f : group) f.resize(largest, 0);
  }
  return group;
}

struct ClusterStart {
  size_t offset;    // in the clusters' bytes
  int64_t time_ms;  // the cluster's time
};

Bytes clusters(const std::vector<IvfFrame>& frames, const Options& o,
               uint64_t video_number, size_t& last_frame_offset,
               std::vector<ClusterStart>& starts) {
  Bytes out;
  for (size_t c = 0; c < frames.size(); c += kFramesPerCluster) {
    int64_t base_ms = frames[c].time_ns / 1000000;
    starts.push_back(ClusterStart{out.size(), base_ms});
    Bytes body;
    put_uint(body, kTimecode, uint64_t(base_ms));
    size_t end = std::min(frames.size(), c + kFramesPerCluster);
    for (size_t i = c; i < end; i += size_t(o.lace_count)) {
      auto rel = int16_t(frames[i].time_ns / 1000000 - base_ms);
      if (o.other_track) put_other_track_block(body, rel, int(i));
      if (int(i) == o.empty_frame_at) {
        put_element(
            body, kSimpleBlock,
            simple_block(video_number, rel, false, Lacing::kNone, {Bytes()}));
      }
      size_t count = std::min(size_t(o.lace_count), end - i);
      std::vector<Bytes> group = lace_group(frames, i, count, o.lacing);
      if (int(i) == o.corrupt_at) group[0].resize(8);
      Lacing lacing = count > 1 ? o.lacing : Lacing::kNone;
      const bool key = frames[i].keyframe || o.all_key_flags;
      put_element(body, kSimpleBlock,
                  simple_block(video_number, rel, key, lacing, group));
      last_frame_offset = body.size() - group.back().size();
    }
    put_id(out, kCluster);
    if (o.unknown_sizes) {
      put_unknown_size(out);
    } else {
      put_size(out, body.size());
    }
    last_frame_offset += out.size();
    out.insert(out.end(), body.begin(), body.end());
  }
  return out;
}

Bytes cue_point(int64_t time_ms, uint64_t track, uint64_t position,
                uint64_t block) {
  Bytes positions, point, out;
  put_uint(positions, kCueTrack, track);
  put_uint(positions, kCueClusterPosition, position);
  put_uint(positions, kCueBlockNumber, block);
  put_uint(point, kCueTime, uint64_t(time_ms));
  put_element(point, kCueTrackPositions, positions);
  put_element(out, kCuePoint, point);
  return out;
}

// Cues that a player must not follow: the first cluster's time pointing at
// the second cluster, a position inside a block, another track, and a block
// that is no keyframe. Positions count from the segment's payload, whose
// Cues come before the clusters at `base`.
Bytes bad_cues(const std::vector<ClusterStart>& starts, uint64_t base) {
  const auto at = [&](size_t i) {
    return starts[std::min(i, starts.size() - 1)];
  };
  Bytes points, out;
  for (const Bytes& p :
       {cue_point(at(0).time_ms, 1, base + at(1).offset, 1),
        cue_point(at(1).time_ms, 1, base + at(1).offset + 3, 1),
        cue_point(at(1).time_ms + 1, 2, base + at(1).offset, 1),
        cue_point(at(2).time_ms, 1, base + at(2).offset, 4)}) {
    points.insert(points.end(), p.begin(), p.end());
  }
  put_element(out, kCues, points);
  return out;
}

Bytes build(const IvfStream& s, const std::vector<IvfFrame>& frames,
            const Options& o, size_t& truncate_at) {
  int64_t frame_ns =
      frames.size() > 1 ? frames[1].time_ns - frames[0].time_ns : 40000000;
  int width = o.width >= 0 ? o.width : s.width;
  std::string codec = o.codec_id.empty() ? codec_of(s) : o.codec_id;
  Bytes info, tracks, segment;
  put_uint(info, kTimecodeScale, 1000000);
  if (o.duration) {
    put_float(info, kDuration, double(frames.back().time_ns + frame_ns) / 1e6);
  }
  put_string(info, kMuxingApp, "lumo2 corpus_writer");
  put_string(info, kWritingApp, "lumo2 corpus_writer");
  uint64_t video_number = 1;
  if (o.other_track) tracks = audio_track(2);
  Bytes t = video_track(1, codec, width, s.height, o, frame_ns);
  tracks.insert(tracks.end(), t.begin(), t.end());
  if (o.later_good_track) {
    Bytes good =
        video_track(3, codec_of(s), s.width, s.height, Options(), frame_ns);
    tracks.insert(tracks.end(), good.begin(), good.end());
    video_number = 3;
  }
  put_element(segment, kInfo, info);
  put_element(segment, kTracks, tracks);
  size_t last_frame = 0;
  if (o.clusters) {
    std::vector<ClusterStart> starts;
    Bytes c = clusters(frames, o, video_number, last_frame, starts);
    if (o.bad_cues) {
      // The Cues' own size moves the clusters: settle it first.
      Bytes cues;
      for (int pass = 0; pass < 3; ++pass)
        cues = bad_cues(starts, segment.size() + cues.size());
      segment.insert(segment.end(), cues.begin(), cues.end());
    }
    size_t before = segment.size();
    segment.insert(segment.end(), c.begin(), c.end());
    last_frame += before;
  }
  Bytes out = ebml_header();
  put_id(out, kSegment);
  if (o.unknown_sizes) {
    put_unknown_size(out);
  } else {
    put_size(out, segment.size());
  }
  truncate_at = o.truncate ? out.size() + last_frame + 5 : 0;
  out.insert(out.end(), segment.begin(), segment.end());
  return out;
}

// A VP9 superframe ends in an index of its frames' sizes. Split, each frame
// takes the superframe's time: the hidden ones show nothing by themselves.
std::vector<IvfFrame> split_superframes(const std::vector<IvfFrame>& in) {
  std::vector<IvfFrame> out;
  for (const IvfFrame& f : in) {
    const Bytes& d = f.data;
    const uint8_t marker = d.empty() ? 0 : d.back();
    const size_t frames = (marker & 7) + 1, mag = ((marker >> 3) & 3) + 1;
    const size_t index = 2 + mag * frames;
    if ((marker & 0xe0) != 0xc0 || d.size() < index ||
        d[d.size() - index] != marker) {
      out.push_back(f);
      continue;
    }
    size_t offset = 0;
    for (size_t i = 0; i < frames; ++i) {
      size_t size = 0;
      for (size_t j = 0; j < mag; ++j)
        size |= size_t(d[d.size() - index + 1 + i * mag + j]) << (8 * j);
      IvfFrame part;
      part.data.assign(d.begin() + long(offset),
                       d.begin() + long(offset + size));
      part.time_ns = f.time_ns;
      part.keyframe = f.keyframe && i == 0;
      out.push_back(std::move(part));
      offset += size;
    }
  }
  return out;
}

int run(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr,
                 "usage: corpus_writer VARIANT OUT.webm IN.ivf [SECOND.ivf]\n");
    return 2;
  }
  auto all = variants();
  auto it = all.find(argv[1]);
  if (it == all.end())
    throw std::runtime_error(std::string("unknown variant ") + argv[1]);
  IvfStream s = read_ivf(argv[3]);
  std::vector<IvfFrame> frames = s.frames;
  if (argc > 4) {
    IvfStream second = read_ivf(argv[4]);
    int64_t step =
        frames.size() > 1 ? frames[1].time_ns - frames[0].time_ns : 40000000;
    int64_t shift =
        frames.back().time_ns + step - second.frames.front().time_ns;
    for (IvfFrame f : second.frames) {
      f.time_ns += shift;
      frames.push_back(std::move(f));
    }
  }
  if (frames.empty()) throw std::runtime_error("no frames");
  for (IvfFrame& f : frames) f.time_ns += it->second.shift_ns;
  if (it->second.split_superframes) frames = split_superframes(frames);
  size_t truncate_at = 0;
  Bytes out = build(s, frames, it->second, truncate_at);
  if (truncate_at) out.resize(truncate_at);
  std::ofstream file(argv[2], std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()),
             std::streamsize(out.size()));
  return file.good() ? 0 : 1;
}

}  // namespace
}  // namespace corpus

int main(int argc, char** argv) {
  try {
    return corpus::run(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "corpus_writer: %s\n", e.what());
    return 1;
  }
}
