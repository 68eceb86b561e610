// Transport: play, pause, stop, loop, the two seeks, close and the _all calls.
#include <algorithm>
#include <cmath>
#include <limits>

#include "core/context.h"
#include "player/async_seek.h"
#include "player/player.h"
#include "render/renderer.h"

using namespace lumo;

namespace {

constexpr int kBadHandle = ERR_PLAYER_HANDLE;

// Runs op on the player named by the handle, under the lock.
template <typename Op>
int with_player(int handle, Op&& op) {
  return with_context(kBadHandle, [&](Context& c) {
    std::shared_ptr<Player> player = lookup(c.players, handle);
    if (!player) return kBadHandle;
    const int result = op(*player);
    audio_on_state(*player);
    return result;
  });
}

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

// floor(rate x time) as an int. A broken file can give a rate so large that
// the product leaves the int range (or is infinite, or NaN for an infinite
// rate at time 0); the nominal number then saturates instead.
int nominal_frame(double frame_rate, double time) {
  const double n = std::floor(frame_rate * time);
  if (!(n >= 0)) return 0;
  constexpr int kMax = std::numeric_limits<int>::max();
  return n < static_cast<double>(kMax) ? static_cast<int>(n) : kMax;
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

void close_renderers_of(Context& c, int player) {
  for (auto& slot : c.renderers) {
    if (slot && slot->player_index == player) slot.reset();
  }
}

template <typename Op>
int for_each_player(Op&& op) {
  return with_context(static_cast<int>(OK), [&](Context& c) {
    for (auto& slot : c.players) {
      if (!slot) continue;
      op(*slot);
      audio_on_state(*slot);
    }
    return static_cast<int>(OK);
  });
}

}  // namespace

extern "C" {

LUMO_API int lumo_player_play(int player) { return with_player(player, play); }

LUMO_API int lumo_player_pause(int player) {
  return with_player(player, [](Player& p) {
    if (p.state != PLAYER_PLAYING) return static_cast<int>(NOTE_NOT_PLAYING);
    p.state = PLAYER_PAUSED;
    return static_cast<int>(OK);
  });
}

LUMO_API int lumo_player_stop(int player) {
  return with_player(player, [](Player& p) {
    stop(p);
    return static_cast<int>(OK);
  });
}

LUMO_API int lumo_player_set_loop(int player, bool loop) {
  return with_player(player, [loop](Player& p) {
    p.loop = loop;
    return static_cast<int>(OK);
  });
}

LUMO_API int lumo_player_time(int player, double seconds) {
  return with_player(player, [seconds](Player& p) { return seek(p, seconds); });
}

LUMO_API int lumo_player_normalize_time(int player, double normalized_time) {
  return with_player(player, [normalized_time](Player& p) {
    return seek_fraction(p, normalized_time);
  });
}

LUMO_API int lumo_player_close(int player) {
  return with_context(kBadHandle, [player](Context& c) {
    if (!in_range(c.players, player)) return kBadHandle;
    auto& slot = c.players[static_cast<size_t>(player)];
    if (!slot) return static_cast<int>(ERR_PLAYER_CLOSED);
    close_renderers_of(c, player);
    slot.reset();
    return static_cast<int>(OK);
  });
}

LUMO_API int lumo_player_pause_all(void) {
  return for_each_player([](Player& p) {
    if (p.state == PLAYER_PLAYING) p.state = PLAYER_PAUSED;
  });
}

LUMO_API int lumo_player_resume_all(void) {
  return for_each_player([](Player& p) {
    if (p.state == PLAYER_PAUSED) p.state = PLAYER_PLAYING;
  });
}

LUMO_API int lumo_player_stop_all(void) { return for_each_player(stop); }

LUMO_API int lumo_player_close_all(void) {
  return with_context(static_cast<int>(OK), [](Context& c) {
    for (auto& slot : c.renderers) slot.reset();
    for (auto& slot : c.players) slot.reset();
    return static_cast<int>(OK);
  });
}

}  // extern "C"
