// The host's callbacks end to end: each is called where and with what the
// contract says, and what it leaves behind is what the registers end up with.
#include "scenarios/scenario.h"

namespace {

using scenario::chain_end;
using scenario::Event;
using scenario::events;
using scenario::node_added;

// Arguments of every callback call, in call order; pointer arguments as the
// values they point to when the call is made.
using Call = std::vector<uint32_t>;
std::vector<Call>& calls() {
  static std::vector<Call> recorded;
  return recorded;
}

class HostCallbacks : public scenario::Scenario {
 protected:
  HostCallbacks() { calls().clear(); }

  // Two family 10h processors, P0's southbridge chain on link 2.
  void two_processors() {
    sim::ProcessorSpec boot;
    boot.southbridge_link = 2;
    board.add_processor(boot);
    board.add_processor();
  }
  void gang(uint8_t link0, uint8_t link1) {
    for (uint8_t sub : {0, 4}) {
      eight_bit_link(0, uint8_t(link0 + sub));
      eight_bit_link(1, uint8_t(link1 + sub));
      board.join(0, uint8_t(link0 + sub), 1, uint8_t(link1 + sub));
    }
  }
};

// One coherent link P0 L0 - P1 L1 and a chain of two devices on P0 L2.
// The host narrows P0 to P1 to 8 bits and caps the link at code 9, and caps
// the link between the two devices at code 4 with 4 bits upstream.
//
// | link                        | value     | why                                                  |
// | P0 L0 / P1 L1 widths        | 0x01/0x10 | near to far limited to 8; far to near 16             |
// | P0 L0 / P1 L1 frequency     | 9         | 0xFFF5 & 0x7FFF & 0x03FF: 1600 MHz, fast             |
// | P0 L2 / device 0 link 0     | 0x00, 6   | no limit given: 8 bits, 1000 MHz                     |
// | device 0 link 1 / 1 link 0  | 0x05/0x50 | far to near 4 bits (code 5); 0x0075 & 0x001F: code 4 |
TEST_F(HostCallbacks, LinkLimitsBoundSelection) {
  two_processors();
  board.join(0, 0, 1, 1);
  sim::IoChain& chain = board.add_chain(0, 2);
  chain.add_device();
  chain.add_device();
  config.on_cpu_link_limits = [](uint8_t na, uint8_t la, uint8_t nb, uint8_t lb, uint8_t* ab, uint8_t* ba,
                                 uint16_t* freq) FABRIC_STANDARD_CALL {
    calls().push_back({na, la, nb, lb, *ab, *ba, *freq});
    *ab = 8;
    *freq = 0x03FF;
  };
  config.on_io_link_limits = [](uint8_t node, uint8_t link, uint8_t depth, uint8_t* ab, uint8_t* ba, uint16_t* freq)
                                 FABRIC_STANDARD_CALL {
                                   calls().push_back({node, link, depth, *ab, *ba, *freq});
                                   if (depth == 1) {
                                     *ba = 4;
                                     *freq = 0x001F;
                                   }
                                 };
  run();

  // Pair order: the coherent pair, then the chain's pairs by depth of the device end.
  const std::vector<Call> expected = {
      {0, 0, 1, 1, 16, 16, 0xFFFF}, {0, 2, 0, 16, 16, 0xFFFF}, {0, 2, 1, 16, 16, 0xFFFF}};
  EXPECT_EQ(calls(), expected);
  EXPECT_EQ(widths(0, 0), 0x01u);
  EXPECT_EQ(widths(1, 1), 0x10u);
  EXPECT_EQ(frequency(0, 0), 9u);
  EXPECT_EQ(frequency(1, 1), 9u);
  EXPECT_EQ(field(0, 0, 0x130, 0, 0), 1u);
  EXPECT_EQ(widths(0, 2), 0x00u);
  EXPECT_EQ(frequency(0, 2), 6u);
  EXPECT_EQ(widths(chain.device(0), 1), 0x05u);
  EXPECT_EQ(widths(chain.device(1), 0), 0x50u);
  EXPECT_EQ(chain.device(0).frequency_code(1), 4);
  EXPECT_EQ(chain.device(1).frequency_code(0), 4);
  expect_checks_clean();
}

// The host has the last word on every port, in port-table order: it runs
// the coherent link at code 9 and the southbridge link at 4 bits and 800 MHz,
// giving both ends of each link the same values.
//
// | link                    | value | why                                           |
// | P0 L0 / P1 L1           | 0x11  | 16 bits as selected                           |
// |                         | 9     | overridden from 14 at both ends; fast enables |
// | P0 L2 / device link 0   | 0x55  | overridden from 8 bits to 4 (code 5)          |
// |                         | 5     | overridden from 6: not fast                   |
TEST_F(HostCallbacks, PortOverridesAreProgrammed) {
  two_processors();
  board.join(0, 0, 1, 1);
  board.add_chain(0, 2).add_device();
  config.on_cpu_port_override = [](uint8_t node, uint8_t link, uint8_t* in, uint8_t* out, uint8_t* freq)
                                    FABRIC_STANDARD_CALL {
                                      calls().push_back({node, link, *in, *out, *freq});
                                      if (link == 2) {
                                        *in = *out = 4;
                                        *freq = 5;
                                      } else {
                                        *freq = 9;
                                      }
                                    };
  config.on_io_port_override = [](uint8_t node, uint8_t host_link, uint8_t depth, uint8_t link, uint8_t* in,
                                  uint8_t* out, uint8_t* freq) FABRIC_STANDARD_CALL {
    calls().push_back({node, host_link, depth, link, *in, *out, *freq});
    *in = *out = 4;
    *freq = 5;
  };
  run();

  const std::vector<Call> expected = {{0, 0, 16, 16, 14}, {1, 1, 16, 16, 14}, {0, 2, 8, 8, 6}, {0, 2, 0, 0, 8, 8, 6}};
  EXPECT_EQ(calls(), expected);
  for (auto [p, l] : {std::pair{0, 0}, std::pair{1, 1}}) {
    SCOPED_TRACE(p);
    EXPECT_EQ(widths(p, uint8_t(l)), 0x11u);
    EXPECT_EQ(frequency(p, uint8_t(l)), 9u);
    EXPECT_EQ(field(p, 0, uint16_t(0x130 + 4 * l), 0, 0), 1u);
  }
  const sim::IoDevice& southbridge = device(0, 2, 0);
  EXPECT_EQ(widths(0, 2), 0x55u);
  EXPECT_EQ(frequency(0, 2), 5u);
  EXPECT_EQ(field(0, 0, 0x138, 0, 0), 0u);
  EXPECT_EQ(widths(southbridge, 0), 0x55u);
  EXPECT_EQ(southbridge.frequency_code(0), 5);
  expect_checks_clean();
}

// Both 8-bit sublinks of link 0 join P0 and P1 (links 1 and 5 at P1); the
// host refuses the regang, so two coherent pairs remain.
//
// | register                 | value        | why                                             |
// | F0 0x170 / 0x174 bit 0   | 0            | not ganged                                      |
// | links 0, 4 / 1, 5        | 0x00, 14     | each sublink 8 bits, both at 2600 MHz (equal)   |
// | F0 0x164 23:16, 15:0     | 0x11, 0x0107 | node 0: links 0 and 4 lead to node 1            |
// |                          | 0x22, 0x0007 | node 1: links 1 and 5                           |
// | P0 F0 0x44, P1 F0 0x40   | 0x00040402   | routes over the first pair's links: 0 and 1     |
// |                          | 0x00040804   |                                                 |
TEST_F(HostCallbacks, SkippedRegangLeavesTwoSublinksSharingTraffic) {
  two_processors();
  gang(0, 1);
  board.add_chain(0, 2).add_device();
  config.on_skip_regang = [](uint8_t na, uint8_t la, uint8_t nb, uint8_t lb) FABRIC_STANDARD_CALL -> uint8_t {
    calls().push_back({na, la, nb, lb});
    return 1;
  };
  run();

  EXPECT_EQ(calls(), (std::vector<Call>{{0, 0, 1, 1}}));
  EXPECT_EQ(field(0, 0, 0x170, 0, 0), 0u);
  EXPECT_EQ(field(1, 0, 0x174, 0, 0), 0u);
  for (auto [p, l] : {std::pair{0, 0}, std::pair{0, 4}, std::pair{1, 1}, std::pair{1, 5}}) {
    SCOPED_TRACE(testing::Message() << p << " link " << l);
    EXPECT_EQ(widths(p, uint8_t(l)), 0x00u);
    EXPECT_EQ(frequency(p, uint8_t(l)), 14u);
  }
  EXPECT_EQ(field(0, 0, 0x164, 23, 16), 0x11u);
  EXPECT_EQ(field(0, 0, 0x164, 15, 0), 0x0107u);
  EXPECT_EQ(field(1, 0, 0x164, 23, 16), 0x22u);
  EXPECT_EQ(field(1, 0, 0x164, 15, 0), 0x0007u);
  EXPECT_EQ(reg(0, 0, 0x44), 0x00040402u);
  EXPECT_EQ(reg(1, 0, 0x40), 0x00040804u);
  expect_checks_clean();
}

// What the host answers for the traffic and buffer steps.
struct TuningAnswers {
  uint8_t custom_traffic;
  uint8_t custom_buffers_node1;
};
TuningAnswers& answers() {
  static TuningAnswers a{};
  return a;
}

class CustomTuning : public HostCallbacks, public testing::WithParamInterface<TuningAnswers> {};

// Sublinks 0 and 4 ganged between P0 and P1, and a second link P0 L1 - P1 L2:
// two coherent pairs after the regang, masks 0x03 (node 0) and 0x05 (node 1).
//
// | host takes over          | F0 0x164 node 0 / node 1            | F3 0x148 node 0 / node 1 |
// | traffic, node 1 buffers  | untouched / untouched               | 0x0000C0AA / untouched   |
// | nothing                  | 0x03, 0x0107 / 0x05, 0x0007         | 0x0000C0AA / 0x0000C0AA  |
// Traffic is asked once, before the buffers of node 0, then node 1; the
// regang bit is programmed whoever tunes the buffers.
TEST_P(CustomTuning, HostTakesOverTrafficOrBuffers) {
  answers() = GetParam();
  two_processors();
  gang(0, 0);
  board.join(0, 1, 1, 2);
  board.add_chain(0, 2).add_device();
  config.on_custom_traffic = []() FABRIC_STANDARD_CALL -> uint8_t {
    calls().push_back({});
    return answers().custom_traffic;
  };
  config.on_custom_buffers = [](uint8_t node) FABRIC_STANDARD_CALL -> uint8_t {
    calls().push_back({node});
    return node == 1 ? answers().custom_buffers_node1 : 0;
  };
  run();

  EXPECT_EQ(calls(), (std::vector<Call>{{}, {0}, {1}}));
  const bool module_distributes = GetParam().custom_traffic == 0;
  EXPECT_EQ(reg(0, 0, 0x164), module_distributes ? 0x00030107u : 0u);
  EXPECT_EQ(reg(1, 0, 0x164), module_distributes ? 0x00050007u : 0u);
  EXPECT_EQ(reg(0, 3, 0x148), 0x0000C0AAu);
  EXPECT_EQ(reg(1, 3, 0x148), GetParam().custom_buffers_node1 ? 0u : 0x0000C0AAu);
  EXPECT_EQ(field(1, 0, 0x170, 0, 0), 1u);
  expect_checks_clean();
}

INSTANTIATE_TEST_SUITE_P(HostAnswers, CustomTuning, testing::Values(TuningAnswers{1, 1}, TuningAnswers{0, 0}));

// One processor, buses from 0x40; its southbridge chain on link 0 holds two
// devices (identification words 0x12345678 and 0x0ABC0DEF) at unit IDs 1 and 2.
// The host narrows device 0's receiver to 4 bits and holds device 1 to code 4.
//
// | register / link              | value      | why                                        |
// | F1 0xE0                      | 0x5F400003 | buses 0x40-0x5F                            |
// | P0 L0 / device 0 link 0      | 0x50/0x05  | 4 bits down (the host's cap), 8 up; code 6 |
// | device 0 link 1 / 1 link 0   | 0x00, 4    | 0x0075 & 0x0015                            |
TEST_F(HostCallbacks, DeviceCapsSeeEachIoPortAndAdjustIt) {
  board.add_processor();
  sim::IoChain& chain = board.add_chain(0, 0);
  sim::IoDeviceSpec first;
  first.id = 0x12345678;
  chain.add_device(first);
  sim::IoDeviceSpec second;
  second.id = 0x0ABC0DEF;
  chain.add_device(second);
  config.bus_start = 0x40;
  config.on_device_caps = [](uint8_t node, uint8_t link, uint8_t depth, uint32_t top, uint32_t bus, uint32_t dev,
                             uint32_t id, uint8_t device_link, uint8_t* in, uint8_t* out,
                             uint16_t* freq) FABRIC_STANDARD_CALL {
    calls().push_back({node, link, depth, top, bus, dev, id, device_link, *in, *out, *freq});
    if (depth == 0 && device_link == 0) *in = 4;
    if (depth == 1) *freq = 0x0015;
  };
  run();

  // Every IO port in table order: device 0's upstream end, its downstream
  // end (the upstream end of the second pair), device 1's upstream end.
  const std::vector<Call> expected = {{0, 0, 0, 0, 0x40, 1, 0x12345678, 0, 8, 8, 0x0075},
                                      {0, 0, 0, 0, 0x40, 1, 0x12345678, 1, 8, 8, 0x0075},
                                      {0, 0, 1, 0, 0x40, 2, 0x0ABC0DEF, 0, 8, 8, 0x0075}};
  EXPECT_EQ(calls(), expected);
  EXPECT_EQ(reg(0, 1, 0xE0), 0x5F400003u);
  EXPECT_EQ(chain.device(0).base_unit_id(), 1);
  EXPECT_EQ(chain.device(1).base_unit_id(), 2);
  EXPECT_EQ(widths(0, 0), 0x50u);
  EXPECT_EQ(widths(chain.device(0), 0), 0x05u);
  EXPECT_EQ(frequency(0, 0), 6u);
  EXPECT_EQ(widths(chain.device(0), 1), 0x00u);
  EXPECT_EQ(chain.device(0).frequency_code(1), 4);
  EXPECT_EQ(chain.device(1).frequency_code(0), 4);
  expect_checks_clean();
}

// Chains on links 0 (southbridge), 1 and 3 of one processor, buses from 0x10;
// the host numbers the chain on link 1 itself.
//
// | register              | value      | why                                                   |
// | F1 0xE0               | 0x2F100003 | link 0: 0x10-0x2F                                     |
// | F1 0xE4               | 0x8F800103 | link 1: the host's 0x80-0x8F, still the next entry    |
// | F1 0xE8               | 0x4F300303 | link 3: 0x30-0x4F, where the automatic numbering was  |
// | F0 0xB4 15:8          | 0x80       | link 1's secondary bus                                |
TEST_F(HostCallbacks, BusOverrideNumbersOneChain) {
  board.add_processor();
  for (uint8_t l : {0, 1, 3}) board.add_chain(0, l).add_device();
  config.bus_start = 0x10;
  config.on_bus_override = [](uint8_t node, uint8_t link, uint8_t* secondary, uint8_t* subordinate)
                               FABRIC_STANDARD_CALL -> uint8_t {
    calls().push_back({node, link});
    if (link != 1) return 0;
    *secondary = 0x80;
    *subordinate = 0x8F;
    return 1;
  };
  run();

  EXPECT_EQ(calls(), (std::vector<Call>{{0, 0}, {0, 1}, {0, 3}}));
  const std::vector<Event> expected = {chain_end(0, 0, 0), chain_end(0, 1, 0), chain_end(0, 3, 0)};
  EXPECT_EQ(events(), expected);
  EXPECT_EQ(reg(0, 1, 0xE0), 0x2F100003u);
  EXPECT_EQ(reg(0, 1, 0xE4), 0x8F800103u);
  EXPECT_EQ(reg(0, 1, 0xE8), 0x4F300303u);
  EXPECT_EQ(field(0, 0, 0xB4, 15, 8), 0x80u);
  for (uint8_t l : {0, 1, 3}) EXPECT_EQ(device(0, l, 0).base_unit_id(), 1) << "link " << int(l);
  expect_checks_clean();
}

// The host lists the southbridge chain on link 0: the device at 0 takes unit
// ID 1, the one then at 0 takes 3; in chain order the device at 3 is given
// upstream link 1 (0xC3). The chain on link 1 is walked automatically.
//
// | link                          | value | why                                              |
// | P0 L0 / device 0 link 0       | 6     | both up to 1000 MHz                              |
// | device 0 link 1 / 1 link 1    | 5     | device 1 runs up to 800 MHz on its link 1        |
// No chain-end event for the listed chain.
TEST_F(HostCallbacks, DeviceListNumbersTheChain) {
  board.add_processor();
  sim::IoChain& listed = board.add_chain(0, 0);
  listed.add_device();
  sim::IoDeviceSpec turned;
  turned.master_host_link = 1;
  turned.links[1] = {0, 0, 0x0035};
  listed.add_device(turned);
  board.add_chain(0, 1).add_device();
  config.on_device_list = [](uint8_t node, uint8_t link, const uint8_t** list) FABRIC_STANDARD_CALL -> uint8_t {
    static const uint8_t kList[] = {0x00, 0x01, 0x00, 0x03, 0xFF, 0x01, 0xC3, 0xFF};
    calls().push_back({node, link});
    if (link != 0) return 0;
    *list = kList;
    return 1;
  };
  run();

  EXPECT_EQ(calls(), (std::vector<Call>{{0, 0}, {0, 1}}));
  EXPECT_EQ(events(), (std::vector<Event>{chain_end(0, 1, 0)}));
  EXPECT_EQ(listed.device(0).base_unit_id(), 1);
  EXPECT_EQ(listed.device(1).base_unit_id(), 3);
  EXPECT_EQ(frequency(0, 0), 6u);
  EXPECT_EQ(listed.device(0).frequency_code(0), 6);
  EXPECT_EQ(listed.device(0).frequency_code(1), 5);
  EXPECT_EQ(listed.device(1).frequency_code(1), 5);
  EXPECT_EQ(device(0, 1, 0).base_unit_id(), 1);
  expect_checks_clean();
}

// P0 and P1 joined by links 0 - 0 and 1 - 1; chains on P0 L2 (southbridge)
// and P1 L2, whose link shows a Link Failure that would clear. The host skips
// link 1 at both ends, both chains' links, and asks about every link index:
// discovery node 0 then 1, the non-coherent phase node 0 then 1.
//
// | register / link          | value      | why                                            |
// | P1 F0 0xC4 bit 4         | 1          | the skipped chain link's failure is never read |
// | F1 0xE0, 0xE4            | 0x1F000203 | only the southbridge chain is walked           |
// |                          | 0          |                                                |
// | P0 L1 / P1 L1 frequency  | 0          | never programmed: 200 MHz from reset           |
// | F0 0x164                 | 0          | one coherent pair: no traffic to share         |
TEST_F(HostCallbacks, SkippedLinksAreLeftAlone) {
  two_processors();
  board.join(0, 0, 1, 0);
  board.join(0, 1, 1, 1);
  board.add_chain(0, 2).add_device();
  describe_link(1, 2, [](sim::ProcessorLinkSpec& l) { l.failure = sim::LinkFailure::kClears; });
  board.add_chain(1, 2).add_device();
  config.on_skip_link = [](uint8_t node, uint8_t link) FABRIC_STANDARD_CALL -> uint8_t {
    calls().push_back({node, link});
    return link == 1 || link == 2;
  };
  run();

  std::vector<Call> expected;
  for (int phase = 0; phase < 2; ++phase) {
    for (uint32_t node : {0, 1}) {
      for (uint32_t link = 0; link < 8; ++link) expected.push_back({node, link});
    }
  }
  EXPECT_EQ(calls(), expected);
  const std::vector<Event> events_expected = {node_added(0, 0, 1), chain_end(0, 2, 0)};
  EXPECT_EQ(events(), events_expected);
  EXPECT_EQ(field(1, 0, 0xC4, 4, 4), 1u);
  EXPECT_EQ(reg(0, 1, 0xE0), 0x1F000203u);
  EXPECT_EQ(reg(0, 1, 0xE4), 0u);
  EXPECT_EQ(device(1, 2, 0).base_unit_id(), 0);
  EXPECT_EQ(frequency(0, 1), 0u);
  EXPECT_EQ(frequency(1, 1), 0u);
  EXPECT_EQ(reg(0, 0, 0x164), 0u);
  expect_checks_clean();
}

}  // namespace
