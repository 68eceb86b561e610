#include "render/board_event.h"

#include "player/picture_board.h"
#include "render/render_table.h"
#include "render/renderer.h"
#include "render/upload.h"

namespace lumo {

bool upload_from_board(int slot) {
  const EventUse use = table_begin_event(slot);
  // No renderer in the slot: under the lock there would be none either.
  if (!use.renderer) return true;
  Renderer& renderer = *use.renderer;
  BoardPin pin;
  const Pinned pinned =
      renderer.board ? pin_view(*renderer.board, pin) : Pinned::kNotLive;
  if (pinned == Pinned::kPinned) {
    upload_picture(renderer, pin.view);
    unpin_view(*renderer.board, pin);
  }
  table_end_event(use);
  return pinned != Pinned::kNotLive;
}

}  // namespace lumo
