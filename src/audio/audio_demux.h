// Every mkvparser and reader call of the sound path, each taking the
// stream's demux lock for the one call and never holding it while decoding.
#ifndef LUMO_AUDIO_AUDIO_DEMUX_H
#define LUMO_AUDIO_AUDIO_DEMUX_H

#include <cstdint>
#include <vector>

#include "mkvparser/mkvparser.h"
#include "webm/stream.h"
#include "webm/track_walk.h"

namespace lumo::audio {

enum class Codec { kOpus, kVorbis };

struct TrackInfo {
  long long number = 0;
  Codec codec = Codec::kOpus;
  std::vector<uint8_t> codec_private;
  long long codec_delay_ns = 0;
  long long seek_preroll_ns = 0;
};

// The first Opus or Vorbis track. False when there is none.
bool find_audio_track(Stream& stream, TrackInfo& info);

// Where the sound's walk over its track stands.
struct AudioCursor {
  TrackCursor walk;
  bool at_stream_start = true;  // no packet of the track taken yet
};

struct AudioPacket {
  std::vector<uint8_t> data;
  bool timed = false;  // the first frame of its block carries the time
  long long time_ns = 0;
  long long discard_padding_ns = 0;  // only on the last frame of a block
  bool first_of_stream = false;
};

enum class Fetch { kPacket, kEnd, kFailed };
// The track's next frame. kFailed: an allocation failed; the cursor stays,
// so the same frame is tried again.
Fetch fetch_audio_packet(Stream& stream, long long track, AudioCursor& cursor,
                         AudioPacket& packet);
// Puts the cursor on the cluster that holds `time_ns` (the first one for
// times before it).
void seek_audio_cursor(Stream& stream, AudioCursor& cursor, long long time_ns);

}  // namespace lumo::audio

#endif
