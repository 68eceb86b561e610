/*
 * Moves a player from tight planes to a shared frame pool, once; the session only borrows the
 * pool, which `p.frames` keeps alive.
 */
#include "player/frame_buffers.h"

#include "player/picture_board.h"
#include "video/alpha.h"

namespace lumo {

bool use_frame_buffers(Player& p) {
  if (p.frames) return true;
  std::shared_ptr<FramePool> pool = make_frame_pool();
  // The picture moves before the board, player or session learns of the pool.
  if (!pool || !move_into_pool(p.picture, *pool)) return false;
  if (p.board) board_keep_pool(*p.board, pool);
  p.frames = pool;
  DecodeSession& s = p.session;
  s.pooled = true;
  s.pool = p.frames.get();
  // Nothing depends yet on the decoders it has.
  if (s.cursor.taken == 0 && s.decoder_ready) {
    reset_decoder(p.stream, s);
    if (s.alpha) reset_alpha_decoder(p.stream, s);
  }
  return true;
}

int frame_buffer_count(const Player& p) {
  return p.frames ? frame_pool_count(*p.frames) : 0;
}

}  // namespace lumo
