// One WebM file as a player reads it: the parsed segment, its first video
// track and what set-up learnt of that track. The track walk, the decoders
// and the sound read this, never the player.
#ifndef LUMO_WEBM_STREAM_H
#define LUMO_WEBM_STREAM_H

#include <memory>
#include <mutex>
#include <utility>

#include "mkvparser/mkvparser.h"
#include "webm/mkv_reader.h"
#include "webm/track_colour.h"

namespace lumo {

struct FileSource;

// The frame rate of a track that gives none.
inline constexpr double kDefaultFrameRate = 30.0;

struct Stream {
  MkvReader reader;
  mkvparser::Segment* segment = nullptr;
  const mkvparser::Track* video_track = nullptr;
  int width = 0;  // the track header's picture size
  int height = 0;
  double frame_rate = 0;
  double duration = 0;     // seconds; 0 when the segment gives none
  bool has_alpha = false;  // the track declares an alpha stream
  StreamColour colour;
  // Guards the segment and the reader's use by a track walk (mkvparser
  // loads clusters as it goes) from the calls, the workers decoding ahead
  // and the sound, and what a player learns on such a walk (its keyframe
  // index); never held while decoding.
  std::mutex demux_lock;

  explicit Stream(std::shared_ptr<FileSource> source)
      : reader(std::move(source)) {}
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  // The segment reads through `reader`: it goes first.
  ~Stream() { delete segment; }
};

// Parses the segment and finds its first video track, with a picture size
// that fits an int, and what the track says of itself. False when the file
// is not such a WebM file.
bool open_stream(Stream& stream);

}  // namespace lumo

#endif
