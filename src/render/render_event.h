// The render-event callback the engine runs on its render thread.
#ifndef LUMO_RENDER_RENDER_EVENT_H
#define LUMO_RENDER_RENDER_EVENT_H

#include "platform/unity_interfaces.h"

namespace lumo {

using RenderEventCallback = void(UNITY_INTERFACE_API*)(int event_id);

// Uploads renderer slot (event id - RENDER_EVENT_BASE) for event ids of
// this library, and leaves every other id alone.
RenderEventCallback render_event_function();

}  // namespace lumo

#endif
