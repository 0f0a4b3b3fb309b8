/*
 * Copies each delivered event into an Event of its own, and turns its numbers into text on request
 * through the module's name catalogue, with fallbacks for what the catalogue lacks.
 */
#include "fabric-sim/run/events.h"

#include "fabric-sim/description/names.h"
#include "fabric/event_names.h"

namespace fabric_sim {

Event Event::delivered(uint32_t event_class, uint32_t code, const uint8_t* payload) {
  Event e;
  e.event_class = event_class;
  e.code = code;
  // The length counts itself: a first byte of 4 copies the 3 bytes after it, while 0 or 1 leaves
  // the payload empty.
  if (payload != nullptr && payload[0] > 1) e.payload.assign(payload + 1, payload + payload[0]);
  return e;
}

std::string Event::class_name() const {
  const char* name = fabric_event_class_name(event_class);
  return name ? name : "class " + std::to_string(event_class);
}

std::string Event::name() const {
  const FabricEventName* e = fabric_event_name(code);
  return e ? e->name : "unknown event " + hex(code, 4);
}

std::vector<EventField> Event::fields() const {
  const FabricEventName* e = fabric_event_name(code);
  std::vector<EventField> out;
  for (size_t i = 0; i < payload.size(); ++i) {
    // The bound precedes the array access, since a payload may hold more bytes than the catalogue
    // has names.
    const bool named = e && i < FABRIC_EVENT_MAX_FIELDS && e->fields[i] != nullptr;
    out.push_back(EventField{named ? e->fields[i] : "byte" + std::to_string(i + 1), payload[i]});
  }
  return out;
}

std::string Event::fields_text() const {
  std::string text;
  for (const EventField& f : fields()) {
    const bool as_hex = f.value == 0xFF || f.name == "base_family" || f.name == "extended_family";
    text += (text.empty() ? "" : " ") + f.name + "=" + (as_hex ? hex(f.value, 2) : std::to_string(f.value));
  }
  return text;
}

}  // namespace fabric_sim
