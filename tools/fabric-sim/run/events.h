// The events a run delivered, with the names of their classes, codes and
// payload fields, so that a report can say "EV_COH_NODE_ADDED node=0 link=1
// new_node=1" rather than "5 4100 04 00 01 01".
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fabric_sim {

struct EventField {
  std::string name;
  uint8_t value;
};

struct Event {
  uint32_t event_class = 0;
  uint32_t code = 0;
  std::vector<uint8_t> payload;  // the bytes after the length byte

  std::string class_name() const;  // "error", "hw-fault", "warning", "info"
  std::string name() const;        // "EV_COH_NODE_ADDED"; "unknown event 0x...." for codes outside the catalogue
  std::vector<EventField> fields() const;
  // "node=0 link=1 new_node=1"
  std::string fields_text() const;
  // Copies an event as on_event delivers it: payload[0] is the length, itself included.
  static Event delivered(uint32_t event_class, uint32_t code, const uint8_t* payload);
};

}  // namespace fabric_sim
