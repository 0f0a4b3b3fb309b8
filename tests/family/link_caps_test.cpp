// Capability gathering for both ends of every link, and the width conversions.
#include <gtest/gtest.h>

#include "family/family_bench.h"
#include "family/shared_ops.h"

namespace {

using family_bench::Bench;
using family_bench::family_0fh;
using family_bench::family_10h;
using family_bench::io_port;
using family_bench::node_addr;
using family_bench::processor_port;

TEST(WidthCodes, BothDirections) {
  // 0 -> 8, 1 -> 16, 3 -> 32, 4 -> 2, 5 -> 4; 2, 6 and 7 name no width and
  // count as the narrowest, 8 bits. Widths without a code pass unchanged.
  const uint8_t from[8] = {8, 16, 8, 32, 2, 4, 8, 8};
  for (uint8_t code = 0; code < 8; ++code) EXPECT_EQ(fabric::width_from_code(code, nullptr), from[code]) << int(code);
  struct Case {
    uint8_t width, code;
  };
  for (const Case& c : {Case{8, 0}, Case{16, 1}, Case{2, 4}, Case{4, 5}, Case{32, 3}, Case{3, 3}, Case{0, 0}}) {
    EXPECT_EQ(fabric::width_to_code(c.width, nullptr), c.code) << int(c.width);
  }
}

TEST(LinkCaps, EmptyTableReadsNothing) {
  Bench bench({family_10h(2)});
  bench.ops.gather_link_caps(&bench.state, &bench.ops);
  EXPECT_TRUE(bench.machine.cfg_accesses().empty());
}

// Processor ports: cfg_addr = link_cap_base; widths from block + 0x04 bits
// 22:20 (out) and 18:16 (in); frequencies from block + 0x08 bits 31:16, with
// bit 15 dropped and the family's frequency mask applied (family 0Fh 0x007F;
// family 10h at clock value 9: R = 9 x 2 + 8 = 26, mask 0x7FFF).
TEST(LinkCaps, ProcessorPorts) {
  struct Case {
    const char* name;
    sim::ProcessorSpec params;
    uint8_t link;
    uint32_t cfg_addr;
    uint16_t freq_cap;
  };
  const Case cases[] = {{"family 10h link 1", family_10h(2), 1, 0xC00A0, 0x7FFF},
                        {"family 10h link 5, second sublink", family_10h(2), 5, 0xC40A0, 0x7FFF},
                        {"family 0Fh link 2", family_0fh(), 2, 0xC00C0, 0x007F}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::ProcessorSpec params = c.params;
    params.links[c.link].max_width_in_code = 1;   // 16
    params.links[c.link].max_width_out_code = 5;  // 4
    params.links[c.link].freq_cap = 0xFFFF;
    Bench bench({params});
    auto pair = bench.add_pair(processor_port(0, c.link), processor_port(0, c.link));
    bench.ops.gather_link_caps(&bench.state, &bench.ops);
    for (const fabric::PortEntry* port : {pair.first, pair.second}) {
      EXPECT_EQ(uint32_t{port->cfg_addr}, c.cfg_addr);
      EXPECT_EQ(port->width_in_cap, 16);
      EXPECT_EQ(port->width_out_cap, 4);
      EXPECT_EQ(uint16_t{port->freq_cap}, c.freq_cap);
    }
    EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
  }
}

struct CapsCall {
  uint8_t node, link, depth;
  uint32_t addr_top, bus, device, id;
  uint8_t device_link;
};
std::vector<CapsCall> g_caps_calls;

// Records the call and narrows the receive width to 4, as a host might.
FABRIC_STANDARD_CALL void narrow_device(uint8_t node, uint8_t link, uint8_t depth, uint32_t addr_top, uint32_t bus,
                                        uint32_t device, uint32_t id, uint8_t device_link, uint8_t* width_in, uint8_t*,
                                        uint16_t*) {
  g_caps_calls.push_back({node, link, depth, addr_top, bus, device, id, device_link});
  *width_in = 4;
}

// IO ports (slave block at 0x40 of bus 3 device 5): link 0 widths at block +
// 0x04 and frequencies at + 0x0C, link 1 at + 0x08 and + 0x10; the frequency
// set is taken whole. The host sees the identification word of function 0,
// for link 1 too.
TEST(LinkCaps, IoPortsBothLinksAndTheHostsWord) {
  sim::IoDeviceSpec params;
  params.id = 0x7458ABCD;
  params.links[0] = {0, 1, 0xFFFF};  // in 8, out 16
  params.links[1] = {5, 7, 0x0075};  // in 4, out code 7 (not connected): counts as 8
  Bench bench({family_10h(2)});
  sim::IoDevice& device = bench.add_device(3, 5, params);
  const uint32_t cap = (3u << 20) | (5u << 15) | device.slave_block();
  auto pair = bench.add_pair(io_port(1, 2, 3, 1, cap), io_port(1, 2, 4, 0, cap));
  bench.config.on_device_caps = narrow_device;
  g_caps_calls.clear();
  bench.ops.gather_link_caps(&bench.state, &bench.ops);

  const fabric::PortEntry& link1 = *pair.first;
  EXPECT_EQ(link1.width_out_cap, 8);
  EXPECT_EQ(link1.width_in_cap, 4);  // 4 from the device, 4 from the host
  EXPECT_EQ(uint16_t{link1.freq_cap}, 0x0075);
  const fabric::PortEntry& link0 = *pair.second;
  EXPECT_EQ(link0.width_out_cap, 16);
  EXPECT_EQ(link0.width_in_cap, 4);  // 8 from the device, narrowed by the host
  EXPECT_EQ(uint16_t{link0.freq_cap}, 0xFFFF);
  EXPECT_EQ(uint32_t{link0.cfg_addr}, cap);

  ASSERT_EQ(g_caps_calls.size(), 2u);
  const CapsCall& first = g_caps_calls[0];
  EXPECT_EQ(first.node, 1);
  EXPECT_EQ(first.link, 2);
  EXPECT_EQ(first.depth, 3);
  EXPECT_EQ(first.addr_top, 0u);
  EXPECT_EQ(first.bus, 3u);
  EXPECT_EQ(first.device, 5u);
  EXPECT_EQ(first.id, 0x7458ABCDu);
  EXPECT_EQ(first.device_link, 1);
  EXPECT_EQ(g_caps_calls[1].device_link, 0);
  EXPECT_EQ(g_caps_calls[1].depth, 4);
  EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
}

TEST(LinkCaps, NoHostCallbackNoIdentificationRead) {
  Bench bench({family_10h(2)});
  sim::IoDevice& device = bench.add_device(3, 5, sim::IoDeviceSpec{});
  const uint32_t cap = (3u << 20) | (5u << 15) | device.slave_block();
  bench.add_pair(io_port(0, 1, 0, 0, cap), io_port(0, 1, 0, 1, cap));
  bench.ops.gather_link_caps(&bench.state, &bench.ops);
  EXPECT_EQ(bench.accesses_to((3u << 20) | (5u << 15)), 0u);
}

// An end whose link names no registers (processor link 0xCC, the regang fill;
// device link 2) is read nowhere and supports nothing.
TEST(LinkCaps, EndsWithoutRegistersSupportNothing) {
  Bench bench({family_10h(2)});
  sim::IoDevice& device = bench.add_device(3, 5, sim::IoDeviceSpec{});
  const uint32_t cap = (3u << 20) | (5u << 15) | device.slave_block();
  fabric::PortEntry stale = processor_port(0, 0xCC);
  stale.width_in_cap = stale.width_out_cap = 0xCC;
  stale.freq_cap = 0xCCCC;
  auto pair = bench.add_pair(stale, io_port(0, 1, 0, 2, cap));
  bench.config.on_device_caps = narrow_device;
  g_caps_calls.clear();
  bench.ops.gather_link_caps(&bench.state, &bench.ops);
  for (const fabric::PortEntry* port : {pair.first, pair.second}) {
    EXPECT_EQ(port->width_in_cap, 0);
    EXPECT_EQ(port->width_out_cap, 0);
    EXPECT_EQ(uint16_t{port->freq_cap}, 0);
  }
  EXPECT_EQ(uint32_t{pair.first->cfg_addr}, 0xFFFFFFFFu);
  EXPECT_TRUE(g_caps_calls.empty());
  EXPECT_TRUE(bench.machine.cfg_accesses().empty());
}

}  // namespace
