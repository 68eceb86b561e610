// lumo_open, lumo_reset, lumo_close, lumo_is_open.
#include <new>

#include "core/context.h"
#include "lumo.h"

namespace lumo {
namespace {

// Zero is refused too, so build_tables gives each table at least one slot.
bool valid_count(int count) {
  return count >= 1 && count <= LUMO_MAX_TABLE_SIZE;
}

bool valid_counts(int sources, int players, int renderers) {
  return valid_count(sources) && valid_count(players) && valid_count(renderers);
}

int build_tables(Context& context, int sources, int players, int renderers) {
  try {
    context.sources.resize(static_cast<size_t>(sources));
    context.players.resize(static_cast<size_t>(players));
    context.renderers.resize(static_cast<size_t>(renderers));
  } catch (const std::bad_alloc&) {
    // A throw part-way, say at players, leaves sources already sized; closing drops all three
    // tables, so a failed build leaves none behind.
    close_all(context);
    return ERR_ALLOC_FAILED;
  }
  context.is_open = true;
  return OK;
}

}  // namespace
}  // namespace lumo

using namespace lumo;

extern "C" {

LUMO_API int lumo_open(int source_count, int player_count, int renderer_count) {
  return with_context(ERR_ALLOC_FAILED, [&](Context& c) {
    // Tested before the counts, so a second open gets this answer whatever its counts are, and the
    // live tables stay as they were.
    if (c.is_open) return static_cast<int>(ERR_ALREADY_OPEN);
    if (!valid_counts(source_count, player_count, renderer_count)) {
      return static_cast<int>(ERR_NOT_OPEN);
    }
    return build_tables(c, source_count, player_count, renderer_count);
  });
}

LUMO_API int lumo_reset(int source_count, int player_count,
                        int renderer_count) {
  return with_context(ERR_ALLOC_FAILED, [&](Context& c) {
    // Closing comes before the counts are checked: a reset with a bad count still drops every
    // record and leaves the context closed.
    close_all(c);
    if (!valid_counts(source_count, player_count, renderer_count)) {
      return static_cast<int>(ERR_NOT_OPEN);
    }
    return build_tables(c, source_count, player_count, renderer_count);
  });
}

LUMO_API void lumo_close(void) {
  with_context_void([](Context& c) { close_all(c); });
}

LUMO_API bool lumo_is_open(void) {
  // Also false when the lock cannot be taken.
  return with_context(false, [](Context& c) { return c.is_open; });
}

}  // extern "C"
