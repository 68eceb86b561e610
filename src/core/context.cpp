#include "core/context.h"

#include "player/player.h"
#include "render/renderer.h"
#include "source/file_source.h"

namespace lumo {

Context::~Context() {
  // Unload of the library: no lock, but the same order as close_all.
  empty_table(renderers);
  empty_table(players);
  empty_table(sources);
}

Context& get_context() {
  // A function-local static: initialised once, safely, on first use from any
  // thread, and destroyed when the library leaves the process.
  static Context context;
  return context;
}

void close_all(Context& context) {
  empty_table(context.renderers);
  empty_table(context.players);
  empty_table(context.sources);
  context.is_open = false;
  context.update_locked = false;
  context.updating = false;
}

}  // namespace lumo
