// Posting events to the host's on_event callback.
#pragma once

#include <stdint.h>

#include "entry/fabric_state.h"

namespace fabric {

// Class and code travel as one word, the class in bits 31:16: every call
// site then pushes a single constant.
constexpr uint32_t event_word(uint32_t event_class, uint32_t code) { return event_class << 16 | code; }

// Hands (class, code, payload) to on_event when the host has set it. One
// body for every event the module posts: the test of the callback is then
// not repeated at each of them.
FABRIC_INTERNAL_CALL void deliver_event(const FabricState* state, uint32_t class_and_code, const uint8_t* payload);

// The payload, length byte first, lives in the caller's frame for the call.
template <typename... Fields>
void post_event(const FabricState* state, uint32_t event_class, uint32_t code, Fields... fields) {
  const uint8_t payload[] = {static_cast<uint8_t>(sizeof...(fields) + 1), static_cast<uint8_t>(fields)...};
  deliver_event(state, event_word(event_class, code), payload);
}

}  // namespace fabric
