// Link programming: width byte, frequency and fast-link enables on both ends
// of every link, the host's last word, and the warnings for devices that lack
// the blocks a fast link needs.
#include <gtest/gtest.h>

#include "family/family_bench.h"

namespace {

using family_bench::Bench;
using family_bench::Event;
using family_bench::family_10h;
using family_bench::io_port;
using family_bench::node_addr;
using family_bench::processor_port;
using family_bench::recorded_events;

constexpr uint8_t kBus = 2;

uint32_t device_addr(uint8_t device, uint16_t reg) { return (uint32_t{kBus} << 20) | (uint32_t{device} << 15) | reg; }

fabric::PortEntry selected(fabric::PortEntry port, uint8_t width_in, uint8_t width_out, uint8_t freq) {
  port.sel_width_in = width_in;
  port.sel_width_out = width_out;
  port.sel_freq = freq;
  return port;
}

fabric::PortEntry cpu_port(uint8_t link, uint8_t width_in, uint8_t width_out, uint8_t freq, uint8_t node = 0) {
  fabric::PortEntry port = processor_port(node, link);
  port.cfg_addr = node_addr(node, link < 4 ? 0 : 4, static_cast<uint16_t>(0x80 + 0x20 * (link & 3)));
  return selected(port, width_in, width_out, freq);
}

// The regang fill: a processor end with no link and no capability block.
fabric::PortEntry no_registers() {
  fabric::PortEntry port = selected(processor_port(0, 0xCC), 16, 16, 9);
  port.cfg_addr = 0xFFFFFFFF;
  return port;
}

// Processor link 1 of node 0: control F0 0xA4, frequency F0 0xA8, fast-link
// enables F0 0x134 bit 0 and F0 0x174 bit 3.
//   width byte 26:24 = code of the receive width, 30:28 = code of the
//   transmit width, 27 and 31 = 0; frequency 11:8; fast = code above 6.
TEST(ProgramLinks, ProcessorPort) {
  struct Case {
    uint8_t width_in, width_out, freq;
    uint32_t width_codes;  // bits 31:24 expected
    uint32_t fast;
  };
  const Case cases[] = {{16, 8, 9, 0x01, 1}, {2, 4, 6, 0x54, 0}, {8, 16, 7, 0x10, 1}, {4, 2, 0, 0x45, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.width_in) << "/" << int(c.width_out) << " code " << int(c.freq));
    sim::ProcessorSpec params = family_10h(2);
    params.links[1].crc_errors = 3;
    params.links[1].max_width_in_code = 1;
    params.links[1].max_width_out_code = 1;
    Bench bench({params});
    sim::RegisterFile& f0 = bench.node(0).f(0);
    f0.poke_field(0x134, 0, 0, 1 - c.fast);  // the enables start opposite to what is written
    f0.poke_field(0x174, 3, 3, 1 - c.fast);
    const uint32_t control_before = f0.peek(0xA4);
    bench.add_pair(cpu_port(1, c.width_in, c.width_out, c.freq), no_registers());
    bench.ops.program_links(&bench.state, &bench.ops);

    EXPECT_EQ(f0.peek(0xA4), (control_before & 0x00FFFFFFu) | c.width_codes << 24);
    EXPECT_EQ(f0.peek_field(0xA4, 9, 8), 3u);
    for (uint32_t word : bench.writes_to(node_addr(0, 0, 0xA4))) EXPECT_EQ(word & 0x300u, 0u);
    EXPECT_EQ(f0.peek_field(0xA8, 11, 8), c.freq);
    EXPECT_EQ(f0.peek_field(0x134, 0, 0), c.fast);
    EXPECT_EQ(f0.peek_field(0x174, 3, 3), c.fast);
    EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
  }
}

struct OverrideCall {
  bool io;
  uint8_t node, host_link, depth, link;
  bool regang_bit_set;
};
std::vector<OverrideCall> g_calls;
Bench* g_bench = nullptr;

// A host that slows every processor end from code 9 to 5.
FABRIC_STANDARD_CALL void slow_cpu(uint8_t node, uint8_t link, uint8_t*, uint8_t*, uint8_t* freq) {
  g_calls.push_back({false, node, 0, 0, link, g_bench->node(node).regang_bit(link)});
  if (*freq == 9) *freq = 5;
}

// A host that makes every device end 32 bits wide at code 0x1F: written as
// width code 0 and frequency code 15.
FABRIC_STANDARD_CALL void odd_io(uint8_t node, uint8_t host_link, uint8_t depth, uint8_t link, uint8_t* width_in,
                                 uint8_t* width_out, uint8_t* freq) {
  g_calls.push_back({true, node, host_link, depth, link, false});
  *width_in = *width_out = 32;
  *freq = 0x1F;
}

