// A player's newest picture as render events read it without the library's
// lock. The calls publish a view of the planes the player holds; a render
// event pins the view for the length of its upload; and nothing writes into
// or frees a buffer that a pinned view may still name. Planes in frame
// buffers (frame_pool.h) are held by the board while published and by each
// pin, so nothing waits for them: a buffer is written again only once it is
// let go of. Tight planes are guarded by waiting: the calls withdraw the
// view before writing into them. The board's lock is held only to copy a
// view or count a reader, never while anything decodes, converts or reads
// the file.
#ifndef LUMO_PLAYER_PICTURE_BOARD_H
#define LUMO_PLAYER_PICTURE_BOARD_H

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "player/picture_view.h"
#include "video/frame_pool.h"

namespace lumo {

struct PictureBoard {
  std::mutex lock;
  std::condition_variable released;  // a reader of an older view let go
  // Render events read here, not under the library's lock (decode-ahead
  // and asynchronous seeks are on). Changed by the calls only.
  bool live = false;
  bool present = false;  // `view` names a picture
  PictureView view;
  uint64_t generation = 0;  // of `view`; every change counts one
  int readers = 0;          // of `view`
  int old_readers = 0;      // of views published before it
  // The pool the views' frame buffers belong to: it outlives every hold
  // the board and its pins have, also after the player has gone.
  std::shared_ptr<FramePool> frames;

  PictureBoard() = default;
  PictureBoard(const PictureBoard&) = delete;
  PictureBoard& operator=(const PictureBoard&) = delete;
  ~PictureBoard();
};

// The pool of the player's frame buffers, from the call that makes it.
void board_keep_pool(PictureBoard& board,
                     const std::shared_ptr<FramePool>& pool);

// ---- the render side ------------------------------------------------------

struct BoardPin {
  uint64_t generation = 0;
  PictureView view;
};
enum class Pinned {
  kNotLive,  // the board is not live: the library's lock guards the picture
  kNothing,  // live, but no picture to upload
  kPinned,   // `pin.view` stays valid until unpin_view
};
Pinned pin_view(PictureBoard& board, BoardPin& pin);
void unpin_view(PictureBoard& board, const BoardPin& pin);

// ---- the calls' side (the library's lock held) ----------------------------

// Makes `view` the board's (nothing when it is the same, or not live).
void board_publish(PictureBoard& board, const PictureView& view);
// Switches the board on (publishing `view`) or off (withdrawing it, once no
// render event reads it any more).
void board_set_live(PictureBoard& board, bool live, const PictureView& view);
// Takes the view down and waits until no render event reads any buffer it
// or an older view named.
void board_withdraw(PictureBoard& board);

// ---- whoever writes into a buffer that may have been published ------------

// Waits until no render event reads a view older than the current one: a
// buffer that left the player's picture since may then be written.
void board_wait_old_readers(PictureBoard& board);

// ---- a player and its board -----------------------------------------------

struct Player;
// After the player's picture may have changed (the library's lock held).
void publish_picture(Player& player);
// Before decoding into the player's picture in place: render events stop
// reading it until the next publish_picture.
void before_writing_picture(Player& player);

}  // namespace lumo

#endif
