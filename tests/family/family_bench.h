// A bench for the family operations: processors wired straight to bus 0,
// device 0x18 + node, IO devices at their own (bus, device), the operations
// record selected for node 0, and a FabricState whose port table a test fills.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "entry/fabric_state.h"
#include "family/family_ops.h"
#include "sim/io_device.h"
#include "sim/machine.h"
#include "sim/processor.h"
#include "support/recorded_events.h"

namespace family_bench {

using Event = test_support::RecordedEvent;
using test_support::record_event;
using test_support::recorded_events;

inline sim::ProcessorSpec family_10h(uint8_t model = 2) {
  sim::ProcessorSpec params;
  params.family = sim::Family::k10h;
  params.model = model;
  return params;
}

// With model 0x41 a test that sets stepping 3 gets 0x13 in the low byte of the revision, the first
// value the large-fabric tuning no longer counts as early.
inline sim::ProcessorSpec family_0fh() {
  sim::ProcessorSpec params;
  params.family = sim::Family::k0Fh;
  params.model = 0x41;
  return params;
}

// Bus 0 is implied, as bits 20 and up stay clear. Node 1, function 3, register 0xDC gives 0xC8000
// + 0x3000 + 0xDC = 0xCB0DC.
inline uint32_t node_addr(uint8_t node, uint8_t function, uint16_t reg) {
  return (uint32_t{0x18u + node} << 15) | (uint32_t{function} << 12) | reg;
}

class Bench {
 public:
  // Takes at least one spec, since last_node is the count less one. The processors are attached
  // before the operations are selected for node 0, and node_limit is read from the record that
  // selection fills, so this order must stay. Events and log are cleared last, leaving a test to
  // see only what its own calls cause.
  explicit Bench(const std::vector<sim::ProcessorSpec>& specs) {
    for (size_t n = 0; n < specs.size(); ++n) {
      processors_.push_back(std::make_unique<sim::Processor>(&machine, specs[n], "node " + std::to_string(n)));
      machine.attach(0, static_cast<uint8_t>(0x18 + n), processors_.back().get());
    }
    selected = fabric::select_family_ops(0, &ops);
    state.config = &config;
    state.ops = &ops;
    state.last_node = static_cast<uint8_t>(specs.size() - 1);
    state.node_limit = ops.max_nodes;
    config.on_event = record_event;
    recorded_events().clear();
    machine.clear_log();
  }

  sim::Processor& node(size_t n) { return *processors_.at(n); }

  // The device is held by pointer, so the returned reference stays good when more devices are
  // added.
  sim::IoDevice& add_device(uint8_t bus, uint8_t device, const sim::IoDeviceSpec& params) {
    devices_.push_back(std::make_unique<sim::IoDevice>(&machine, params, "device " + std::to_string(device)));
    machine.attach(bus, device, devices_.back().get());
    return *devices_.back();
  }

  // Appends a pair to the port table and returns its two ends.
  std::pair<fabric::PortEntry*, fabric::PortEntry*> add_pair(const fabric::PortEntry& near,
                                                             const fabric::PortEntry& far) {
    // Pair k takes slots 2k and 2k + 1, so the third pair lands in 4 and 5. The returned pointers
    // lead into the table itself and show what the operations later write there.
    uint8_t k = state.link_count++;
    state.ports[2 * k] = near;
    state.ports[2 * k + 1] = far;
    return {&state.ports[2 * k], &state.ports[2 * k + 1]};
  }

  // Configuration writes to one address, values in order.
  std::vector<uint32_t> writes_to(uint32_t addr) const {
    std::vector<uint32_t> values;
    for (const sim::Access& a : machine.cfg_accesses()) {
      if (a.kind == sim::AccessKind::CfgWrite && a.where == addr) values.push_back(static_cast<uint32_t>(a.value));
    }
    return values;
  }

  // Counts reads as well as writes, so 0 proves a register was never touched.
  size_t accesses_to(uint32_t addr) const {
    size_t n = 0;
    for (const sim::Access& a : machine.cfg_accesses()) n += a.where == addr;
    return n;
  }

  size_t cfg_writes() const {
    size_t n = 0;
    for (const sim::Access& a : machine.cfg_accesses()) n += a.kind == sim::AccessKind::CfgWrite;
    return n;
  }

  sim::Machine machine;
  PlatformConfig config{};
  fabric::FamilyOps ops{};
  // Holds pointers to config and ops of this same bench, so a test can change either after
  // construction and the operations see it.
  fabric::FabricState state{};
  bool selected = false;

 private:
  std::vector<std::unique_ptr<sim::Processor>> processors_;
  std::vector<std::unique_ptr<sim::IoDevice>> devices_;
};

// Fields not set here start at zero, including cfg_addr, which gather_link_caps fills in for
// processor ends.
inline fabric::PortEntry processor_port(uint8_t node, uint8_t link) {
  fabric::PortEntry p{};
  p.kind = fabric::kPortProcessor;
  p.node = node;
  p.link = link;
  return p;
}

// The node and host_link name the processor link the chain hangs from, while link picks the
// device's own link, 0 or 1.
inline fabric::PortEntry io_port(uint8_t node, uint8_t host_link, uint8_t depth, uint8_t link, uint32_t cfg_addr) {
  fabric::PortEntry p{};
  p.kind = fabric::kPortIo;
  p.node = node;
  p.host_link = host_link;
  p.host_depth = depth;
  p.link = link;
  p.cfg_addr = cfg_addr;
  return p;
}

}  // namespace family_bench
