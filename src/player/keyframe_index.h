// Where decoding can start again: the keyframes of the video track, learnt
// from the frames' own headers without decoding them, with how many pictures
// come before each.
#ifndef LUMO_PLAYER_KEYFRAME_INDEX_H
#define LUMO_PLAYER_KEYFRAME_INDEX_H

#include <cstdint>
#include <vector>

#include "video/frame_header.h"
#include "webm/track_walk.h"

namespace lumo {

struct Player;

struct Keyframe {
  TrackCursor at;    // the cursor just before the keyframe is taken
  int shown_before;  // pictures of the frames before it
  double latest;     // the latest frame time up to and including it
};

struct KeyframeIndex {
  std::vector<Keyframe> keyframes;
  // The first frame not learnt yet, and what the frames before it gave.
  TrackCursor next;
  int shown = 0;
  double latest = 0;
  bool any = false;  // `latest` holds a frame's time
  // Nothing more can be learnt: the stream ended, or a frame (or the walk)
  // could not be read; the keyframes before it stay good.
  bool complete = false;
};

// Starts an empty index at the first frame of the stream.
void reset_index(const Player& player, KeyframeIndex& index);

// Learns frames until one later than `limit` has been seen or nothing more
// can be learnt, or `most` frames have been; true when it got that far.
bool learn_until(Player& player, KeyframeIndex& index, double limit,
                 long most = -1);

// Learns from a frame that a decode session has just taken, in memory, when
// it is the index's next one: `after` is the session's cursor past it.
void learn_taken(const Player& player, KeyframeIndex& index,
                 const TrackCursor& after, const std::vector<uint8_t>& bytes,
                 double time);

// The last keyframe that every frame up to and including it lies at or
// before `limit`; null when there is none.
const Keyframe* restart_point(const KeyframeIndex& index, double limit);

VideoCodec codec_of(const Player& player);

}  // namespace lumo

#endif
