// The walk down one IO chain, on a one-processor machine: bus numbers, the
// configuration map, unit IDs, the port pairs and the events, automatic and
// from a host DeviceList.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "entry/fabric_state.h"
#include "family/family_ops.h"
#include "noncoherent/noncoherent.h"
#include "sim/board.h"
#include "support/recorded_events.h"

namespace {

using fabric::PortEntry;
using Bytes = std::vector<uint8_t>;

using Event = test_support::RecordedEvent;
using test_support::record_event;
using test_support::recorded_events;

Event chain_end(uint8_t link, uint8_t depth) { return {EV_CLASS_INFO, EV_NC_CHAIN_END, {4, 0, link, depth}}; }
Event error(uint32_t code, Bytes payload) { return {EV_CLASS_ERROR, code, payload}; }

// Host answers, set per test.
struct HostAnswers {
  int override_link = -1;  // the link whose bus numbers the host supplies
  uint8_t secondary = 0, subordinate = 0;
  int list_link = -1;  // the link the host lists itself
  const uint8_t* list = nullptr;
};
HostAnswers g_host;

FABRIC_STANDARD_CALL uint8_t bus_override(uint8_t, uint8_t link, uint8_t* secondary, uint8_t* subordinate) {
  if (link != g_host.override_link) return 0;
  *secondary = g_host.secondary;
  *subordinate = g_host.subordinate;
  return 0x10;  // true by its low byte
}

FABRIC_STANDARD_CALL uint8_t device_list(uint8_t, uint8_t link, const uint8_t** list) {
  if (link != g_host.list_link) return 0;
  *list = g_host.list;
  return 1;
}

// One processor (node 0) and its chains; the walk is called directly.
struct Machine {
  explicit Machine(sim::ProcessorSpec params = {}) {
    board.add_processor(params);
    config.on_event = record_event;
    config.on_bus_override = bus_override;
    config.on_device_list = device_list;
    recorded_events().clear();
    g_host = HostAnswers{};
  }
  void bus_range(uint8_t start, uint8_t increment, uint8_t max) {
    config.bus_start = start;
    config.bus_increment = increment;
    config.bus_max = max;
  }
  sim::IoChain& chain(uint8_t link) { return board.add_chain(0, link); }
  // What the entry does before the non-coherent phase.
  void start() {
    EXPECT_TRUE(fabric::select_family_ops(0, &ops));
    state.config = &config;
    state.ops = &ops;
    state.last_node = 0;
    state.link_count = 0;
    state.next_bus = config.bus_start;
    state.cfg_maps_used = 0;
  }
  void walk(uint8_t link) { fabric::walk_chain(0, link, &state); }
  PortEntry& near(uint8_t pair) { return fabric::near_end(&state, pair); }
  PortEntry& far(uint8_t pair) { return fabric::far_end(&state, pair); }
  uint32_t map_entry(uint8_t index) { return board.processor(0).f(1).peek(static_cast<uint16_t>(0xE0 + 4 * index)); }
  uint32_t link_bus_numbers(uint8_t link) {
    return board.processor(0).f(link < 4 ? 0 : 4).peek(static_cast<uint16_t>(0x80 + 0x20 * (link & 3) + 0x14));
  }
  void expect_clean() {
    EXPECT_TRUE(board.faults().empty()) << board.faults().front();
    sim::CheckResult chains = board.check_chains();
    EXPECT_TRUE(chains.ok()) << chains.problems.front();
  }

