#include "player/picture_board.h"

#include "player/player.h"

namespace lumo {
namespace {

void hold(const PictureView& view) {
  for (FrameBuffer* f : view.frames) hold_frame(f);
}

void drop(const PictureView& view) {
  for (FrameBuffer* f : view.frames) drop_frame(f);
}

// A new view (or none): the readers of the one it replaces become readers
// of an older view, whom writers of tight planes wait out. The board holds
// the frame buffers of the view it shows.
void replace(PictureBoard& b, const PictureView* view) {
  b.old_readers += b.readers;
  b.readers = 0;
  b.generation += 1;
  b.present = view && view->frame_number >= 0;
  if (view) hold(*view);
  drop(b.view);
  b.view = view ? *view : PictureView();
}

}  // namespace

PictureBoard::~PictureBoard() { drop(view); }

void board_keep_pool(PictureBoard& b, const std::shared_ptr<FramePool>& pool) {
  std::lock_guard<std::mutex> guard(b.lock);
  b.frames = pool;
}

Pinned pin_view(PictureBoard& b, BoardPin& pin) {
  std::lock_guard<std::mutex> guard(b.lock);
  if (!b.live) return Pinned::kNotLive;
  if (!b.present) return Pinned::kNothing;
  pin.generation = b.generation;
  pin.view = b.view;
  hold(pin.view);
  b.readers += 1;
  return Pinned::kPinned;
}

void unpin_view(PictureBoard& b, const BoardPin& pin) {
  // The upload is over: its frame buffers may be handed out again.
  drop(pin.view);
  std::lock_guard<std::mutex> guard(b.lock);
  if (pin.generation == b.generation) {
    b.readers -= 1;
    return;
  }
  b.old_readers -= 1;
  if (b.old_readers == 0) b.released.notify_all();
}

void board_publish(PictureBoard& b, const PictureView& view) {
  std::lock_guard<std::mutex> guard(b.lock);
  if (!b.live) return;
  const bool present = view.frame_number >= 0;
  if (present == b.present && (!present || same_view(view, b.view))) return;
  replace(b, &view);
}

void board_withdraw(PictureBoard& b) {
  std::unique_lock<std::mutex> guard(b.lock);
  replace(b, nullptr);
  b.released.wait(guard, [&] { return b.old_readers == 0; });
}

void board_set_live(PictureBoard& b, bool live, const PictureView& view) {
  if (live) {
    {
      std::lock_guard<std::mutex> guard(b.lock);
      b.live = true;
    }
    board_publish(b, view);
    return;
  }
  board_withdraw(b);
  std::lock_guard<std::mutex> guard(b.lock);
  b.live = false;
}

void board_wait_old_readers(PictureBoard& b) {
  std::unique_lock<std::mutex> guard(b.lock);
  b.released.wait(guard, [&] { return b.old_readers == 0; });
}

void publish_picture(Player& p) {
  if (p.board) board_publish(*p.board, picture_view(p));
}

void before_writing_picture(Player& p) {
  if (!p.board) return;
  {
    std::lock_guard<std::mutex> guard(p.board->lock);
    if (!p.board->live) return;
  }
  board_withdraw(*p.board);
}

}  // namespace lumo
