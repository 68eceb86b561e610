/*
 * Puts names to the library's integer result codes by a linear search through a table built from
 * the constants in lumo.h. The session uses it to word its messages about refused calls.
 */
#include "result_names.h"

#include "lumo.h"

namespace lumo_play {
namespace {

struct Name {
  int code;
  const char* name;
};

// #code takes the argument's spelling, not its value, so number and text come from one identifier
// and cannot drift apart.
#define LUMO_NAME(code) \
  { code, #code }
// A new result code needs a row here to be printed by name.
constexpr Name kNames[] = {
    LUMO_NAME(OK),
    LUMO_NAME(ERR_ALREADY_OPEN),
    LUMO_NAME(ERR_NOT_OPEN),
    LUMO_NAME(ERR_ALLOC_FAILED),
    LUMO_NAME(ERR_SOURCE_TABLE_FULL),
    LUMO_NAME(ERR_SOURCE_HANDLE),
    LUMO_NAME(ERR_SOURCE_CLOSED),
    LUMO_NAME(ERR_SOURCE_NULL_URI),
    LUMO_NAME(ERR_SOURCE_OPEN_FAILED),
    LUMO_NAME(ERR_SOURCE_REFUSED),
    LUMO_NAME(ERR_SOURCE_SIZE),
    LUMO_NAME(ERR_SOURCE_BAD_URI),
    LUMO_NAME(ERR_PLAYER_TABLE_FULL),
    LUMO_NAME(ERR_PLAYER_HANDLE),
    LUMO_NAME(ERR_PLAYER_CLOSED),
    LUMO_NAME(ERR_PLAYER_TIME),
    LUMO_NAME(ERR_PLAYER_BACKEND),
    LUMO_NAME(ERR_PLAYER_NORMALIZE),
    LUMO_NAME(ERR_PLAYER_SETUP),
    LUMO_NAME(NOTE_ALREADY_PLAYING),
    LUMO_NAME(NOTE_NOT_PLAYING),
    LUMO_NAME(ERR_RENDERER_TABLE_FULL),
    LUMO_NAME(ERR_RENDERER_HANDLE),
    LUMO_NAME(ERR_RENDERER_PLAYER),
    LUMO_NAME(ERR_RENDERER_CLOSED),
    LUMO_NAME(ERR_BACKEND_NOT_MOUNTED),
    LUMO_NAME(NOTE_UPDATE_LOCKED),
    LUMO_NAME(NOTE_UPDATE_BUSY),
};
#undef LUMO_NAME

}  // namespace

std::string describe_result(int code) {
  for (const Name& n : kNames) {
    if (n.code == code) {
      return std::string(n.name) + " (" + std::to_string(code) + ")";
    }
  }
  // The number is kept in the text so that an unlisted code can still be looked up.
  return "unknown result (" + std::to_string(code) + ")";
}

}  // namespace lumo_play
