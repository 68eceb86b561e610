// Writes the WebM files of the corpus that no real muxer produces, from the
// compressed frames of IVF files:
//   corpus_writer VARIANT OUT.webm IN.ivf [SECOND.ivf]
// SECOND follows IN for "join"; for the alpha variants it is the alpha
// stream, one frame per frame of IN, carried as block additions.
//   corpus_writer audio-lace|audio-truncated OUT.webm IN.ivf IN.opus (Ogg)
//   corpus_writer break-vorbis OUT.webm IN.webm
// Every variant but the broken ones is a valid file that ffmpeg can decode
// too, so its oracle comes from ffmpeg like that of any other corpus file.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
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
  bool alpha = false;             // AlphaMode 1, block groups with additions
  int alpha_missing_at = -1;      // this frame's group has no addition
  int alpha_cut_at = -1;          // this frame's alpha frame cut to 8 bytes
  int alpha_absurd_at = -1;       // this frame's addition claims 2^40 bytes
  bool alpha_other_id = false;    // a BlockAddID 2 addition before each alpha
  bool bad_cues = false;  // Cues naming no cluster, another track, non-keys
  bool all_key_flags = false;      // every block flagged as a keyframe
  bool split_superframes = false;  // each VP9 frame in a block of its own
};

// An Opus track for the picture: its header, its packets and their times.
struct OpusTrack {
  Bytes head;
  std::vector<Bytes> packets;
  std::vector<int64_t> times_ms;
  int pre_skip = 0;
};
constexpr int kOpusPerBlock = 3;
constexpr uint64_t kOpusTrackNumber = 2;

Bytes read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

// The packets of the one logical stream of an Ogg file.
std::vector<Bytes> ogg_packets(const Bytes& file) {
  std::vector<Bytes> packets;
  Bytes current;
  size_t at = 0;
  while (at + 27 <= file.size()) {
    if (std::memcmp(&file[at], "OggS", 4) != 0)
      throw std::runtime_error("not an Ogg page");
    const size_t segments = file[at + 26];
    size_t data = at + 27 + segments;
    for (size_t i = 0; i < segments; ++i) {
      const size_t len = file[at + 27 + i];
      if (data + len > file.size()) throw std::runtime_error("short page");
      current.insert(current.end(), &file[data], &file[data] + len);
      data += len;
      if (len < 255) packets.push_back(std::move(current)), current.clear();
    }
    at = data;
  }
  return packets;
}

// Samples at 48 kHz in one Opus packet, from its TOC byte.
int opus_packet_samples(const Bytes& p) {
  if (p.empty()) return 0;
  const int config = p[0] >> 3;
  static const int kSilk[] = {480, 960, 1920, 2880};
  static const int kCelt[] = {120, 240, 480, 960};
  const int per_frame = config < 12   ? kSilk[config % 4]
                        : config < 16 ? (config % 2 ? 960 : 480)
                                      : kCelt[config % 4];
  const int code = p[0] & 3;
  const int frames = code == 0  ? 1
                     : code < 3 ? 2
                                : (p.size() > 1 ? p[1] & 0x3F : 0);
  return per_frame * frames;
}

OpusTrack read_opus(const std::string& path) {
  std::vector<Bytes> packets = ogg_packets(read_bytes(path));
  if (packets.size() < 3 || packets[0].size() < 19 ||
      std::memcmp(packets[0].data(), "OpusHead", 8) != 0)
    throw std::runtime_error("not an Ogg Opus stream: " + path);
  OpusTrack t;
  t.head = packets[0];
  t.pre_skip = t.head[10] | (t.head[11] << 8);
  int64_t samples = 0;
  for (size_t i = 2; i < packets.size(); ++i) {
    t.times_ms.push_back(samples / 48);
    samples += opus_packet_samples(packets[i]);
    t.packets.push_back(std::move(packets[i]));
  }
  return t;
}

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
  for (auto* name : {"alpha", "alpha-missing", "alpha-cut", "alpha-absurd",
                     "alpha-other-id", "alpha-wrong-size"})
    v[name].alpha = true;
  v["alpha-missing"].alpha_missing_at = 14;
  v["alpha-cut"].alpha_cut_at = 14;
  v["alpha-absurd"].alpha_absurd_at = 14;
  v["alpha-other-id"].alpha_other_id = true;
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
  if (o.alpha) put_uint(video, kAlphaMode, 1);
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

