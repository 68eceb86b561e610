// Walking one track's frames in stream order: clusters, block entries and
// laced frames. The video's decoding and the sound's each walk their own
// track with a cursor of their own.
#ifndef LUMO_WEBM_TRACK_WALK_H
#define LUMO_WEBM_TRACK_WALK_H

#include <cstdint>
#include <vector>

#include "mkvparser/mkvparser.h"

namespace lumo {

struct Stream;

// The position of the next frame to look at: a cluster, an entry of it (null
// before its first) and a frame of that entry's block. `taken` counts the
// frames of the track taken since the first frame of the stream.
struct TrackCursor {
  const mkvparser::Cluster* cluster = nullptr;
  const mkvparser::BlockEntry* block_entry = nullptr;
  int frame_index = 0;
  int64_t taken = 0;
};

// The cursor on the first frame of the stream.
TrackCursor stream_start(const Stream& stream);

// A frame of a track as the walk found it: its block, its place in the block
// and where its bytes are.
struct BlockFrame {
  const mkvparser::Cluster* cluster = nullptr;
  const mkvparser::Block* block = nullptr;
  int index = 0;
  long long pos = 0;
  long len = 0;
};

// Moves the cursor past the next frame of track `number` (frames of other
// tracks and empty ones are passed over) and describes it. False at the end
// of the stream or when a cluster's entries cannot be loaded; the cursor
// then stays where the walk stopped.
bool take_track_frame(const Stream& stream, long long number,
                      TrackCursor& cursor, BlockFrame& frame);

// Puts the last frame taken back, so that the next walk takes it again.
void untake_frame(TrackCursor& cursor);

// The frame lies inside the stream, so its bytes can be asked for.
bool frame_in_stream(const Stream& stream, const BlockFrame& frame);

// A frame of the video track: where its bytes are and its time.
struct TrackFrame : BlockFrame {
  double time = 0;
};

// take_track_frame on the stream's video track, with the frame's time (laced
// frames after a block's first are one frame duration apart).
bool take_video_frame(Stream& stream, TrackCursor& cursor, TrackFrame& frame);

// Reads `size` bytes of the frame, from `offset` on, through the stream's
// reader.
bool read_frame_bytes(Stream& stream, const BlockFrame& frame, long offset,
                      long size, uint8_t* out);

}  // namespace lumo

#endif
