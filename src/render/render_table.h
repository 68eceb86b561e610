// Where a render event finds its renderer without the library's lock: one
// entry for each renderer slot an event can name, each behind a lock of its
// own that is held only to look the renderer up or count an event, never
// while anything decodes. A renderer leaves its entry only once no event
// uses it any more, so after a renderer is closed (or rebound) no event
// touches its textures.
#ifndef LUMO_RENDER_RENDER_TABLE_H
#define LUMO_RENDER_RENDER_TABLE_H

namespace lumo {

struct Renderer;

// Render events name renderer slots 0..255.
inline constexpr int kEventSlots = 256;

// The renderer has just been stored in its slot.
void table_renderer_opened(Renderer& renderer);
// The renderer is going: it leaves its entry, and this waits until no event
// uses it.
void table_renderer_closed(Renderer& renderer);
// Waits until the events that use the renderer at this moment are over:
// after its bindings changed, none still uploads into the old textures.
void table_wait_events(Renderer& renderer);

// A render event's use of the renderer in `slot`: null when there is none.
// The renderer stays alive until table_end_event.
struct EventUse {
  Renderer* renderer = nullptr;
  int slot = -1;
  int parity = 0;
};
EventUse table_begin_event(int slot);
void table_end_event(const EventUse& use);

}  // namespace lumo

#endif
