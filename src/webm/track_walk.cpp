// The walk over a track's frames: clusters, block entries and laced frames,
// in stream order.
#include "webm/track_walk.h"

#include <cmath>
#include <limits>

#include "platform/file_source.h"
#include "webm/stream.h"

namespace lumo {
namespace {

// Block time plus i frame durations, for laced frames after the first.
long long laced_frame_time(long long block_ns, int index, double frame_rate) {
  if (index <= 0 || !(frame_rate > 0)) return block_ns;
  const double offset = std::trunc((1e9 / frame_rate) * index);
  constexpr double kMax =
      static_cast<double>(std::numeric_limits<long long>::max());
  // A frame rate read from a broken file can make the offset absurd; saturate
  // rather than overflow.
  if (!(offset < kMax)) return std::numeric_limits<long long>::max();
  const long long step = static_cast<long long>(offset);
  // A negative block time (a block before its cluster) cannot overflow.
  if (block_ns > 0 && step > std::numeric_limits<long long>::max() - block_ns)
    return std::numeric_limits<long long>::max();
  return block_ns + step;
}

enum class Step { kFrame, kSkipped, kBlockDone };

// Takes the next frame of the current block entry, when it has one.
Step take_frame(long long number, TrackCursor& c, BlockFrame& out) {
  const mkvparser::Block* block = c.block_entry->GetBlock();
  if (!block || c.frame_index >= block->GetFrameCount())
    return Step::kBlockDone;
  const int i = c.frame_index;
  c.frame_index = i + 1;
  if (block->GetTrackNumber() != number) return Step::kSkipped;
  const mkvparser::Block::Frame& frame = block->GetFrame(i);
  if (frame.len <= 0) return Step::kSkipped;
  c.taken += 1;
  out.cluster = c.cluster;
  out.block = block;
  out.index = i;
  out.pos = frame.pos;
  out.len = frame.len;
  return Step::kFrame;
}

// True when the cursor stands on an entry whose frames can be taken; false
// when the current cluster has no (more) entries. Fails on a load error.
bool entry_ready(TrackCursor& c, bool& failed) {
  if (!c.block_entry) {
    const mkvparser::BlockEntry* first = nullptr;
    if (c.cluster->GetFirst(first) < 0) {
      failed = true;
      return false;
    }
    c.block_entry = first;
    c.frame_index = 0;
    if (!first) return false;
  }
  return c.block_entry->GetKind() != mkvparser::BlockEntry::kBlockEOS;
}

}  // namespace

TrackCursor stream_start(const Stream& s) {
  TrackCursor c;
  c.cluster = s.segment ? s.segment->GetFirst() : nullptr;
  return c;
}

bool take_track_frame(const Stream& s, long long number, TrackCursor& c,
                      BlockFrame& out) {
  if (!s.segment || !c.cluster) return false;
  for (;;) {
    if (c.cluster->EOS()) return false;
    bool failed = false;
    if (entry_ready(c, failed)) {
      const Step step = take_frame(number, c, out);
      if (step == Step::kFrame) return true;
      if (step == Step::kSkipped) continue;
      const mkvparser::BlockEntry* next = nullptr;
      if (c.cluster->GetNext(c.block_entry, next) < 0) return false;
      if (next) {
        c.block_entry = next;
        c.frame_index = 0;
        continue;
      }
    } else if (failed) {
      return false;
    }
    c.cluster = s.segment->GetNext(c.cluster);
    c.block_entry = nullptr;
    c.frame_index = 0;
    if (!c.cluster) return false;
  }
}

bool take_video_frame(Stream& s, TrackCursor& c, TrackFrame& out) {
  if (!s.video_track) return false;
  if (!take_track_frame(s, s.video_track->GetNumber(), c, out)) return false;
  const long long ns = laced_frame_time(out.block->GetTime(out.cluster),
                                        out.index, s.frame_rate);
  out.time = static_cast<double>(ns) / 1e9;
  return true;
}

void untake_frame(TrackCursor& c) {
  c.frame_index -= 1;
  c.taken -= 1;
}

bool frame_in_stream(const Stream& s, const BlockFrame& frame) {
  const long long stream_length = s.reader.source ? s.reader.source->length : 0;
  return frame.pos >= 0 && frame.len <= stream_length - frame.pos;
}

bool read_frame_bytes(Stream& s, const BlockFrame& frame, long offset,
                      long size, uint8_t* out) {
  if (offset < 0 || size < 0 || size > frame.len - offset) return false;
  return s.reader.Read(frame.pos + offset, size, out) >= 0;
}

}  // namespace lumo
