// A whole run of fabric_init on a model board, as a host calls it.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "fabric/fabric_init.h"
#include "sim/board.h"
#include "sim/module_watch.h"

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

inline FABRIC_STANDARD_CALL void record_event(uint32_t event_class, uint32_t code, const uint8_t* payload) {
  events().push_back({event_class, code, std::vector<uint8_t>(payload + 1, payload + payload[0])});
}

// The two progress events every scenario sees.
inline Event node_added(uint8_t node, uint8_t link, uint8_t number) {
  return {EV_CLASS_INFO, EV_COH_NODE_ADDED, {node, link, number}};
}
inline Event chain_end(uint8_t node, uint8_t link, uint8_t depth) {
  return {EV_CLASS_INFO, EV_NC_CHAIN_END, {node, link, depth}};
}

inline std::ostream& operator<<(std::ostream& os, const Event& e) {
  os << "{class " << e.event_class << ", 0x" << std::hex << e.code << std::dec << ",";
  for (uint8_t b : e.payload) os << " " << int(b);
  return os << "}";
}

// Every register of every processor function and of every chain device, as
// the model holds it (peek: no access, no side effect).
using RegisterState = std::map<std::tuple<std::string, int, int>, uint32_t>;

inline RegisterState register_state(sim::Board& board) {
  RegisterState state;
  for (int p = 0; p < board.processor_count(); ++p) {
    sim::Processor& processor = board.processor(p);
    for (uint8_t fn = 0; fn < 5; ++fn) {
      if (fn == 4 && processor.params().family == sim::Family::k0Fh) continue;
      for (int reg = 0; reg < 0x1000; reg += 4) {
        if (processor.f(fn).declared(static_cast<uint16_t>(reg)))
          state[{"P" + std::to_string(p), fn, reg}] = processor.f(fn).peek(static_cast<uint16_t>(reg));
      }
    }
    for (uint8_t link = 0; link < processor.link_count(); ++link) {
      sim::IoChain* chain = board.chain_at(p, link);
      for (size_t d = 0; chain != nullptr && d < chain->size(); ++d) {
        sim::ConfigFunction* f0 = chain->device(d).function(0);
        const std::string name = "P" + std::to_string(p) + " L" + std::to_string(link) + " #" + std::to_string(d);
        for (int reg = 0; reg < 0x100; reg += 4) state[{name, 0, reg}] = f0->peek(static_cast<uint16_t>(reg));
      }
    }
  }
  return state;
}

inline std::string differences(const RegisterState& first, const RegisterState& second) {
  std::ostringstream out;
  for (const auto& [where, value] : first) {
    const auto other = second.find(where);
    const uint32_t again = other == second.end() ? 0xDEADBEEF : other->second;
    if (again != value) {
      out << "\n  " << std::get<0>(where) << " F" << std::get<1>(where) << " 0x" << std::hex << std::get<2>(where)
          << ": 0x" << value << ", then 0x" << again << std::dec;
    }
  }
  return out.str();
}

class Scenario : public ::testing::Test {
 protected:
  sim::ModuleUse use;
  Scenario() {
    config.bus_start = 0x00;
    config.bus_max = 0xFF;
    config.bus_increment = 0x20;
    config.on_event = record_event;
  }

  // Runs as firmware would, on a stack of its own: the module must never
  // reach an allocator, and its stack stays within the firmware's budget.
  void run() {
    events().clear();
    use = sim::run_module_watched(&config);
    EXPECT_EQ(use.module_allocations, 0u) << "the module called an allocator";
  }

  void expect_checks_clean() {
    for (const sim::CheckResult& check : board.check_all()) {
      std::string problems;
      for (const std::string& p : check.problems) problems += "\n  " + p;
      EXPECT_TRUE(check.ok()) << check.name << ":" << problems;
    }
  }

  // Changes a processor link's description before it is joined or given a
  // chain; both keep what is described and set only the link's type.
  template <typename Edit>
  void describe_link(int position, uint8_t link, Edit edit) {
    sim::ProcessorLinkSpec params = board.processor(position).params().links[link];
    edit(params);
    board.processor(position).set_link(link, params);
  }
  // A link with 8 bits each way, as a sublink has.
  void eight_bit_link(int position, uint8_t link) {
    describe_link(position, link, [](sim::ProcessorLinkSpec& l) { l.max_width_in_code = l.max_width_out_code = 0; });
  }

  // A fabric reduced to node 0 leaves the other processors as discovery left
  // them, and some checks cannot hold then; the test names those it leaves
  // out ("routing", "chains") and says why.
  void expect_checks_clean_except(const std::vector<std::string>& skipped) {
    for (const sim::CheckResult& check : board.check_all()) {
      if (std::find(skipped.begin(), skipped.end(), check.name) != skipped.end()) continue;
      std::string problems;
      for (const std::string& p : check.problems) problems += "\n  " + p;
      EXPECT_TRUE(check.ok()) << check.name << ":" << problems;
    }
  }

  // A link as programmed, at a processor or at a device: the width byte
  // (transmit code in bits 6:4, receive code in bits 2:0, as in bits 30:24 of
  // the link control register) and the frequency code.
  uint32_t widths(int position, uint8_t link) const {
    const sim::Processor& p = board.processor(position);
    return uint32_t{p.width_out_code(link)} << 4 | p.width_in_code(link);
  }
  uint32_t frequency(int position, uint8_t link) const { return board.processor(position).frequency_code(link); }
  static uint32_t widths(const sim::IoDevice& io, uint8_t link) {
    return uint32_t{io.width_out_code(link)} << 4 | io.width_in_code(link);
  }
  const sim::IoDevice& device(int position, uint8_t link, size_t index) const {
    return board.chain_at(position, link)->device(index);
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
