/*
 * Finds the sound track of a parsed segment and hands out its frames one by one. The number that
 * find_audio_track stores picks the track for fetch_audio_packet, which moves the cursor on by one
 * frame per packet. A frame taken but not delivered is given back, so the cursor never skips
 * sound. seek_audio_cursor starts that walk again at a cluster.
 */
#include "audio/audio_demux.h"

#include <cstring>
#include <mutex>
#include <new>

namespace lumo::audio {

bool find_audio_track(Stream& st, TrackInfo& info) {
  std::lock_guard<std::mutex> guard(st.demux_lock);
  if (!st.segment) return false;
  const mkvparser::Tracks* tracks = st.segment->GetTracks();
  if (!tracks) return false;
  const unsigned long count = tracks->GetTracksCount();
  for (unsigned long i = 0; i < count; ++i) {
    const mkvparser::Track* t = tracks->GetTrackByIndex(i);
    if (!t || t->GetType() != mkvparser::Track::kAudio) continue;
    const char* id = t->GetCodecId();
    if (!id) continue;
    if (std::strcmp(id, "A_OPUS") == 0) {
      info.codec = Codec::kOpus;
    } else if (std::strcmp(id, "A_VORBIS") == 0) {
      info.codec = Codec::kVorbis;
    } else {
      continue;
    }
    size_t size = 0;
    const unsigned char* priv = t->GetCodecPrivate(size);
    // Without private data `priv` is null, and the empty range leaves the vector empty with no
    // arithmetic on null.
    info.codec_private.assign(priv, priv ? priv + size : priv);
    info.number = t->GetNumber();
    // Unsigned in the file; a value beyond a day is nonsense and ignored.
    constexpr unsigned long long kDay = 86400ULL * 1000000000ULL;
    const unsigned long long delay = t->GetCodecDelay();
    const unsigned long long preroll = t->GetSeekPreRoll();
    info.codec_delay_ns = delay < kDay ? static_cast<long long>(delay) : 0;
    info.seek_preroll_ns = preroll < kDay ? static_cast<long long>(preroll) : 0;
    return true;
  }
  return false;
}

Fetch fetch_audio_packet(Stream& st, long long track, AudioCursor& c,
                         AudioPacket& packet) {
  std::lock_guard<std::mutex> guard(st.demux_lock);
  BlockFrame frame;
  if (!take_track_frame(st, track, c.walk, frame)) return Fetch::kEnd;
  // A frame that runs past the end of the stream, or that cannot be read:
  // the sound ends there.
  if (!frame_in_stream(st, frame)) {
    untake_frame(c.walk);
    return Fetch::kEnd;
  }
  try {
    packet.data.resize(static_cast<size_t>(frame.len));
  } catch (const std::bad_alloc&) {
    untake_frame(c.walk);  // transient: the same frame is taken again
    return Fetch::kFailed;
  }
  if (!read_frame_bytes(st, frame, 0, frame.len, packet.data.data())) {
    untake_frame(c.walk);
    return Fetch::kEnd;
  }
  // A block may hold several frames under one time. Of three, frame 0 is timed, frame 2 gets the
  // discard padding and frame 1 neither, though time_ns is the block's for all.
  packet.timed = frame.index == 0;
  packet.time_ns = frame.block->GetTime(frame.cluster);
  packet.discard_padding_ns = frame.index + 1 == frame.block->GetFrameCount()
                                  ? frame.block->GetDiscardPadding()
                                  : 0;
  // Cleared only once the bytes are read, so a failed fetch leaves the mark for the retry.
  packet.first_of_stream = c.at_stream_start;
  c.at_stream_start = false;
  return Fetch::kPacket;
}

void seek_audio_cursor(Stream& st, AudioCursor& c, long long time_ns) {
  std::lock_guard<std::mutex> guard(st.demux_lock);
  c = AudioCursor();
  if (!st.segment) return;
  const mkvparser::Cluster* first = st.segment->GetFirst();
  const mkvparser::Cluster* found =
      time_ns > 0 ? st.segment->FindCluster(time_ns) : first;
  c.walk.cluster = found ? found : first;
  // Any seek landing in the first cluster counts as the stream's start, even for a time above 0,
  // because the walk meets the first packet again.
  c.at_stream_start = c.walk.cluster == first;
}

}  // namespace lumo::audio
