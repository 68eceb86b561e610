// Opening a player: stream set-up and the choice of decoder.
#include <cmath>
#include <cstring>
#include <limits>

#include "core/context.h"
#include "platform/file_source.h"
#include "player/player.h"
#include "vpx/vp8dx.h"
#include "webm/track_alpha.h"

namespace lumo {
namespace {

constexpr long long kMaxPictureSide = std::numeric_limits<int32_t>::max();

const mkvparser::Track* first_video_track(const mkvparser::Tracks& tracks) {
  const unsigned long count = tracks.GetTracksCount();
  for (unsigned long i = 0; i < count; ++i) {
    const mkvparser::Track* track = tracks.GetTrackByIndex(i);
    if (track && track->GetType() == mkvparser::Track::kVideo) return track;
  }
  return nullptr;
}

double frame_rate_of(const mkvparser::VideoTrack& track) {
  const double rate = track.GetFrameRate();
  if (rate > 0) return rate;  // false for NaN too
  const unsigned long long ns_per_frame = track.GetDefaultDuration();
  if (ns_per_frame != 0) return 1e9 / static_cast<double>(ns_per_frame);
  return kDefaultFrameRate;
}

}  // namespace

vpx_codec_iface_t* decoder_interface(const Player& player) {
  if (!player.video_track) return nullptr;
  const char* id = player.video_track->GetCodecId();
  if (!id) return nullptr;
  if (std::strcmp(id, "V_VP8") == 0) return vpx_codec_vp8_dx();
  if (std::strcmp(id, "V_VP9") == 0) return vpx_codec_vp9_dx();
  return nullptr;
}

bool setup_stream(Player& p) {
  if (mkvparser::Segment::CreateInstance(&p.reader, 0, p.segment) < 0 ||
      !p.segment) {
    return false;
  }
  if (p.segment->Load() < 0) return false;
  const mkvparser::Tracks* tracks = p.segment->GetTracks();
  if (!tracks) return false;
  p.video_track = first_video_track(*tracks);
  if (!p.video_track) return false;
  vpx_codec_iface_t* iface = decoder_interface(p);
  if (!iface) return false;

  const auto& video = static_cast<const mkvparser::VideoTrack&>(*p.video_track);
  const long long w = video.GetWidth();
  const long long h = video.GetHeight();
  if (w <= 0 || h <= 0 || w > kMaxPictureSide || h > kMaxPictureSide) {
    return false;
  }
  p.picture.width = static_cast<int>(w);
  p.picture.height = static_cast<int>(h);
  p.frame_rate = frame_rate_of(video);
  p.has_alpha = track_declares_alpha(p.reader, video);
  p.stream_colour = stream_colour(video);
  // Until a picture says more, the container's word on colours counts.
  if (p.stream_colour.matrix >= 0)
    p.picture.color_matrix = p.stream_colour.matrix;
  p.picture.full_range = p.stream_colour.full_range == 1;
  const long long duration_ns = p.segment->GetDuration();
  p.duration = duration_ns > 0 ? static_cast<double>(duration_ns) / 1e9 : 0;

  if (!restart_session(p, p.session, stream_start(p), 0)) return false;
  reset_index(p, p.keyframes);
  p.prepared = true;
  return true;
}

namespace {

double start_clock(const Player& p, double start_time) {
  double t = std::isfinite(start_time) && start_time > 0 ? start_time : 0.0;
  if (p.duration > 0 && t > p.duration) t = p.duration;
  return t;
}

int open_player(Context& c, int source_index, int backend, bool autoplay,
                bool loop, double start_time) {
  if (!c.is_open) return ERR_NOT_OPEN;
  if (backend != BACKEND_SOFTWARE) return ERR_PLAYER_BACKEND;
  if (!in_range(c.sources, source_index)) return ERR_SOURCE_HANDLE;
  std::shared_ptr<FileSource> source = lookup(c.sources, source_index);
  if (!source) return ERR_SOURCE_CLOSED;
  const int slot = find_free_slot(c.players);
  if (slot < 0) return ERR_PLAYER_TABLE_FULL;

  auto player = std::make_shared<Player>(source_index, source);
  if (!setup_stream(*player)) return ERR_PLAYER_SETUP;
  player->loop = loop;
  player->time = start_clock(*player, start_time);
  player->state = autoplay ? PLAYER_PLAYING : PLAYER_STOPPED;
  c.players[static_cast<size_t>(slot)] = player;
  audio_on_open(*player, slot);
  if (autoplay) decode_to(*player, player->time);
  return slot;
}

}  // namespace
}  // namespace lumo

using namespace lumo;

extern "C" LUMO_API int lumo_player_open_advanced(int source, int backend,
                                                  bool autoplay, bool loop,
                                                  double start_time) {
  return with_context(static_cast<int>(ERR_PLAYER_SETUP), [&](Context& c) {
    return open_player(c, source, backend, autoplay, loop, start_time);
  });
}