Bytes opus_track(const OpusTrack& t) {
  Bytes audio, entry;
  put_float(audio, kSamplingFrequency, 48000.0);
  put_uint(audio, kChannels, t.head[9]);
  put_uint(entry, kTrackNumber, kOpusTrackNumber);
  put_uint(entry, kTrackUid, kOpusTrackNumber);
  put_uint(entry, kTrackType, 2);
  put_string(entry, kCodecId, "A_OPUS");
  put_element(entry, kCodecPrivate, t.head);
  put_uint(entry, kCodecDelay, uint64_t(t.pre_skip) * 1000000000 / 48000);
  put_uint(entry, kSeekPreRoll, 80000000);
  put_element(entry, kAudio, audio);
  Bytes out;
  put_element(out, kTrackEntry, entry);
  return out;
}

// The Opus blocks whose time falls into [begin_ms, end_ms), three packets
// each, Xiph-laced. Answers the size of the last frame written, 0 for none.
size_t put_opus_blocks(Bytes& cluster, const OpusTrack& t, int64_t base_ms,
                       int64_t begin_ms, int64_t end_ms) {
  size_t last = 0;
  for (size_t i = 0; i < t.packets.size(); i += kOpusPerBlock) {
    if (t.times_ms[i] < begin_ms || t.times_ms[i] >= end_ms) continue;
    std::vector<Bytes> frames;
    for (size_t k = i; k < std::min(t.packets.size(), i + kOpusPerBlock); ++k)
      frames.push_back(t.packets[k]);
    const Lacing lacing = frames.size() > 1 ? Lacing::kXiph : Lacing::kNone;
    put_element(cluster, kSimpleBlock,
                simple_block(kOpusTrackNumber, int16_t(t.times_ms[i] - base_ms),
                             true, lacing, frames));
    last = frames.back().size();
  }
  return last;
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

std::vector<Bytes> lace_group(const std::vector<Frame>& frames, size_t first,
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

// One BlockMore: an id and its data. An absurd one claims 2^40 bytes and
// holds a few.
Bytes block_more(uint64_t id, const Bytes& data, bool absurd) {
  Bytes more;
  put_uint(more, kBlockAddId, id);
  if (absurd) {
    put_id(more, kBlockAdditional);
    put_size(more, uint64_t(1) << 40);
    more.insert(more.end(), data.begin(), data.end());
  } else {
    put_element(more, kBlockAdditional, data);
  }
  Bytes out;
  put_element(out, kBlockMore, more);
  return out;
}

// A frame in a BlockGroup with its alpha frame as addition 1.
Bytes alpha_group(uint64_t track, int16_t rel, const Frame& frame,
                  const Frame& alpha, int index, const Options& o) {
  Bytes group, additions;
  put_element(group, kBlock,
              simple_block(track, rel, false, Lacing::kNone, {frame.data}));
  if (!frame.keyframe) put_int(group, kReferenceBlock, -40);
  if (o.alpha_other_id) {
    Bytes more = block_more(2, Bytes(23, uint8_t(0x5A)), false);
    additions.insert(additions.end(), more.begin(), more.end());
  }
  Bytes data = alpha.data;
  if (index == o.alpha_cut_at) data.resize(8);
  Bytes more = block_more(1, data, index == o.alpha_absurd_at);
  additions.insert(additions.end(), more.begin(), more.end());
  if (index != o.alpha_missing_at)
    put_element(group, kBlockAdditions, additions);
  Bytes out;
  put_element(out, kBlockGroup, group);
  return out;
}

struct ClusterStart {
  size_t offset;    // in the clusters' bytes
  int64_t time_ms;  // the cluster's time
};

Bytes clusters(const std::vector<Frame>& frames,
               const std::vector<Frame>& alpha, const Options& o,
               uint64_t video_number, size_t& last_frame_offset,
               std::vector<ClusterStart>& starts, const OpusTrack* opus) {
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
      if (o.alpha) {
        Bytes g =
            alpha_group(video_number, rel, frames[i], alpha[i], int(i), o);
        body.insert(body.end(), g.begin(), g.end());
        continue;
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
    if (opus) {
      const bool last = c + kFramesPerCluster >= frames.size();
      const int64_t end_ms =
          last ? INT64_MAX : frames[c + kFramesPerCluster].time_ns / 1000000;
      const size_t last_size = put_opus_blocks(
          body, *opus, base_ms, c == 0 ? INT64_MIN : base_ms, end_ms);
      if (last_size) last_frame_offset = body.size() - last_size;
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

Bytes build(const IvfStream& s, const std::vector<Frame>& frames,
            const std::vector<Frame>& alpha, const Options& o,
            size_t& truncate_at, const OpusTrack* opus = nullptr) {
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
  if (opus) {
    Bytes a = opus_track(*opus);
    tracks.insert(tracks.end(), a.begin(), a.end());
  }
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
    Bytes c =
        clusters(frames, alpha, o, video_number, last_frame, starts, opus);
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

void write_bytes(const std::string& path, const Bytes& out) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(out.data()),
             std::streamsize(out.size()));
  if (!file.good()) throw std::runtime_error("cannot write " + path);
}

// The Vorbis setup header (the third) loses its signature: the track is
// there, but no decoder can be made from it.
int break_vorbis(const std::string& out_path, const std::string& in_path) {
  Bytes file = read_bytes(in_path);
  static const char kSetup[] = "\x05vorbis";
  auto at = std::search(file.begin(), file.end(), kSetup, kSetup + 7);
  if (at == file.end()) throw std::runtime_error("no Vorbis setup header");
  at[1] = 'X';
  write_bytes(out_path, file);
  return 0;
}

// audio-lace: the picture and laced Opus blocks after it in each cluster;
// audio-truncated: the same with unknown sizes, cut 5 bytes into the last
// (Opus) frame.
int audio_lace(const std::string& out_path, const std::string& ivf,
               const std::string& ogg, bool truncate) {
  IvfStream s = read_ivf(ivf);
  OpusTrack opus = read_opus(ogg);
  Options o;
  o.truncate = truncate;
  o.unknown_sizes = truncate;
  size_t truncate_at = 0;
  Bytes out = build(s, s.frames, {}, o, truncate_at, &opus);
  if (truncate_at) out.resize(truncate_at);
  write_bytes(out_path, out);
  return 0;
}

// A VP9 superframe ends in an index of its frames' sizes. Split, each frame
// takes the superframe's time: the hidden ones show nothing by themselves.
std::vector<Frame> split_superframes(const std::vector<Frame>& in) {
  std::vector<Frame> out;
  for (const Frame& f : in) {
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
      Frame part;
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
  if (argc == 4 && std::string(argv[1]) == "break-vorbis")
    return break_vorbis(argv[2], argv[3]);
  if (argc == 5 && std::string(argv[1]) == "audio-lace")
    return audio_lace(argv[2], argv[3], argv[4], false);
  if (argc == 5 && std::string(argv[1]) == "audio-truncated")
    return audio_lace(argv[2], argv[3], argv[4], true);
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
  std::vector<Frame> frames = s.frames;
  std::vector<Frame> alpha;
  if (it->second.alpha) {
    if (argc < 5) throw std::runtime_error("an alpha variant needs SECOND.ivf");
    alpha = read_ivf(argv[4]).frames;
    if (alpha.size() < frames.size())
      throw std::runtime_error("fewer alpha frames than frames");
  } else if (argc > 4) {
    IvfStream second = read_ivf(argv[4]);
    int64_t step =
        frames.size() > 1 ? frames[1].time_ns - frames[0].time_ns : 40000000;
    int64_t shift =
        frames.back().time_ns + step - second.frames.front().time_ns;
    for (Frame f : second.frames) {
      f.time_ns += shift;
      frames.push_back(std::move(f));
    }
  }
  if (frames.empty()) throw std::runtime_error("no frames");
  for (Frame& f : frames) f.time_ns += it->second.shift_ns;
  if (it->second.split_superframes) frames = split_superframes(frames);
  size_t truncate_at = 0;
  Bytes out = build(s, frames, alpha, it->second, truncate_at);
  if (truncate_at) out.resize(truncate_at);
  write_bytes(argv[2], out);
  return 0;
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
