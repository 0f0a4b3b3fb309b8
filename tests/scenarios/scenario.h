// A whole run of fabric_init on a model board, as a host calls it.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fabric/fabric_init.h"
#include "sim/board.h"

namespace scenario {

struct Event {
  uint32_t event_class;
  uint32_t code;
  std::vector<uint8_t> payload;  // without the length byte
  bool operator==(const Event& o) const {
    return event_class == o.event_class && code == o.code && payload == o.payload;
  }
};

inline std::vector<Event>& events() {
  static std::vector<Event> recorded;
  return recorded;
}

inline void record_event(uint32_t event_class, uint32_t code, const uint8_t* payload) {
  events().push_back({event_class, code, std::vector<uint8_t>(payload + 1, payload + payload[0])});
}

inline std::ostream& operator<<(std::ostream& os, const Event& e) {
  os << "{class " << e.event_class << ", 0x" << std::hex << e.code << std::dec << ",";
  for (uint8_t b : e.payload) os << " " << int(b);
  return os << "}";
}

class Scenario : public ::testing::Test {
 protected:
  Scenario() {
    config.bus_start = 0x00;
    config.bus_max = 0xFF;
    config.bus_increment = 0x20;
    config.on_event = record_event;
  }

  void run() {
    events().clear();
    fabric_init(&config);
  }

  void expect_checks_clean() {
    for (const sim::CheckResult& check : board.check_all()) {
      std::string problems;
      for (const std::string& p : check.problems) problems += "\n  " + p;
      EXPECT_TRUE(check.ok()) << check.name << ":" << problems;
    }
  }

  uint32_t reg(int position, uint8_t function, uint16_t offset) const {
    return board.processor(position).f(function).peek(offset);
  }
  uint32_t field(int position, uint8_t function, uint16_t offset, unsigned hi, unsigned lo) const {
    return sim::get_field(reg(position, function, offset), hi, lo);
  }

  sim::Board board;
  PlatformConfig config{};
};

}  // namespace scenario