// Pair 0: node 0 link 0 to node 1 link 0, reganged; pair 1: node 0 link 2 to
// the device's link 0. The override of each end runs just before that end is
// programmed, in table order; the end's regang bit (F0 0x170 bit 0) is
// already set when the host is asked.
TEST(ProgramLinks, HostOverridesInTableOrderAfterTheRegangBit) {
  Bench bench({family_10h(2), family_10h(2)});
  g_bench = &bench;
  g_calls.clear();
  sim::IoDeviceSpec params;
  params.retry_mode = params.gen3 = true;
  sim::IoDevice& device = bench.add_device(kBus, 1, params);
  fabric::PortEntry near = cpu_port(0, 16, 16, 9);
  fabric::PortEntry far = cpu_port(0, 16, 16, 9, 1);
  near.regang = far.regang = 1;
  bench.add_pair(near, far);
  bench.add_pair(cpu_port(2, 8, 8, 6), selected(io_port(0, 2, 0, 0, device_addr(1, device.slave_block())), 8, 8, 6));
  bench.config.on_cpu_port_override = slow_cpu;
  bench.config.on_io_port_override = odd_io;
  bench.ops.program_links(&bench.state, &bench.ops);

  ASSERT_EQ(g_calls.size(), 4u);
  EXPECT_EQ(g_calls[0].node, 0);
  EXPECT_TRUE(g_calls[0].regang_bit_set);
  EXPECT_EQ(g_calls[1].node, 1);
  EXPECT_TRUE(g_calls[1].regang_bit_set);
  EXPECT_EQ(g_calls[2].link, 2);
  EXPECT_FALSE(g_calls[2].regang_bit_set);
  EXPECT_TRUE(g_calls[3].io);
  EXPECT_EQ(g_calls[3].host_link, 2);
  EXPECT_EQ(g_calls[3].link, 0);

  sim::Processor& p0 = bench.node(0);
  EXPECT_TRUE(p0.regang_bit(0));
  EXPECT_EQ(p0.frequency_code(0), 5);  // 9 lowered by the host: no fast-link enables
  EXPECT_EQ(p0.f(0).peek_field(0x130, 0, 0), 0u);
  EXPECT_EQ(device.width_in_code(0), 3);  // the host's 32 bits: code 3
  EXPECT_EQ(device.width_out_code(0), 3);
  EXPECT_EQ(device.frequency_code(0), 15);
  EXPECT_TRUE(device.retry_enabled(0));
  EXPECT_TRUE(device.gen3_fast_enabled(0));
  EXPECT_TRUE(recorded_events().empty());
  EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
  g_bench = nullptr;
}

// A device on its link 1 (slave block at 0x40, Retry block 0x60, Gen3 0x80):
// widths into block + 0x08 bits 31:24, frequency into block + 0x10 bits 11:8
// with the error flags 14:12 written as 0, retry enable bit 16 of Retry + 0x04,
// Gen3 + 0x20 bit 3.
TEST(ProgramLinks, DeviceLinkOne) {
  Bench bench({family_10h(2)});
  sim::IoDeviceSpec params;
  params.retry_mode = params.gen3 = true;
  params.links[1] = {1, 1, 0x0FF5};
  sim::IoDevice& device = bench.add_device(kBus, 1, params);
  const uint16_t slave = device.slave_block();
  sim::RegisterFile& f0 = device.f0();
  f0.poke_field(slave + 0x10, 14, 12, 7);  // error flags set: they must stay
  f0.poke_field(slave + 0x08, 9, 8, 3);    // CRC flags set: they must stay
  bench.add_pair(cpu_port(1, 16, 16, 9), selected(io_port(0, 1, 0, 1, device_addr(1, slave)), 16, 8, 9));
  bench.ops.program_links(&bench.state, &bench.ops);

  EXPECT_EQ(device.width_in_code(1), 1);
  EXPECT_EQ(device.width_out_code(1), 0);
  EXPECT_EQ(device.frequency_code(1), 9);
  EXPECT_EQ(f0.peek_field(slave + 0x10, 14, 12), 7u);
  EXPECT_EQ(f0.peek_field(slave + 0x08, 9, 8), 3u);
  for (uint32_t word : bench.writes_to(device_addr(1, slave + 0x10))) EXPECT_EQ(word & 0x7000u, 0u);
  EXPECT_EQ(f0.peek(device.retry_block() + 0x04), 0x10000u);
  EXPECT_EQ(f0.peek(device.gen3_block() + 0x20), 0x8u);
  EXPECT_EQ(f0.peek(device.gen3_block() + 0x10), 0u);
  // Link 0's registers are not touched.
  EXPECT_EQ(bench.accesses_to(device_addr(1, slave + 0x04)), 0u);
  EXPECT_EQ(bench.accesses_to(device_addr(1, slave + 0x0C)), 0u);
  EXPECT_TRUE(recorded_events().empty());
  EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
}

