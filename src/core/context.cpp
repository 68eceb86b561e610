#include "core/context.h"

namespace lumo {
namespace {

// Renderers before the players they show, players before the sources they read.
void release_records(Context& context) {
  empty_table(context.renderers);
  empty_table(context.players);
  empty_table(context.sources);
}

}  // namespace

// Unload of the library: no lock, but the same order as close_all.
Context::~Context() { release_records(*this); }

Context& get_context() {
  // A function-local static: initialised once, safely, on first use from any
  // thread, and destroyed when the library leaves the process.
  static Context context;
  return context;
}

void close_all(Context& context) {
  release_records(context);
  context.is_open = false;
  context.update_locked = false;
  context.updating = false;
}

}  // namespace lumo
