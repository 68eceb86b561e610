#include "render/render_table.h"

#include <condition_variable>
#include <mutex>
#include <new>

#include "render/renderer.h"

namespace lumo {
namespace {

// An event counts itself in busy[epoch % 2]; a waiter moves the epoch on and
// waits for the other count, so that events starting after it do not keep
// it waiting.
struct Entry {
  std::mutex lock;
  std::condition_variable idle;
  Renderer* renderer = nullptr;
  int busy[2] = {0, 0};
  unsigned epoch = 0;
};

// Never destroyed, and in static storage: render events may still come
// while the library is unloaded, and making it allocates nothing.
Entry* entries() {
  alignas(Entry) static unsigned char storage[sizeof(Entry) * kEventSlots];
  static Entry* const table = [] {
    Entry* first = reinterpret_cast<Entry*>(storage);
    for (int i = 0; i < kEventSlots; ++i) new (first + i) Entry();
    return first;
  }();
  return table;
}

Entry* entry(int slot) {
  if (slot < 0 || slot >= kEventSlots) return nullptr;
  return &entries()[slot];
}

}  // namespace

void table_renderer_opened(Renderer& r) {
  Entry* e = entry(r.slot);
  if (!e) return;
  std::unique_lock<std::mutex> guard(e->lock);
  // A renderer of this slot that is still on its way out has been waited
  // for already; this only guards the order.
  e->idle.wait(guard, [&] { return e->busy[0] == 0 && e->busy[1] == 0; });
  e->renderer = &r;
}

void table_renderer_closed(Renderer& r) {
  Entry* e = entry(r.slot);
  if (!e) return;
  std::unique_lock<std::mutex> guard(e->lock);
  if (e->renderer != &r) return;
  e->renderer = nullptr;
  e->idle.wait(guard, [&] { return e->busy[0] == 0 && e->busy[1] == 0; });
}

void table_wait_events(Renderer& r) {
  Entry* e = entry(r.slot);
  if (!e) return;
  std::unique_lock<std::mutex> guard(e->lock);
  if (e->renderer != &r) return;
  const unsigned before = e->epoch % 2;
  e->epoch += 1;
  e->idle.wait(guard, [&] { return e->busy[before] == 0; });
}

EventUse table_begin_event(int slot) {
  EventUse use;
  Entry* e = entry(slot);
  if (!e) return use;
  std::lock_guard<std::mutex> guard(e->lock);
  if (!e->renderer) return use;
  use.renderer = e->renderer;
  use.slot = slot;
  use.parity = static_cast<int>(e->epoch % 2);
  e->busy[use.parity] += 1;
  return use;
}

void table_end_event(const EventUse& use) {
  Entry* e = entry(use.slot);
  if (!e || !use.renderer) return;
  std::lock_guard<std::mutex> guard(e->lock);
  e->busy[use.parity] -= 1;
  if (e->busy[use.parity] == 0) e->idle.notify_all();
}

}  // namespace lumo
