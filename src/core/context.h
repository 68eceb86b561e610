// The one process-wide record, its lock and the three slot tables.
#ifndef LUMO_CORE_CONTEXT_H
#define LUMO_CORE_CONTEXT_H

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace lumo {

struct FileSource;
struct Player;
struct Renderer;

// A slot is a shared pointer, empty when free; its index is the handle.
template <typename T>
using SlotTable = std::vector<std::shared_ptr<T>>;

struct Context {
  std::recursive_mutex lock;
  bool is_open = false;
  bool update_locked = false;
  bool updating = false;
  SlotTable<FileSource> sources;
  SlotTable<Player> players;
  SlotTable<Renderer> renderers;

  ~Context();
};

Context& get_context();

// Releases every record (renderers, players, sources) and clears the flags.
// The lock must be held.
void close_all(Context& context);

template <typename T>
bool in_range(const SlotTable<T>& table, int handle) {
  return handle >= 0 && static_cast<size_t>(handle) < table.size();
}

// A reference to the record in the slot, or empty for an invalid handle.
template <typename T>
std::shared_ptr<T> lookup(const SlotTable<T>& table, int handle) {
  if (!in_range(table, handle)) return nullptr;
  return table[static_cast<size_t>(handle)];
}

// Lowest free slot, or -1 when the table is full.
template <typename T>
int find_free_slot(const SlotTable<T>& table) {
  for (size_t i = 0; i < table.size(); ++i) {
    if (!table[i]) return static_cast<int>(i);
  }
  return -1;
}

// Releases the slots in ascending order, then drops the storage.
template <typename T>
void empty_table(SlotTable<T>& table) {
  for (auto& slot : table) slot.reset();
  SlotTable<T>().swap(table);
}

// Runs body(context) with the lock held, the prologue of every exported call.
// Nothing may escape through the C interface: if the lock cannot be taken or
// the body runs out of memory, the call answers `on_failure`, the same value
// it gives for a bad handle or a closed context.
template <typename Fallback, typename Body>
auto with_context(Fallback on_failure, Body&& body) noexcept
    -> decltype(body(std::declval<Context&>())) {
  using Result = decltype(body(std::declval<Context&>()));
  try {
    Context& context = get_context();
    std::lock_guard<std::recursive_mutex> guard(context.lock);
    return body(context);
  } catch (...) {
    return static_cast<Result>(on_failure);
  }
}

template <typename Body>
void with_context_void(Body&& body) noexcept {
  try {
    Context& context = get_context();
    std::lock_guard<std::recursive_mutex> guard(context.lock);
    body(context);
  } catch (...) {
  }
}

}  // namespace lumo

#endif
