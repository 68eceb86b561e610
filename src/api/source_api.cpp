// The exported calls of sources: opening one on a URI, closing it, and the
// backend test.
#include <algorithm>

#include "core/context.h"
#include "lumo.h"
#include "platform/file_io.h"
#include "platform/file_source.h"
#include "platform/uri.h"
#include "player/player.h"

using namespace lumo;

namespace {

// Opens files as sources in a fixed table and closes them again, with the slot index as the
// handle. Opening checks the arguments and finds a free slot before it touches the file, so a full
// table costs no file access, and the slot is filled only once the file has opened. Closing
// refuses a source while a player still names its index, so players have to be closed first. All
// of it runs under the context lock.
int open_source(Context& c, const char* uri, int offset, int length) {
  if (!c.is_open) return ERR_NOT_OPEN;
  if (!uri) return ERR_SOURCE_NULL_URI;
  if (offset < 0 || length < 0) return ERR_SOURCE_REFUSED;
  const int slot = find_free_slot(c.sources);
  if (slot < 0) return ERR_SOURCE_TABLE_FULL;
  const auto path = uri_to_path(uri, platform::kPathSeparator);
  if (!path) return ERR_SOURCE_BAD_URI;
  int result = OK;
  auto source = open_file_source(*path, offset, length, result);
  if (!source) return result;
  c.sources[static_cast<size_t>(slot)] = std::move(source);
  return slot;
}

bool source_in_use(const Context& c, int index) {
  return std::any_of(c.players.begin(), c.players.end(),
                     [index](const std::shared_ptr<Player>& player) {
                       // Players name their source by index, so the whole player table is
                       // searched; empty slots are skipped by the null test.
                       return player && player->source_index == index;
                     });
}

int close_source(Context& c, int index) {
  if (!in_range(c.sources, index)) return ERR_SOURCE_HANDLE;
  auto& slot = c.sources[static_cast<size_t>(index)];
  if (!slot) return ERR_SOURCE_CLOSED;
  // The use test comes last, after range and emptiness, so each failure keeps its own code.
  // Emptying the slot under a player would leave its source_index pointing at nothing, or at
  // whatever source is opened there next.
  if (source_in_use(c, index)) return ERR_SOURCE_REFUSED;
  slot.reset();
  return OK;
}

}  // namespace

extern "C" {

LUMO_API int lumo_source_open_from_uri(const char* uri, int /*unused*/,
                                       int offset, int length) {
  return with_context(
      static_cast<int>(ERR_SOURCE_OPEN_FAILED),
      [&](Context& c) { return open_source(c, uri, offset, length); });
}

LUMO_API int lumo_source_close(int source) {
  return with_context(static_cast<int>(ERR_SOURCE_HANDLE),
                      [&](Context& c) { return close_source(c, source); });
}

LUMO_API bool lumo_source_is_open(int source) {
  return with_context(false, [&](Context& c) {
    return c.is_open && lookup(c.sources, source) != nullptr;
  });
}

LUMO_API bool lumo_source_backend_is_mounted(int backend) {
  // Only the software backend exists, and lumo_player_backend_is_mounted relies on this same
  // answer for players.
  return backend == BACKEND_SOFTWARE;
}

}  // extern "C"