// Above code 6 a device lacking the Retry Mode block gets 0x3001 and one
// lacking the Gen3 block 0x3002, in that order; payload (4, host node, host
// link, depth). At code 6 and below nothing is reported.
TEST(ProgramLinks, WarningsForMissingBlocks) {
  struct Case {
    const char* name;
    bool retry, gen3, list;
    uint8_t freq;
    std::vector<uint32_t> codes;
  };
  const Case cases[] = {
      {"neither block, code 6", false, false, true, 6, {}},
      {"neither block, code 7", false, false, true, 7, {0x3001, 0x3002}},
      {"Retry only, code 10", true, false, true, 10, {0x3002}},
      {"Gen3 only, code 7", false, true, true, 7, {0x3001}},
      {"both blocks, code 12", true, true, true, 12, {}},
      {"blocks behind a clear capability-list bit, code 7", true, true, false, 7, {0x3001, 0x3002}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench({family_10h(2)});
    sim::IoDeviceSpec params;
    params.retry_mode = c.retry;
    params.gen3 = c.gen3;
    params.capability_list = c.list;
    sim::IoDevice& device = bench.add_device(kBus, 3, params);
    bench.add_pair(cpu_port(3, 8, 8, c.freq),
                   selected(io_port(0, 3, 2, 0, device_addr(3, device.slave_block())), 8, 8, c.freq));
    bench.ops.program_links(&bench.state, &bench.ops);
    std::vector<Event> expected;
    for (uint32_t code : c.codes) expected.push_back({4, code, {4, 0, 3, 2}});
    EXPECT_EQ(recorded_events(), expected);
    EXPECT_EQ(device.retry_enabled(0), c.retry && c.list && c.freq > 6);
    EXPECT_EQ(device.gen3_fast_enabled(0), c.gen3 && c.list && c.freq > 6);
    EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
  }
}

// Ends that share no frequency: widths are programmed, the frequency field and
// the fast-link enables keep what they hold and no warning is posted.
TEST(ProgramLinks, KeepFrequencyLeavesFrequencyAndEnables) {
  Bench bench({family_10h(2)});
  sim::RegisterFile& f0 = bench.node(0).f(0);
  f0.poke_field(0xA8, 11, 8, 5);
  f0.poke_field(0x134, 0, 0, 1);
  f0.poke_field(0x174, 3, 3, 1);
  sim::IoDevice& device = bench.add_device(kBus, 4, sim::IoDeviceSpec{});  // neither block
  const uint16_t slave = device.slave_block();
  device.f0().poke_field(slave + 0x0C, 11, 8, 2);
  bench.add_pair(cpu_port(1, 16, 8, fabric::kKeepFrequency),
                 selected(io_port(0, 1, 0, 0, device_addr(4, slave)), 8, 16, fabric::kKeepFrequency));
  bench.ops.program_links(&bench.state, &bench.ops);

  EXPECT_EQ(f0.peek_field(0xA4, 31, 24), 0x01u);
  EXPECT_EQ(device.width_in_code(0), 0);
  EXPECT_EQ(device.width_out_code(0), 1);
  for (uint32_t addr :
       {node_addr(0, 0, 0xA8), node_addr(0, 0, 0x134), node_addr(0, 0, 0x174), device_addr(4, slave + 0x0C)}) {
    EXPECT_EQ(bench.accesses_to(addr), 0u) << std::hex << addr;
  }
  EXPECT_EQ(f0.peek_field(0xA8, 11, 8), 5u);
  EXPECT_EQ(device.frequency_code(0), 2);
  EXPECT_TRUE(recorded_events().empty());
  EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
}

// An end whose link names no registers (processor link 0xCC with no capability
// block, device link 2) is written nowhere, regang bit included.
TEST(ProgramLinks, EndsWithoutRegistersAreNotWritten) {
  Bench bench({family_10h(2)});
  sim::IoDevice& device = bench.add_device(kBus, 1, sim::IoDeviceSpec{});
  fabric::PortEntry stale = no_registers();
  stale.regang = 1;
  bench.add_pair(stale, selected(io_port(0, 1, 0, 2, device_addr(1, device.slave_block())), 8, 8, 9));
  bench.ops.program_links(&bench.state, &bench.ops);
  EXPECT_EQ(bench.cfg_writes(), 0u);
  EXPECT_TRUE(recorded_events().empty());
  EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
}

}  // namespace
