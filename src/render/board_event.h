// A render event that never takes the library's lock: for a renderer whose
// player publishes its picture (decode-ahead and asynchronous seeks on), the
// upload reads the published view, so it never waits for a call that
// decodes, seeks, converts or reads the file.
#ifndef LUMO_RENDER_BOARD_EVENT_H
#define LUMO_RENDER_BOARD_EVENT_H

namespace lumo {

// Handles the event for renderer `slot` and answers true, or answers false
// when its player does not publish: the event then takes the library's lock.
bool upload_from_board(int slot);

}  // namespace lumo

#endif
