// Events as the module posts them to a host, recorded for tests.
#pragma once

#include <cstdint>
#include <ostream>
#include <vector>

namespace test_support {

struct RecordedEvent {
  uint32_t event_class;
  uint32_t code;
  std::vector<uint8_t> payload;  // byte 0 is the payload's length, as posted
  bool operator==(const RecordedEvent& o) const {
    return event_class == o.event_class && code == o.code && payload == o.payload;
  }
};

inline std::ostream& operator<<(std::ostream& out, const RecordedEvent& e) {
  out << "{class " << e.event_class << ", code 0x" << std::hex << e.code << std::dec << ", payload";
  for (uint8_t b : e.payload) out << ' ' << unsigned{b};
  return out << "}";
}

inline std::vector<RecordedEvent>& recorded_events() {
  static std::vector<RecordedEvent> events;
  return events;
}

// An on_event callback for PlatformConfig.
inline FABRIC_STANDARD_CALL void record_event(uint32_t event_class, uint32_t code, const uint8_t* payload) {
  recorded_events().push_back({event_class, code, std::vector<uint8_t>(payload, payload + payload[0])});
}

}  // namespace test_support
