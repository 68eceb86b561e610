// The keyframe index, learnt ahead of decoding by walking the frames'
// headers, or while decoding from the frames decoding takes anyway.
#include "player/keyframe_index.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "player/player.h"

namespace lumo {
namespace {

struct FileFrame {
  Player* player;
  const TrackFrame* frame;
};

bool file_bytes(void* context, long offset, long size, uint8_t* out) {
  const auto* f = static_cast<const FileFrame*>(context);
  return read_frame_bytes(f->player->stream, *f->frame, offset, size, out);
}

// Adds the frame just before `after` to the index.
bool learn(KeyframeIndex& index, const TrackCursor& after,
           const FrameHeader& header, double time) {
  // A running maximum: times 0, 3, 2 give 0, 3, 3, so a keyframe at 2 is not offered for a limit
  // of 2.
  const double latest = index.any ? std::max(index.latest, time) : time;
  if (header.keyframe) {
    TrackCursor at = after;
    untake_frame(at);
    try {
      // Stored before the counters move: `shown` excludes the keyframe's own pictures, and running
      // out of memory leaves the index at the frame before.
      index.keyframes.push_back(Keyframe{at, index.shown, latest});
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  index.shown += header.pictures;
  index.latest = latest;
  index.any = true;
  index.next = after;
  return true;
}

}  // namespace

VideoCodec codec_of(const Player& p) {
  const char* id =
      p.stream.video_track ? p.stream.video_track->GetCodecId() : nullptr;
  // A missing track or codec id counts as VP8 too.
  return id && std::strcmp(id, "V_VP9") == 0 ? VideoCodec::kVp9
                                             : VideoCodec::kVp8;
}

void reset_index(const Player& p, KeyframeIndex& index) {
  index.keyframes.clear();
  index.next = stream_start(p.stream);
  index.shown = 0;
  index.latest = 0;
  index.any = false;
  index.complete = false;
}

// The frame that passes `limit` is learnt as well. This walks the player's stream, so
// seek_keyframe calls it under `demux_lock`.
bool learn_until(Player& p, KeyframeIndex& index, double limit, long most) {
  const VideoCodec codec = codec_of(p);
  for (long n = 0; !index.complete && !(index.any && index.latest > limit);
       ++n) {
    if (most >= 0 && n >= most) return false;
    // A copy: `index.next` advances only when learn succeeds.
    TrackCursor c = index.next;
    TrackFrame frame;
    FrameHeader header;
    FileFrame source{&p, &frame};
    const bool ok =
        take_video_frame(p.stream, c, frame) &&
        frame_in_stream(p.stream, frame) &&
        read_frame_header(codec, FrameBytes{frame.len, file_bytes, &source},
                          header) &&
        learn(index, c, header, frame.time);
    if (!ok) index.complete = true;
  }
  return true;
}

void learn_taken(const Player& p, KeyframeIndex& index,
                 const TrackCursor& after, const std::vector<uint8_t>& bytes,
                 double time) {
  // With `next.taken` at 5 only a cursor at 6 is learnt; a session replaying earlier frames or
  // running further ahead would count pictures twice or skip some.
  if (index.complete || after.taken != index.next.taken + 1) return;
  FrameHeader header;
  if (!parse_frame_header(codec_of(p), bytes.data(), bytes.size(), header) ||
      !learn(index, after, header, time)) {
    index.complete = true;
  }
}

// With `latest` values 0, 4, 8 and a limit of 4, the search stops at 8 and the keyframe at 4 is
// returned. The pointer goes into the vector, so learning another keyframe can invalidate it;
// seek_keyframe copies the entry before unlocking.
const Keyframe* restart_point(const KeyframeIndex& index, double limit) {
  // `latest` never decreases along the stream.
  const auto end = std::upper_bound(
      index.keyframes.begin(), index.keyframes.end(), limit,
      [](double l, const Keyframe& k) { return l < k.latest; });
  return end == index.keyframes.begin() ? nullptr : &*(end - 1);
}

}  // namespace lumo
