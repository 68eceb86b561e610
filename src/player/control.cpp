// Transport: play, pause, stop and the two seeks.
#include "player/control.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "player/async_seek.h"
#include "player/player.h"

namespace lumo {
namespace {

// floor(rate x time) as an int. A broken file can give a rate so large that
// the product leaves the int range (or is infinite, or NaN for an infinite
// rate at time 0); the nominal number then saturates instead.
int nominal_frame(double frame_rate, double time) {
  const double n = std::floor(frame_rate * time);
  if (!(n >= 0)) return 0;
  constexpr int kMax = std::numeric_limits<int>::max();
  return n < static_cast<double>(kMax) ? static_cast<int>(n) : kMax;
}

}  // namespace

void stop(Player& p) {
  settle_seek(p);
  p.time = 0.0;
  p.state = PLAYER_STOPPED;
  if (!request_seek(p, SeekKind::kStop)) rewind(p);
  audio_on_jump(p);
}

int seek(Player& p, double seconds) {
  if (!std::isfinite(seconds)) return ERR_PLAYER_TIME;
  settle_seek(p);
  p.time = std::max(seconds, 0.0);
  if (p.duration > 0 && p.time > p.duration) p.time = p.duration;
  if (!request_seek(p, SeekKind::kSeek)) {
    // With fast seeking the decode finds its own keyframe to start again
    // from.
    if (!p.fast_seek && p.picture.frame_time > p.time + kFrameTimeTolerance)
      rewind(p);
    decode_to(p, p.time);
  }
  if (p.state == PLAYER_ENDED && p.time < p.duration) p.state = PLAYER_PAUSED;
  audio_on_jump(p);
  return OK;
}

int play(Player& p) {
  if (p.state == PLAYER_PLAYING) return NOTE_ALREADY_PLAYING;
  if (p.state == PLAYER_ENDED) {
    if (async_seeks(p)) {
      // The first picture is decoded by the workers, not at the next tick;
      // the clock waits for it at 0.
      seek(p, 0.0);
    } else {
      // The next tick's decode finds the picture ahead of the clock and
      // rewinds.
      p.time = 0.0;
      audio_on_jump(p);
    }
  }
  p.state = PLAYER_PLAYING;
  return OK;
}

int seek_fraction(Player& p, double fraction) {
  if (!std::isfinite(fraction) || p.duration <= 0) return ERR_PLAYER_NORMALIZE;
  const double f = std::max(std::min(fraction, 1.0), 0.0);
  // With asynchronous seeks, a seek to the time like any other: the picture
  // of the new position, decoded by the workers, rather than a nominal
  // number for the planes of the old one and a decode at the next tick.
  if (async_seeks(p)) return seek(p, f * p.duration);
  p.time = f * p.duration;
  p.picture.frame_number =
      p.stream.frame_rate > 0 ? nominal_frame(p.stream.frame_rate, p.time) : -1;
  audio_on_jump(p);
  return OK;
}

int pause(Player& p) {
  if (p.state != PLAYER_PLAYING) return NOTE_NOT_PLAYING;
  p.state = PLAYER_PAUSED;
  return OK;
}

}  // namespace lumo
