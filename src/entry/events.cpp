#include "entry/events.h"

namespace fabric {

void deliver_event(const FabricState* state, uint32_t event_class, uint32_t code, const uint8_t* payload) {
  auto on_event = state->config->on_event;
  if (on_event != nullptr) on_event(event_class, code, payload);
}

}  // namespace fabric
