// Opening a player: the stream, its decoder, and the player's first state.
#include <cmath>

#include "core/context.h"
#include "platform/file_source.h"
#include "player/player.h"

namespace lumo {

bool setup_stream(Player& p) {
  if (!open_stream(p.stream)) return false;
  // A file of another codec is no file for this player.
  if (!decoder_interface(p.stream)) return false;
  p.picture.width = p.stream.width;
  p.picture.height = p.stream.height;
  // Until a picture says more, the container's word on colours counts.
  if (p.stream.colour.matrix >= 0)
    p.picture.color_matrix = p.stream.colour.matrix;
  p.picture.full_range = p.stream.colour.full_range == 1;
  p.duration = p.stream.duration;
  if (!restart_session(p.stream, p.session, stream_start(p.stream), 0))
    return false;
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

}  // namespace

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

}  // namespace lumo
