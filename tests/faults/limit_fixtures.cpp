/*
 * Takes frames from real WebM files and wraps them again in small files whose track headers, rates
 * or keyframe headers hold extreme values. write_all() drives the rest: read_frames() extracts
 * each codec's frames once, the keyframe setters patch the size bits in copies, and webm()
 * serialises track and frames into the bytes that are written. The compressed data after the
 * patched size fields stays as it was.
 */
#include "faults/limit_fixtures.h"

#include <cstring>
#include <memory>
#include <stdexcept>

#include "corpus/ebml.h"
#include "mkvparser/mkvparser.h"
#include "support/memory_reader.h"
#include "support/test_support.h"

namespace limit_fixtures {
namespace {

// The result points into the segment, so it must not outlive it; the segment must be loaded first,
// or there are no tracks to find.
const mkvparser::Track* video_track(const mkvparser::Segment& segment) {
  const mkvparser::Tracks* tracks = segment.GetTracks();
  for (unsigned long i = 0; tracks && i < tracks->GetTracksCount(); ++i) {
    const mkvparser::Track* t = tracks->GetTrackByIndex(i);
    if (t && t->GetType() == mkvparser::Track::kVideo) return t;
  }
  throw std::runtime_error("no video track");
}

// Writes `bits` bits of `value`, most significant first, at bit `offset`.
void put_bits(std::vector<uint8_t>& data, size_t offset, int bits,
              uint32_t value) {
  for (int i = 0; i < bits; ++i) {
    const size_t bit = offset + size_t(i);
    // Bit 0 is the top bit of byte 0, so bit 36 lies in byte 4 under mask 0x08.
    const uint8_t mask = uint8_t(0x80u >> (bit % 8));
    if ((value >> (bits - 1 - i)) & 1u) {
      data.at(bit / 8) |= mask;
    } else {
      data.at(bit / 8) &= uint8_t(~mask);
    }
  }
}

}  // namespace

std::vector<Frame> read_frames(const std::string& path, int count) {
  // Declared before the segment so that it is destroyed after it: the segment reads through this
  // reader.
  lumo_test::MemoryReader reader(lumo_test::read_file(path));
  mkvparser::Segment* raw = nullptr;
  if (mkvparser::Segment::CreateInstance(&reader, 0, raw) < 0 || !raw) {
    throw std::runtime_error("not a WebM file: " + path);
  }
  std::unique_ptr<mkvparser::Segment> segment(raw);
  if (segment->Load() < 0) throw std::runtime_error("cannot load " + path);
  const long long number = video_track(*segment)->GetNumber();
  std::vector<Frame> frames;
  for (const mkvparser::Cluster* c = segment->GetFirst();
       c && !c->EOS() && int(frames.size()) < count; c = segment->GetNext(c)) {
    const mkvparser::BlockEntry* entry = nullptr;
    for (c->GetFirst(entry);
         entry && !entry->EOS() && int(frames.size()) < count;
         c->GetNext(entry, entry)) {
      const mkvparser::Block* block = entry->GetBlock();
      if (block->GetTrackNumber() != number) continue;
      for (int i = 0; i < block->GetFrameCount(); ++i) {
        const mkvparser::Block::Frame& f = block->GetFrame(i);
        Frame frame;
        frame.data.resize(size_t(f.len));
        if (f.Read(&reader, frame.data.data()) < 0) {
          throw std::runtime_error("cannot read a frame of " + path);
        }
        frame.time_ns = block->GetTime(c);
        frame.keyframe = block->IsKey();
        frames.push_back(std::move(frame));
      }
    }
  }
  return frames;
}

// Builds from the inside out, since an EBML element states its size ahead of its content: each
// child must be complete before it goes into its parent.
std::vector<uint8_t> webm(const Track& track,
                          const std::vector<Frame>& frames) {
  using namespace corpus;
  Bytes info, video, entry, tracks, cluster, segment;
  // One tick is 1000000 ns, or 1 ms, so a Duration of 10000 s is written as 1e7 ticks.
  put_uint(info, kTimecodeScale, 1000000);
  if (track.duration_s > 0) put_float(info, kDuration, track.duration_s * 1e3);
  put_string(info, kMuxingApp, "lumo2 limit fixtures");
  put_string(info, kWritingApp, "lumo2 limit fixtures");
  put_uint(video, kPixelWidth, track.width);
  put_uint(video, kPixelHeight, track.height);
  put_uint(entry, kTrackNumber, 1);
  put_uint(entry, kTrackUid, 1);
  put_uint(entry, kTrackType, 1);
  put_string(entry, kCodecId, track.codec);
  put_uint(entry, kFlagLacing, 0);
  if (track.default_duration_ns) {
    put_uint(entry, kDefaultDuration, track.default_duration_ns);
  }
  put_element(entry, kVideo, video);
  put_element(tracks, kTrackEntry, entry);
  // With the cluster at 0, each block's relative time is also its absolute time.
  put_uint(cluster, kTimecode, 0);
  for (const Frame& f : frames) {
    const int64_t ms = f.time_ns / 1000000;
    // A block's time is a signed 16-bit offset from its cluster, so 32767 ms is the last that
    // int16_t(ms) can hold.
    if (ms > 32767) throw std::runtime_error("frames beyond one cluster");
    put_element(
        cluster, kSimpleBlock,
        simple_block(1, int16_t(ms), f.keyframe, Lacing::kNone, {f.data}));
  }
  put_element(segment, kInfo, info);
  put_element(segment, kTracks, tracks);
  put_element(segment, kCluster, cluster);
  Bytes out = ebml_header();
  put_element(out, kSegment, segment);
  return out;
}

// Takes sizes from 0 to 16383; higher bits are cut off, so 16384 would be stored as 0.
void set_vp8_keyframe_size(std::vector<uint8_t>& frame, int width, int height) {
  // Frame tag (3 bytes), start code 9d 01 2a, then two little-endian 16-bit
  // fields: 14 bits of size, 2 bits of scaling.
  if (frame.size() < 10 || (frame[0] & 1) != 0 || frame[3] != 0x9d ||
      frame[4] != 0x01 || frame[5] != 0x2a) {
    throw std::runtime_error("not a VP8 keyframe");
  }
  frame[6] = uint8_t(width & 0xff);
  // 16383 is 0x3fff: byte 6 becomes ff and the low six bits here 3f, while the top two keep the
  // scaling.
  frame[7] = uint8_t((frame[7] & 0xc0) | ((width >> 8) & 0x3f));
  frame[8] = uint8_t(height & 0xff);
  frame[9] = uint8_t((frame[9] & 0xc0) | ((height >> 8) & 0x3f));
}

// Sizes run from 1 to 65536, since one less is stored in 16 bits.
void set_vp9_keyframe_size(std::vector<uint8_t>& frame, int width, int height) {
  // Profile 0 uncompressed header: marker (2), profile (2), show-existing
  // (1), frame type (1), show (1), error resilient (1); sync code 49 83 42;
  // colour space (3) and, unless sRGB, colour range (1); then width - 1 and
  // height - 1 in 16 bits each.
  if (frame.size() < 9 || (frame[0] & 0xfc) != 0x80 || frame[1] != 0x49 ||
      frame[2] != 0x83 || frame[3] != 0x42) {
    throw std::runtime_error("not a VP9 profile 0 keyframe");
  }
  const int colour_space = frame[4] >> 5;
  // Four whole bytes and the colour bits come first. With the range bit, width takes bits 36 to 51
  // and height 52 to 67, ending in byte 8, hence the nine bytes required above.
  const size_t size_at = 32 + 3 + (colour_space != 7 ? 1 : 0);
  put_bits(frame, size_at, 16, uint32_t(width - 1));
  put_bits(frame, size_at + 16, 16, uint32_t(height - 1));
}

std::vector<Fixture> write_all(const std::string& corpus,
                               const std::string& dir) {
  const std::vector<Frame> vp8 = read_frames(corpus + "ff_vp8_160x120.webm", 8);
  const std::vector<Frame> vp9 = read_frames(corpus + "ff_vp9_160x120.webm", 8);
  std::vector<Fixture> out;
  // w and h only go into the record, as the size the frames declare; the file itself gets its
  // header size from track.
  auto add = [&](const std::string& name, const Track& track,
                 const std::vector<Frame>& frames, int w, int h) {
    Fixture f{
        name, dir + name + ".webm", track.codec, track.width, track.height, w,
        h};
    lumo_test::write_file(f.path, webm(track, frames));
    out.push_back(f);
  };
  const double real_length = 8 * 0.04;
  // 1000 ns a frame is 1e6 frames a second; over 1e4 s that makes 1e10 frames, above INT_MAX
  // (2147483647).
  add("vp8_rate_1e6_duration_1e4", {"V_VP8", 160, 120, 1000, 1e4}, vp8, 160,
      120);
  add("vp8_track_16384", {"V_VP8", 16384, 16384, 40000000, real_length}, vp8,
      160, 120);
  add("vp8_track_65535", {"V_VP8", 65535, 65535, 40000000, real_length}, vp8,
      160, 120);
  std::vector<Frame> big8 = vp8;
  set_vp8_keyframe_size(big8[0].data, 16383, 16383);
  add("vp8_keyframe_16383", {"V_VP8", 160, 120, 40000000, real_length}, big8,
      16383, 16383);
  std::vector<Frame> big9 = vp9;
  set_vp9_keyframe_size(big9[0].data, 16384, 16384);
  add("vp9_keyframe_16384", {"V_VP9", 160, 120, 33333333, 8 / 30.0}, big9,
      16384, 16384);
  return out;
}

}  // namespace limit_fixtures
