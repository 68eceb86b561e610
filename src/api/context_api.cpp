// The exported calls of the library as a whole: its version, opening,
// resetting and closing it, and the update tick.
#include <new>

#include "core/context.h"
#include "lumo.h"
#include "player/tick.h"
#include "player/tick_list.h"
#include "render/graphics_bridge.h"
#include "render/render_event.h"
#include "threads/worker_pool.h"

namespace lumo {
namespace {

// No thread of the library outlives the context: once every player is gone,
// the workers are joined.
void close_library(Context& context) {
  // Players go before the tick list and the workers last, because the join in pool_stop must come
  // when no player is left to hand them work.
  close_all(context);
  clear_tick_list();
  pool_stop();
}

// Both ends are allowed: 1 and LUMO_MAX_TABLE_SIZE pass, while 0 and negative counts fail. This
// also keeps the casts to size_t in build_tables from turning a negative count into a huge one.
bool valid_count(int count) {
  return count >= 1 && count <= LUMO_MAX_TABLE_SIZE;
}

bool valid_counts(int sources, int players, int renderers) {
  return valid_count(sources) && valid_count(players) && valid_count(renderers);
}

// Expects counts that valid_counts has accepted. is_open is set only once all three tables have
// their size, so a resize that throws on the second or third table goes through close_library and
// never marks the library open.
int build_tables(Context& context, int sources, int players, int renderers) {
  try {
    context.sources.resize(static_cast<size_t>(sources));
    context.players.resize(static_cast<size_t>(players));
    context.renderers.resize(static_cast<size_t>(renderers));
  } catch (const std::bad_alloc&) {
    close_library(context);
    return ERR_ALLOC_FAILED;
  }
  context.is_open = true;
  return OK;
}

}  // namespace
}  // namespace lumo

using namespace lumo;

extern "C" {

LUMO_API int lumo_version(void) { return LUMO_VERSION; }

LUMO_API int lumo_open(int source_count, int player_count, int renderer_count) {
  return with_context(ERR_ALLOC_FAILED, [&](Context& c) {
    // A second open leaves the running tables and their handles untouched; changing the sizes
    // takes lumo_reset, or a close first.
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
    // Closing comes before the counts are checked, so a refused reset still ends everything:
    // lumo_reset(0, 4, 4) closes all players and then answers ERR_NOT_OPEN with no new tables
    // built.
    close_library(c);
    if (!valid_counts(source_count, player_count, renderer_count)) {
      return static_cast<int>(ERR_NOT_OPEN);
    }
    return build_tables(c, source_count, player_count, renderer_count);
  });
}

LUMO_API void lumo_close(void) {
  with_context_void([](Context& c) { close_library(c); });
}

LUMO_API bool lumo_is_open(void) {
  return with_context(false, [](Context& c) { return c.is_open; });
}

LUMO_API int lumo_update(double dt) {
  return with_context(static_cast<int>(ERR_NOT_OPEN),
                      [dt](Context& c) { return tick(c, dt); });
}

LUMO_API void lumo_update_lock(lumo_bool_arg locked) {
  with_context_void([on = locked != 0](Context& c) { c.update_locked = on; });
}

LUMO_API bool lumo_is_updating(void) {
  return with_context(false, [](Context& c) { return c.updating; });
}

// The engine's plug-in entry points.
LUMO_API void UnityPluginLoad(IUnityInterfaces* interfaces) {
  bridge_load(interfaces);
}

LUMO_API void UnityPluginUnload(void) {
  // The bridge is unloaded first and outside the context lock; only then are the players closed
  // and the workers joined under it.
  bridge_unload();
  with_context_void([](Context& c) { close_library(c); });
}

LUMO_API LumoRenderEventFunc GetRenderEventFunc(void) {
  return render_event_function();
}

}  // extern "C"
