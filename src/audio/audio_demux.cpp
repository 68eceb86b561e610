#include "audio/audio_demux.h"

#include <cstring>
#include <mutex>
#include <new>

#include "platform/file_source.h"
#include "player/player.h"

namespace lumo::audio {

bool find_audio_track(Player& p, TrackInfo& info) {
  std::lock_guard<std::mutex> guard(p.stream.demux_lock);
  if (!p.stream.segment) return false;
  const mkvparser::Tracks* tracks = p.stream.segment->GetTracks();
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

namespace {

// True when the cursor stands on an entry; false at the end of a cluster.
bool on_entry(AudioCursor& c, bool& failed) {
  if (!c.entry) {
    const mkvparser::BlockEntry* first = nullptr;
    if (c.cluster->GetFirst(first) < 0) {
      failed = true;
      return false;
    }
    c.entry = first;
    c.frame_index = 0;
    if (!first) return false;
  }
  return c.entry->GetKind() != mkvparser::BlockEntry::kBlockEOS;
}

enum class Take { kFrame, kSkipped, kNext, kFailed, kEnd };

Take take_frame(Player& p, long long track, AudioCursor& c,
                AudioPacket& packet) {
  const mkvparser::Block* block = c.entry->GetBlock();
  if (!block || block->GetTrackNumber() != track ||
      c.frame_index >= block->GetFrameCount())
    return Take::kNext;
  const int i = c.frame_index;
  const mkvparser::Block::Frame& frame = block->GetFrame(i);
  if (frame.len <= 0) {
    c.frame_index = i + 1;  // nothing to decode in it
    return Take::kSkipped;
  }
  // A frame that runs past the end of the stream: the sound ends there.
  const long long stream_length =
      p.stream.reader.source ? p.stream.reader.source->length : 0;
  if (frame.pos < 0 || frame.len > stream_length - frame.pos) return Take::kEnd;
  try {
    packet.data.resize(static_cast<size_t>(frame.len));
  } catch (const std::bad_alloc&) {
    return Take::kFailed;  // transient: the same frame is taken again
  }
  if (frame.Read(&p.stream.reader, packet.data.data()) < 0) return Take::kEnd;
  c.frame_index = i + 1;
  packet.timed = i == 0;
  packet.time_ns = block->GetTime(c.cluster);
  packet.discard_padding_ns =
      c.frame_index == block->GetFrameCount() ? block->GetDiscardPadding() : 0;
  packet.first_of_stream = c.at_stream_start;
  c.at_stream_start = false;
  return Take::kFrame;
}

}  // namespace

Fetch fetch_audio_packet(Player& p, long long track, AudioCursor& c,
                         AudioPacket& packet) {
  std::lock_guard<std::mutex> guard(p.stream.demux_lock);
  if (!p.stream.segment || !c.cluster) return Fetch::kEnd;
  for (;;) {
    if (c.cluster->EOS()) return Fetch::kEnd;
    bool failed = false;
    if (on_entry(c, failed)) {
      const Take take = take_frame(p, track, c, packet);
      if (take == Take::kFrame) return Fetch::kPacket;
      if (take == Take::kFailed) return Fetch::kFailed;
      if (take == Take::kEnd) return Fetch::kEnd;
      if (take == Take::kSkipped) continue;
      const mkvparser::BlockEntry* next = nullptr;
      if (c.cluster->GetNext(c.entry, next) < 0) return Fetch::kEnd;
      if (next) {
        c.entry = next;
        c.frame_index = 0;
        continue;
      }
    } else if (failed) {
      return Fetch::kEnd;
    }
    c.cluster = p.stream.segment->GetNext(c.cluster);
    c.entry = nullptr;
    c.frame_index = 0;
    if (!c.cluster) return Fetch::kEnd;
  }
}

void seek_audio_cursor(Player& p, AudioCursor& c, long long time_ns) {
  std::lock_guard<std::mutex> guard(p.stream.demux_lock);
  c = AudioCursor();
  if (!p.stream.segment) return;
  const mkvparser::Cluster* first = p.stream.segment->GetFirst();
  const mkvparser::Cluster* found =
      time_ns > 0 ? p.stream.segment->FindCluster(time_ns) : first;
  c.cluster = found ? found : first;
  c.at_stream_start = c.cluster == first;
}

}  // namespace lumo::audio
