// Posting events to the host's on_event callback.
#pragma once

#include <stdint.h>

#include "entry/fabric_state.h"

namespace fabric {

// Posts (class, code, payload) when the host has set on_event; the payload,
// length byte first, is built only then, in this frame.
template <typename... Fields>
void post_event(const FabricState* state, uint32_t event_class, uint32_t code, Fields... fields) {
  auto on_event = state->config->on_event;
  if (on_event == nullptr) return;
  const uint8_t payload[] = {static_cast<uint8_t>(sizeof...(fields) + 1), static_cast<uint8_t>(fields)...};
  on_event(event_class, code, payload);
}

}  // namespace fabric
