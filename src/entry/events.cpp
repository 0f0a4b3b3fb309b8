/*
 * Unpacks an event word for the host's optional callback.
 */
#include "entry/events.h"

namespace fabric {

void deliver_event(const FabricState* state, uint32_t class_and_code, const uint8_t* payload) {
  auto on_event = state->config->on_event;
  // Word 0x20005 gives class 2, code 5.
  if (on_event != nullptr) on_event(class_and_code >> 16, class_and_code & 0xFFFF, payload);
}

}  // namespace fabric