  sim::Board board;
  PlatformConfig config{};
  fabric::FamilyOps ops{};
  fabric::FabricState state{};
};

// Map entry: subordinate 31:24, secondary 23:16, link 10:8, node 6:4, enables 1:0 = 3.
constexpr uint32_t map_value(uint8_t secondary, uint8_t subordinate, uint8_t link) {
  return uint32_t{subordinate} << 24 | uint32_t{secondary} << 16 | uint32_t{link} << 8 | 3u;
}

// Slave/primary block of the device answering at `device` on `bus`.
fabric::CfgAddr block_at(uint8_t bus, uint8_t device, const sim::IoDevice& d) {
  return uint32_t{bus} << 20 | uint32_t{device} << 15 | d.slave_block();
}

// ---- bus numbers and map entries ----

// | chain | secondary, subordinate     | why                                          |
// | k     | next_bus, next_bus + inc - 1 | automatic: the next block of bus_increment |
// A chain is refused (0x2003, byte 3 next_bus) once next_bus is not below bus_max.
// A block that would run past 255 ends at 255, and the allocator stays at 255.
TEST(ChainWalk, AutomaticNumberingHandsOutBlocksUntilTheRangeEnds) {
  struct Chain {
    bool numbered;
    uint8_t secondary, subordinate;
  };
  struct Case {
    const char* what;
    uint8_t start, increment, max;
    Chain chains[3];
    uint8_t next_bus_when_refused;
  };
  const Case cases[] = {
      {"0x10 by 0x10 below 0x30", 0x10, 0x10, 0x30, {{true, 0x10, 0x1F}, {true, 0x20, 0x2F}, {false}}, 0x30},
      {"only the first bus is tested", 0x00, 0x40, 0x10, {{true, 0x00, 0x3F}, {false}, {false}}, 0x40},
      {"a block past bus 255 ends there", 0xF0, 0x20, 0xFF, {{true, 0xF0, 0xFF}, {false}, {false}}, 0xFF},
      {"a block ending at 255 does not wrap", 0xC0, 0x40, 0xFF, {{true, 0xC0, 0xFF}, {false}, {false}}, 0xFF},
      {"an increment of 0 reserves nothing", 0x20, 0x00, 0xFF, {{false}, {false}, {false}}, 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    m.bus_range(c.start, c.increment, c.max);
    for (uint8_t link = 0; link < 3; ++link) m.chain(link).add_device();
    m.start();
    std::vector<Event> want;
    uint8_t maps = 0;
    for (uint8_t link = 0; link < 3; ++link) {
      SCOPED_TRACE(link);
      m.walk(link);
      const Chain& chain = c.chains[link];
      if (chain.numbered) {
        EXPECT_EQ(m.map_entry(maps), map_value(chain.secondary, chain.subordinate, link));
        EXPECT_EQ(m.link_bus_numbers(link) >> 8 & 0xFF, chain.secondary);
        EXPECT_EQ(m.board.chain_at(0, link)->device(0).base_unit_id(), 1);
        want.push_back(chain_end(link, 0));
        ++maps;
      } else {
        EXPECT_EQ(m.board.chain_at(0, link)->device(0).base_unit_id(), 0);
        want.push_back(error(EV_NC_BUS_RANGE_EXHAUSTED, {4, 0, link, c.next_bus_when_refused}));
      }
      EXPECT_EQ(m.state.cfg_maps_used, maps);
    }
    EXPECT_EQ(recorded_events(), want);
    for (uint8_t i = maps; i < 4; ++i) EXPECT_EQ(m.map_entry(i), 0u);
    m.expect_clean();
  }
}

TEST(ChainWalk, FifthChainFindsTheMapFull) {
  Machine m;
  m.bus_range(0x10, 0x10, 0xF0);
  for (uint8_t link = 0; link < 5; ++link) m.chain(link).add_device();
  m.start();
  for (uint8_t link = 0; link < 5; ++link) m.walk(link);

  EXPECT_EQ(m.state.cfg_maps_used, 4);
  EXPECT_EQ(m.state.next_bus, 0x50);  // not moved by the refused chain
  EXPECT_EQ(m.state.link_count, 4);
  ASSERT_EQ(recorded_events().size(), 5u);
  EXPECT_EQ(recorded_events()[4], error(EV_NC_CFG_MAPS_FULL, {3, 0, 4}));
  EXPECT_EQ(m.board.chain_at(0, 4)->device(0).base_unit_id(), 0);
  EXPECT_EQ(m.link_bus_numbers(4), 0u);
  m.expect_clean();
}

// | chain on link | source    | buses     | map entry | next_bus after |
// | 0             | automatic | 0x40-0x4F | 0         | 0x50           |
// | 1             | host      | 0x20-0x2F | 1         | 0x50 (untouched, and bus_max not applied) |
// | 2             | automatic | 0x50-0x5F | 2         | 0x60           |
// | 3             | automatic | 0x60-0x6F | 3         | 0x70           |
// | 4             | host      | refused: all four entries in use (0x2004) |
TEST(ChainWalk, HostBusNumbersTakeAMapEntryButLeaveTheAllocatorAlone) {
  Machine m;
  m.bus_range(0x40, 0x10, 0x80);
  for (uint8_t link = 0; link < 5; ++link) m.chain(link).add_device();
  m.start();
  g_host.secondary = 0x20;
  g_host.subordinate = 0x2F;
  g_host.override_link = 1;
  for (uint8_t link = 0; link < 4; ++link) m.walk(link);
  EXPECT_EQ(m.state.next_bus, 0x70);
  g_host.override_link = 4;
  m.walk(4);

  EXPECT_EQ(m.map_entry(0), map_value(0x40, 0x4F, 0));
  EXPECT_EQ(m.map_entry(1), map_value(0x20, 0x2F, 1));
  EXPECT_EQ(m.map_entry(2), map_value(0x50, 0x5F, 2));
  EXPECT_EQ(m.map_entry(3), map_value(0x60, 0x6F, 3));
  EXPECT_EQ(m.state.next_bus, 0x70);
  EXPECT_EQ(m.state.cfg_maps_used, 4);
  EXPECT_EQ(m.board.chain_at(0, 1)->device(0).base_unit_id(), 1);
  EXPECT_EQ(m.board.chain_at(0, 4)->device(0).base_unit_id(), 0);
  EXPECT_EQ(recorded_events(), (std::vector<Event>{chain_end(0, 0), chain_end(1, 0), chain_end(2, 0), chain_end(3, 0),
                                                   error(EV_NC_CFG_MAPS_FULL, {3, 0, 4})}));
  m.expect_clean();
}

// ---- the automatic walk ----

// Unit counts 1, 2, 1 on bus 0x40: unit IDs 1, 2 (and 3), 4.
// | pair | upstream end                         | device end                              |
// | 0    | processor, link 2                    | IO, link 0 (its Master Host), depth 0   |
// | 1    | IO, link 1 = 1 - 0, depth 0, block 0 | IO, link 1, depth 1, block at unit 2    |
// | 2    | IO, link 0 = 1 - 1, depth 1, block 1 | IO, link 0, depth 2, block at unit 4    |
TEST(ChainWalk, DevicesGetConsecutiveUnitRangesAndOnePairEach) {
  Machine m;
  m.bus_range(0x40, 0x10, 0xFF);
  sim::IoChain& chain = m.chain(2);
  sim::IoDeviceSpec params;
  chain.add_device(params);
  params.unit_count = 2;
  params.master_host_link = 1;
  chain.add_device(params);
  params.unit_count = 1;
  params.master_host_link = 0;
  chain.add_device(params);
  m.start();
  m.walk(2);

  ASSERT_EQ(m.state.link_count, 3);
  const uint8_t unit_ids[] = {1, 2, 4};
  const uint8_t device_links[] = {0, 1, 0};
  for (uint8_t d = 0; d < 3; ++d) {
    SCOPED_TRACE(d);
    EXPECT_EQ(chain.device(d).base_unit_id(), unit_ids[d]);
    const PortEntry& device = m.far(d);
    EXPECT_EQ(device.kind, fabric::kPortIo);
    EXPECT_EQ(device.node, 0);
    EXPECT_EQ(device.link, device_links[d]);
    EXPECT_EQ(device.host_link, 2);
    EXPECT_EQ(device.host_depth, d);
    EXPECT_EQ(uint32_t{device.cfg_addr}, block_at(0x40, unit_ids[d], chain.device(d)));
    const PortEntry& upstream = m.near(d);
    EXPECT_EQ(upstream.node, 0);
    if (d == 0) {
      EXPECT_EQ(upstream.kind, fabric::kPortProcessor);
      EXPECT_EQ(upstream.link, 2);
    } else {
      EXPECT_EQ(upstream.kind, fabric::kPortIo);
      EXPECT_EQ(upstream.link, 1 - device_links[d - 1]);
      EXPECT_EQ(upstream.host_link, 2);
      EXPECT_EQ(upstream.host_depth, d - 1);
      EXPECT_EQ(uint32_t{upstream.cfg_addr}, block_at(0x40, unit_ids[d - 1], chain.device(d - 1)));
    }
  }
  EXPECT_EQ(recorded_events(), (std::vector<Event>{chain_end(2, 2)}));
  m.expect_clean();
}

TEST(ChainWalk, ChainWithoutDevicesUsesItsBusesAndEndsAtDepthNone) {
  Machine m;
  m.bus_range(0x10, 0x08, 0xFF);
  m.chain(1);
  m.start();
  m.walk(1);
  EXPECT_EQ(m.state.link_count, 0);
  EXPECT_EQ(m.state.cfg_maps_used, 1);
  EXPECT_EQ(m.state.next_bus, 0x18);
  EXPECT_EQ(m.map_entry(0), map_value(0x10, 0x17, 1));
  EXPECT_EQ(recorded_events(), (std::vector<Event>{chain_end(1, 0xFF)}));
  m.expect_clean();
}

// A device of 21 units takes 1 to 21; the next, of 3 units, starts at 22:
// 22 + 3 = 25 is over 24 on bus 0 (devices 0x18 up are the processors there), not elsewhere.
TEST(ChainWalk, UnitIdsStopBelow24OnBusZeroAndBelow31Elsewhere) {
  struct Case {
    uint8_t bus;
    uint8_t second_count;
    bool second_numbered;
  };
  const Case cases[] = {{0x00, 3, false}, {0x40, 3, true}, {0x40, 9, true}, {0x40, 10, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bus " << unsigned{c.bus} << " count " << unsigned{c.second_count});
    Machine m;
    m.bus_range(c.bus, 0x10, 0xFF);
    sim::IoChain& chain = m.chain(0);
    sim::IoDeviceSpec params;
    params.unit_count = 21;
    chain.add_device(params);
    params.unit_count = c.second_count;
    chain.add_device(params);
    m.start();
    m.walk(0);
    EXPECT_EQ(chain.device(0).base_unit_id(), 1);
    if (c.second_numbered) {
      EXPECT_EQ(chain.device(1).base_unit_id(), 22);
      EXPECT_EQ(m.state.link_count, 2);
      EXPECT_EQ(recorded_events(), (std::vector<Event>{chain_end(0, 1)}));
    } else {
      EXPECT_EQ(chain.device(1).base_unit_id(), 0);
      EXPECT_EQ(m.state.link_count, 1);
      EXPECT_EQ(
          recorded_events(),
          (std::vector<Event>{error(EV_NC_UNIT_IDS_EXHAUSTED, {6, 0, 0, 1, 22, c.second_count}), chain_end(0, 0)}));
    }
    m.expect_clean();
  }
}

TEST(ChainWalk, DeviceIgnoringItsUnitIdIsNotRecorded) {
  Machine m;
  m.bus_range(0x40, 0x10, 0xFF);
  sim::IoChain& chain = m.chain(3);
  chain.add_device();
  sim::IoDeviceSpec stuck;
  stuck.unit_id_sticks = false;
  chain.add_device(stuck);
  chain.add_device();
  m.start();
  m.walk(3);
  EXPECT_EQ(m.state.link_count, 1);
  EXPECT_EQ(chain.device(1).base_unit_id(), 0);
  EXPECT_EQ(chain.device(2).base_unit_id(), 0);
  EXPECT_EQ(recorded_events(), (std::vector<Event>{error(EV_NC_UNIT_ID_MISMATCH, {5, 0, 3, 1, 2}), chain_end(3, 0)}));
  EXPECT_TRUE(m.board.faults().empty());
}

// The search comes back with no block: nothing can be addressed on the device,
// so the chain ends before it, the chain-end event still follows.
TEST(ChainWalk, DeviceWithoutSlaveBlockEndsTheChain) {
  struct Case {
    const char* what;
    sim::IoDeviceSpec params;
  };
  sim::IoDeviceSpec no_block;
  no_block.slave_block = false;
  no_block.retry_mode = true;
  sim::IoDeviceSpec no_list;
  no_list.capability_list = false;
  sim::IoDeviceSpec looping = no_block;
  looping.gen3 = true;
  looping.looping_list = true;  // retry -> gen3 -> retry ...
  const Case cases[] = {
      {"no slave/primary block", no_block}, {"no capability list", no_list}, {"a list looping without one", looping}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    m.bus_range(0x40, 0x10, 0xFF);
    sim::IoChain& chain = m.chain(0);
    chain.add_device();
    chain.add_device(c.params);
    chain.add_device();
    m.start();
    m.board.clear_log();
    m.walk(0);
    EXPECT_EQ(m.state.link_count, 1);
    EXPECT_EQ(chain.device(2).base_unit_id(), 0);
    EXPECT_EQ(recorded_events(), (std::vector<Event>{chain_end(0, 0)}));
    // The only write on the chain's bus is the first device's unit ID.
    int chain_writes = 0;
    for (const sim::Access& a : m.board.cfg_accesses()) {
      if (a.kind == sim::AccessKind::CfgWrite && (a.where >> 20) == 0x40) ++chain_writes;
    }
    EXPECT_EQ(chain_writes, 1);
    m.expect_clean();
  }
}

// 63 pairs already recorded: the first device takes the 64th, the second is refused.
TEST(ChainWalk, PortTableFillsUpAcrossChains) {
  struct Case {
    sim::Family family;
    uint8_t max_links;
  };
  for (const Case& c : {Case{sim::Family::k10h, 8}, Case{sim::Family::k0Fh, 3}}) {
    SCOPED_TRACE(unsigned{c.max_links});
    sim::ProcessorSpec params;
    params.family = c.family;
    params.model = c.family == sim::Family::k0Fh ? 4 : 2;
    Machine m(params);
    m.bus_range(0x40, 0x10, 0xFF);
    sim::IoChain& first = m.chain(0);
    first.add_device();
    first.add_device();
    m.chain(1).add_device();
    m.start();
    m.state.link_count = 63;
    m.walk(0);
    m.walk(1);
    EXPECT_EQ(m.state.link_count, 64);
    EXPECT_EQ(m.far(63).host_depth, 0);
    EXPECT_EQ(first.device(0).base_unit_id(), 1);
    EXPECT_EQ(first.device(1).base_unit_id(), 0);
    EXPECT_EQ(m.board.chain_at(0, 1)->device(0).base_unit_id(), 0);
    EXPECT_EQ(m.state.cfg_maps_used, 2);  // the second chain still got its buses and entry
    EXPECT_EQ(recorded_events(),
              (std::vector<Event>{error(EV_NC_PORTS_FULL, {5, 0, 0, 1, c.max_links}), chain_end(0, 0),
                                  error(EV_NC_PORTS_FULL, {5, 0, 1, 0, c.max_links}), chain_end(1, 0xFF)}));
    m.expect_clean();
  }
}

// Two devices whose Unit Count reads 0 but which, as hardware does, still
// answer at their Base UnitID; the nearer one takes a request first. They sit
// on the bench behind an empty model chain, which passes every request on bus
// 0x40 through to them.
struct ZeroCountPair {
  static constexpr uint16_t kSlave = 0x40;
  struct AtDevice : sim::Device {
    ZeroCountPair* owner;
    uint8_t number;
    sim::ConfigFunction* function(uint8_t fn) override {
      if (fn != 0) return nullptr;
      for (sim::RegisterFile& f : owner->devices) {
        if ((f.peek(kSlave) >> 16 & 0x1F) == number) return &f;
      }
      return nullptr;
    }
  };
  explicit ZeroCountPair(sim::Machine* machine)
      : devices{sim::RegisterFile(machine, "near"), sim::RegisterFile(machine, "far")} {
    for (sim::RegisterFile& f : devices) {
      f.declare(0x00, 0x0001FAB5, 0);
      f.declare(0x04, 1u << 20, 0);
      f.declare(0x34, kSlave, 0);
      f.declare(kSlave, 0x00000008, 0x001F0000);  // slave/primary, Unit Count 0, Base UnitID writable
    }
    for (uint8_t d = 0; d < 32; ++d) {
      at[d].owner = this;
      at[d].number = d;
      machine->attach(0x40, d, &at[d]);
    }
  }
  sim::RegisterFile devices[2];
  AtDevice at[32];
};

// Counting such a device as one unit keeps the next device off its unit ID,
// so that no two pairs name the same block.
TEST(ChainWalk, DeviceReportingNoUnitsStillTakesOneUnitId) {
  Machine m;
  m.bus_range(0x40, 0x10, 0xFF);
  m.chain(0);
  ZeroCountPair pair(&m.board);
  m.start();
  m.walk(0);
  EXPECT_EQ(pair.devices[0].peek(0x40) >> 16 & 0x1F, 1u);
  EXPECT_EQ(pair.devices[1].peek(0x40) >> 16 & 0x1F, 2u);
  ASSERT_EQ(m.state.link_count, 2);
  EXPECT_EQ(uint32_t{m.far(0).cfg_addr}, 0x04008040u);  // bus 0x40, device 1, block 0x40
  EXPECT_EQ(uint32_t{m.far(1).cfg_addr}, 0x04010040u);  // device 2
  EXPECT_EQ(recorded_events(), (std::vector<Event>{chain_end(0, 1)}));
  EXPECT_TRUE(m.board.faults().empty());
}

// ---- the listed walk ----

// Devices A (nearest, Master Host 1) and B (Master Host 1) on bus 0x40.
// 00 01: the device at 0 (A) becomes unit 1; 00 03: the one now at 0 (B) unit 3.
// Chain order 01: A, upstream link from its Master Host bit (1);
// 43 (or C3): B, upstream link 0 (or 1) from bit 7, Master Host not used.
TEST(ChainWalk, DeviceListGivesUnitIdsAndChainOrder) {
  struct Case {
    uint8_t second_entry;
    uint8_t b_link;
  };
  for (const Case& c : {Case{0x43, 0}, Case{0xC3, 1}}) {
    SCOPED_TRACE(unsigned{c.second_entry});
    Machine m;
    m.bus_range(0x40, 0x10, 0xFF);
    sim::IoChain& chain = m.chain(1);
    sim::IoDeviceSpec params;
    params.master_host_link = 1;
    chain.add_device(params);
    chain.add_device(params);
    const uint8_t list[] = {0x00, 0x01, 0x00, 0x03, 0xFF, 0x01, c.second_entry, 0xFF};
    g_host.list_link = 1;
    g_host.list = list;
    m.start();
    m.walk(1);

    EXPECT_EQ(chain.device(0).base_unit_id(), 1);
    EXPECT_EQ(chain.device(1).base_unit_id(), 3);
    ASSERT_EQ(m.state.link_count, 2);
    EXPECT_EQ(m.near(0).kind, fabric::kPortProcessor);
    EXPECT_EQ(m.near(0).link, 1);
    EXPECT_EQ(m.far(0).link, 1);
    EXPECT_EQ(m.far(0).host_depth, 0);
    EXPECT_EQ(uint32_t{m.far(0).cfg_addr}, block_at(0x40, 1, chain.device(0)));
    EXPECT_EQ(m.near(1).kind, fabric::kPortIo);
    EXPECT_EQ(m.near(1).link, 0);  // A's other link
    EXPECT_EQ(m.near(1).host_depth, 0);
    EXPECT_EQ(uint32_t{m.near(1).cfg_addr}, block_at(0x40, 1, chain.device(0)));
    EXPECT_EQ(m.far(1).link, c.b_link);
    EXPECT_EQ(m.far(1).host_link, 1);
    EXPECT_EQ(m.far(1).host_depth, 1);
    EXPECT_EQ(uint32_t{m.far(1).cfg_addr}, block_at(0x40, 3, chain.device(1)));
    EXPECT_TRUE(recorded_events().empty());  // not even the chain end
    m.expect_clean();
  }
}

TEST(ChainWalk, DeviceListsThatNameNothingOrTooMuch) {
  struct Case {
    const char* what;
    Bytes list;  // empty: the host answers true but stores a null pointer
    uint8_t pairs_before;
    uint8_t pairs_after;
    uint8_t unit_ids[2];
    std::vector<Event> events;
  };
  const Case cases[] = {
      {"FF FF: nothing", {0xFF, 0xFF}, 0, 0, {0, 0}, {}},
      {"a null list: nothing", {}, 0, 0, {0, 0}, {}},
      {"device number 0x20 would reach bus 0x41", {0x20, 0x05, 0x00, 0x01, 0xFF, 0x01, 0xFF}, 0, 0, {0, 0}, {}},
      {"chain order 0x25 names device 37", {0x00, 0x01, 0xFF, 0x01, 0x25, 0xFF}, 0, 1, {1, 0}, {}},
      {"more devices than pairs left",
       {0x00, 0x01, 0x00, 0x02, 0xFF, 0x01, 0x02, 0xFF},
       63,
       64,
       {1, 2},
       {error(EV_NC_PORTS_FULL, {5, 0, 2, 1, 8})}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Machine m;
    m.bus_range(0x40, 0x10, 0xFF);
    sim::IoChain& chain = m.chain(2);
    chain.add_device();
    chain.add_device();
    g_host.list_link = 2;
    g_host.list = c.list.empty() ? nullptr : c.list.data();
    m.start();
    m.state.link_count = c.pairs_before;
    m.walk(2);
    EXPECT_EQ(m.state.link_count, c.pairs_after);
    EXPECT_EQ(chain.device(0).base_unit_id(), c.unit_ids[0]);
    EXPECT_EQ(chain.device(1).base_unit_id(), c.unit_ids[1]);
    EXPECT_EQ(recorded_events(), c.events);
    EXPECT_EQ(m.state.cfg_maps_used, 1);
    m.expect_clean();
  }
}

TEST(ChainWalk, ListedDeviceWithoutSlaveBlockEndsTheList) {
  Machine m;
  m.bus_range(0x40, 0x10, 0xFF);
  sim::IoChain& chain = m.chain(0);
  sim::IoDeviceSpec no_block;
  no_block.slave_block = false;
  chain.add_device();
  chain.add_device(no_block);
  const uint8_t list[] = {0x00, 0x01, 0x00, 0x02, 0xFF, 0x01, 0x02, 0xFF};
  g_host.list_link = 0;
  g_host.list = list;
  m.start();
  m.walk(0);
  EXPECT_EQ(chain.device(0).base_unit_id(), 1);
  EXPECT_EQ(m.state.link_count, 0);  // the list is not followed past the device it cannot number
  EXPECT_TRUE(recorded_events().empty());
  m.expect_clean();
}

}  // namespace
