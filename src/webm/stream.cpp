// Opening a WebM file: the segment, its first video track and what the
// track's header says.
#include "webm/stream.h"

#include <cstdint>
#include <limits>

#include "webm/track_alpha.h"

namespace lumo {
namespace {

// Track sizes arrive as long long; this bound makes the casts to int in open_stream() lossless.
constexpr long long kMaxPictureSide = std::numeric_limits<int32_t>::max();

const mkvparser::Track* first_video_track(const mkvparser::Tracks& tracks) {
  const unsigned long count = tracks.GetTracksCount();
  for (unsigned long i = 0; i < count; ++i) {
    const mkvparser::Track* track = tracks.GetTrackByIndex(i);
    if (track && track->GetType() == mkvparser::Track::kVideo) return track;
  }
  return nullptr;
}

// Prefers the stated rate, then derives one from the frame duration: 40,000,000 ns gives 25 frames
// per second. The zero test avoids dividing by zero before the default applies.
double frame_rate_of(const mkvparser::VideoTrack& track) {
  const double rate = track.GetFrameRate();
  if (rate > 0) return rate;  // false for NaN too
  const unsigned long long ns_per_frame = track.GetDefaultDuration();
  if (ns_per_frame != 0) return 1e9 / static_cast<double>(ns_per_frame);
  return kDefaultFrameRate;
}

}  // namespace

// Fills the stream step by step, so after false some fields may be set and the stream must not be
// used. A segment created before a later failure stays with the stream, whose destructor deletes
// it.
bool open_stream(Stream& s) {
  if (mkvparser::Segment::CreateInstance(&s.reader, 0, s.segment) < 0 ||
      !s.segment) {
    return false;
  }
  if (s.segment->Load() < 0) return false;
  const mkvparser::Tracks* tracks = s.segment->GetTracks();
  if (!tracks) return false;
  s.video_track = first_video_track(*tracks);
  if (!s.video_track) return false;
  // The downcast relies on first_video_track() having checked the type.
  const auto& video = static_cast<const mkvparser::VideoTrack&>(*s.video_track);
  const long long w = video.GetWidth();
  const long long h = video.GetHeight();
  if (w <= 0 || h <= 0 || w > kMaxPictureSide || h > kMaxPictureSide) {
    return false;
  }
  s.width = static_cast<int>(w);
  s.height = static_cast<int>(h);
  s.frame_rate = frame_rate_of(video);
  s.has_alpha = track_declares_alpha(s.reader, video);
  s.colour = stream_colour(video);
  const long long duration_ns = s.segment->GetDuration();
  // Zero or negative durations both become 0; 2,500,000,000 ns becomes 2.5 seconds.
  s.duration = duration_ns > 0 ? static_cast<double>(duration_ns) / 1e9 : 0;
  return true;
}

}  // namespace lumo
