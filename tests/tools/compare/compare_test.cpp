// The comparison of a machine's register dump with what the module
// programs: the two real machines before and after the policy the
// comparison emits, differences checked by hand against the dump's bytes,
// a model board's own dump (no difference), the masks, and dumps changed on
// purpose so that each class shows.
#include "fabric-sim/compare/compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "dump/board_source.h"
#include "dump/config_dump.h"
#include "dump/config_source.h"
#include "dump/kernel_view.h"
#include "dump/lspci_writer.h"
#include "fabric-sim/compare/module_run.h"
#include "tools/tool_cli.h"

namespace fabric_sim {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string dump_path(const std::string& name) { return std::string(FABRIC_SOURCE_DIR) + "/tests/dump/data/" + name; }
std::string real_dump(const std::string& name) { return read_file(dump_path(name)); }
std::string example(const std::string& name) {
  return std::string(FABRIC_SOURCE_DIR) + "/examples/machines/" + name + ".toml";
}

// The board imported from the dump with the block the comparison emitted appended.
CompareResult compare_under_policy(const CompareResult& before, const std::string& dump, const std::string& name) {
  const MachineDescription board = parse_description(before.board_toml + "\n" + before.policy, name + " with policy");
  return compare_machine(dump, name, &board);
}

const Difference* find(const CompareResult& r, const std::string& where, const std::string& what) {
  for (const Difference& d : r.differences) {
    if (d.where == where && d.what == what) return &d;
  }
  return nullptr;
}

std::vector<const Difference*> of_class(const CompareResult& r, DifferenceClass kind) {
  std::vector<const Difference*> out;
  for (const Difference& d : r.differences) {
    if (d.kind == kind) out.push_back(&d);
  }
  return out;
}

std::string listed(const CompareResult& r) {
  std::string text;
  for (const Difference& d : r.differences) {
    text += class_key(d.kind) + ": " + d.where + " / " + d.what + ": " + d.machine + " vs " + d.module + " (" +
            d.reason + ")\n";
  }
  return text;
}

// The model's result of a board, as a dump.
std::string model_dump(const MachineDescription& board) {
  const ModuleRun run(board);
  return dump::write_lspci(dump::BoardSource(run.board()));
}

// A dump with one register of one function replaced.
std::string with_register(const std::string& text, uint8_t bus, uint8_t device, uint8_t function, uint16_t reg,
                          uint32_t value) {
  dump::ParsedDump parsed = dump::parse_dump(text, "changed");
  for (dump::ConfigSpace& f : parsed.functions) {
    if (f.address.bus != bus || f.address.device != device || f.address.function != function) continue;
    for (int i = 0; i < 4; ++i) f.bytes[reg + i] = static_cast<uint8_t>(value >> (8 * i));
  }
  return dump::write_lspci(dump::DumpSource(parsed));
}

uint32_t read_register(const std::string& text, uint8_t bus, uint8_t device, uint8_t function, uint16_t reg) {
  const dump::ParsedDump parsed = dump::parse_dump(text, "read");
  return dump::DumpSource(parsed).read32(bus, device, function, reg).value();
}

// ---- the two real machines ----

// Both dumps compare with nothing unexplained; under the policy the
// comparison emits, nothing is left but the numbering, masked bits and what
// lies outside the module.
struct RealMachine {
  const char* file;
  bool numbering_differs;
};

class RealMachines : public ::testing::TestWithParam<RealMachine> {};

TEST_P(RealMachines, NothingUnexplainedBeforeAndOnlyOutsideTheModuleUnderTheEmittedPolicy) {
  const RealMachine& m = GetParam();
  const std::string dump = real_dump(m.file);
  const CompareResult before = compare_machine(dump, m.file, nullptr);
  EXPECT_EQ(before.counts().unexplained, 0u) << listed(before);
  EXPECT_GT(before.counts().policy, 0u);
  EXPECT_EQ(before.numbering_differs, m.numbering_differs);
  EXPECT_TRUE(before.run.clean());
  EXPECT_TRUE(before.machine_routes.passes()) << ::testing::PrintToString(before.machine_routes.problems);

  const CompareResult after = compare_under_policy(before, dump, m.file);
  const CompareCounts c = after.counts();
  EXPECT_EQ(c.unexplained, 0u) << listed(after);
  EXPECT_EQ(c.equivalent, 0u) << listed(after);
  EXPECT_EQ(c.policy, 0u) << listed(after);
  EXPECT_GT(c.outside_module, 0u);
  EXPECT_EQ(after.numbering_differs, m.numbering_differs);
  EXPECT_TRUE(after.run.clean());
  // The machine's kernel lines, with the module's node numbers.
  EXPECT_EQ(after.module_kernel.root_buses.size(), after.machine_kernel.root_buses.size());
  for (size_t i = 0; i < after.machine_kernel.root_buses.size(); ++i) {
    EXPECT_EQ(after.module_kernel.root_buses[i].first, after.machine_kernel.root_buses[i].first);
    EXPECT_EQ(after.module_kernel.root_buses[i].last, after.machine_kernel.root_buses[i].last);
  }
}

INSTANTIATE_TEST_SUITE_P(Dumps, RealMachines,
                         ::testing::Values(RealMachine{"four-socket-0fh.lspci", true},
                                           RealMachine{"two-socket-0fh.lspci", false}));

// The four-socket machine, by hand from its dump:
//
// | register                      | bytes / value         | what it says                                        |
// | N0 F0 0x60 .. N3 F0 0x60      | node IDs 0 to 3       | the ring N0 L2-N1 L1, N1 L2-N2 L1, N2 L2-N3 L1,     |
// |                               |                       | N3 L2-N0 L1 (tests/dump/real_machines_test.cpp)     |
// | N0 F0 0xA8 (L1 frequency)     | 0x80750522            | bits 11:8 = 5: 800 MHz; both ends report 0x8075:    |
// |                               |                       | 200 to 1000 MHz, and the module takes 1000          |
// | 00:07.0 0xC0 (slave command)  | 0x00470008            | Base UnitID 7; 00:03.0 0xC0 0x0083F008: unit ID 3    |
// | N2 F0 0x84 (L0 link control)  | 0x771100D0            | End Of Chain and Transmitter Off set on a link      |
// |                               |                       | joined to nothing: the module never touches it      |
// | N0 F3 0xDC                    | 0x00252525            | 0x25 on links 1 and 2 (coherent): the module's rule  |
// |                               |                       | writes 0x26 there                                   |
// | N0 F1 0xE0, 0xE4              | 0x03000003 0x08040013 | node 0 link 0 buses 00-03, node 1 link 0 buses 04-08 |
//
// The module's discovery takes node 0's link 1 first: the machine's N3 is
// the module's N1, then link 2: the machine's N1 is the module's N2, and N1's
// link 1 leads to the machine's N2, the module's N3.
TEST(FourSocketMachine, DifferencesClassedAsTheDumpShows) {
  const CompareResult r = compare_machine(real_dump("four-socket-0fh.lspci"), "four-socket-0fh.lspci", nullptr);
  ASSERT_EQ(r.nodes.size(), 4u);
  const uint8_t module_of[4] = {0, 2, 3, 1};
  for (const MatchedNode& m : r.nodes) {
    SCOPED_TRACE("machine N" + std::to_string(m.machine));
    ASSERT_TRUE(m.module.has_value());
    EXPECT_EQ(*m.module, module_of[m.machine]);
    EXPECT_EQ(m.position, m.machine);  // the imported board lists the processors in the machine's node order
  }
  EXPECT_TRUE(r.numbering_differs);
  EXPECT_EQ(r.counts().numbering, 1u);

  const Difference* frequency = find(r, "N0 L1", "frequency");
  ASSERT_NE(frequency, nullptr);
  EXPECT_EQ(frequency->kind, DifferenceClass::kPolicy);
  EXPECT_EQ(frequency->machine, "800 MHz");
  EXPECT_EQ(frequency->module, "1000 MHz");
  EXPECT_EQ(frequency->location, "00:18.0 0xA8 bits 11:8");
  EXPECT_EQ(frequency->policy,
            std::vector<std::string>{"[[platform.cpu_link_limits]] node = 0, link = 1, max_frequency = 800"});

  const Difference* unit = find(r, "N0 L0 D0 (00:07.0)", "Base UnitID");
  ASSERT_NE(unit, nullptr);
  EXPECT_EQ(unit->kind, DifferenceClass::kPolicy);
  EXPECT_EQ(unit->machine, "7");
  EXPECT_EQ(unit->module, "1");
  EXPECT_EQ(unit->policy,
            std::vector<std::string>{"[[platform.device_list]] node = 0, link = 0, assign = [[0, 7], [0, 3]], "
                                     "order = [0x07, 0x03]"});

  const Difference* stopped = find(r, "N2 (the module's N3) L0", "End Of Chain, Transmitter Off");
  ASSERT_NE(stopped, nullptr);
  EXPECT_EQ(stopped->kind, DifferenceClass::kOutsideModule);
  EXPECT_EQ(stopped->machine, "set, set");
  EXPECT_NE(stopped->reason.find("joined to nothing"), std::string::npos) << stopped->reason;
  // The same register's bits 30:28 and 26:24 read 7, not connected: the
  // imported board describes the link so (not_connected), and the run's
  // link reads those widths too.
  EXPECT_EQ(find(r, "N2 (the module's N3) L0", "receive width, transmit width"), nullptr) << listed(r);

  const Difference* allocation = find(r, "N0", "link 1 buffer allocation, link 2 buffer allocation");
  ASSERT_NE(allocation, nullptr);
  EXPECT_EQ(allocation->kind, DifferenceClass::kPolicy);
  EXPECT_EQ(allocation->machine, "0x25, 0x25");
  EXPECT_EQ(allocation->module, "0x26, 0x26");
  // The platform writes each node's allocation as the firmware left it: the
  // module's N1 is the machine's N3 (0xDC = 0x00252500, link 0 unused), N2
  // the machine's N1 (0x00252525), N3 the machine's N2 (0x00252500).
  EXPECT_EQ(allocation->policy,
            std::vector<std::string>{"custom_buffers = [{ node = 0, allocation = [0x25, 0x25, 0x25] }, { node = 1, "
                                     "allocation = [0x00, 0x25, 0x25] }, { node = 2, allocation = [0x25, 0x25, 0x25] "
                                     "}, { node = 3, allocation = [0x00, 0x25, 0x25] }]"});

  // Entry 1 names the machine's N1, the module's N2.
  const Difference* map = find(r, "configuration map entry 1 (N1 L0)", "first bus");
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->kind, DifferenceClass::kPolicy);
  EXPECT_EQ(map->machine, "0x04");
  EXPECT_EQ(map->module, "0x20");
  EXPECT_EQ(map->policy, std::vector<std::string>{
                             "[[platform.bus_override]] node = 2, link = 0, secondary = 0x04, subordinate = 0x08"});

  EXPECT_EQ(r.machine_kernel.lines,
            (std::vector<std::string>{"bus: [bus 00-03] on node 0 link 0", "bus: [bus 04-08] on node 1 link 0"}));
  // Automatic numbering from bus 0, 0x20 buses a chain, the southbridge chain first.
  EXPECT_EQ(r.module_kernel.lines,
            (std::vector<std::string>{"bus: [bus 00-1f] on node 0 link 0", "bus: [bus 20-3f] on node 2 link 0"}));
}

// The machine's routes differ from the module's but are the same fabric:
// N0's entry for N2 (0x48 = 0x00010408, family 0Fh: requests bits 3:0,
// responses 11:8, broadcasts 19:16) sends requests on L2 and responses on
// L1, the module both on one link. On a ring of four every node has two
// neighbours and one node two hops away: 12 ordered pairs, 16 hops each way
// for requests and for responses, 32 on both sides.
//
// The emitted graph in the module's numbers, row by row from the machine's
// entries (bit 1 + L of a route: link L; the far ends N0 L1 = module N1, N0
// L2 = module N2, N3 L1 = module N3, N3 L2 = module N0):
//   module N0 (machine N0): own 0x000D0101 broadcasts on L1 and L2: 06FF;
//     for module N1 (machine N3, 0x4C = 0x00090404): L1 both ways, broadcasts on L2: 0411;
//     for module N2 (machine N1, 0x44 = 0x00010808): L2: 0022;
//     for module N3 (machine N2, 0x48): requests to N2, responses to N1: 0012.
//   module N1 (machine N3): 0x40 = 0x00050808 (L2 to N0, broadcasts on L1): 0800; own 0x000D0101: 09FF;
//     0x44 = 0x00010804 (requests L1 to N3, responses L2 to N0): 0003; 0x48 = 0x00010404: 0033.
TEST(FourSocketMachine, RoutesAreEquivalentAndTheGraphIsTheMachinesOwn) {
  const CompareResult r = compare_machine(real_dump("four-socket-0fh.lspci"), "four-socket-0fh.lspci", nullptr);
  EXPECT_EQ(r.machine_routes.hops, 32u);
  EXPECT_EQ(r.module_routes.hops, 32u);
  const Difference* entry = find(r, "N0", "routing entry for N2");
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->kind, DifferenceClass::kEquivalent);
  EXPECT_EQ(entry->machine, "requests L2, responses L1, broadcasts self");
  EXPECT_EQ(entry->module, "requests L2, responses L2, broadcasts self");
  EXPECT_NE(entry->reason.find("the same length"), std::string::npos) << entry->reason;
  EXPECT_NE(r.policy.find("rows = [\"06FF 0411 0022 0012\",\n          \"0800 09FF 0003 0033\","), std::string::npos)
      << r.policy;
  for (const Difference* d : of_class(r, DifferenceClass::kEquivalent)) {
    EXPECT_EQ(d->what.rfind("routing entry", 0), 0u) << d->what;
  }
}

// The two-socket machine: F3 0xDC = 0x00002500 on N0 and N1, 0x25 on the
// coherent link 1 and 0 on N0's IO link 0, where the module writes 0x26 and
// 0x25; the
// chain's devices at unit IDs 6 (00:06.0 0xB0 = 0x00C60008) and 1
// (00:01.0 0xB0 = 0x0061D808); node 0's map entry 0 = 0xFF000003 gives
// node 0 link 0 every bus.
TEST(TwoSocketMachine, ThePolicyIsTheMachinesBusesUnitIdsAndBufferAllocation) {
  const CompareResult r = compare_machine(real_dump("two-socket-0fh.lspci"), "two-socket-0fh.lspci", nullptr);
  EXPECT_NE(r.policy.find("custom_buffers = [{ node = 0, allocation = [0x00, 0x25, 0x00] }, { node = 1, allocation "
                          "= [0x00, 0x25, 0x00] }]\n"),
            std::string::npos)
      << r.policy;
  EXPECT_NE(
      r.policy.find("  [[platform.bus_override]]\n  node = 0\n  link = 0\n  secondary = 0x00\n  subordinate = 0xFF\n"),
      std::string::npos)
      << r.policy;
  EXPECT_NE(r.policy.find("  assign = [[0, 6], [0, 1]]\n  order = [0x06, 0x01]\n"), std::string::npos) << r.policy;
  const Difference* allocation = find(r, "N0", "link 0 buffer allocation, link 1 buffer allocation");
  ASSERT_NE(allocation, nullptr);
  EXPECT_EQ(allocation->machine, "0x0, 0x25");
  EXPECT_EQ(allocation->module, "0x25, 0x26");
  // Both links run at what both ends can: no limit.
  EXPECT_EQ(r.policy.find("link_limits"), std::string::npos) << r.policy;
  EXPECT_TRUE(of_class(r, DifferenceClass::kEquivalent).empty()) << listed(r);
}

// Under the emitted policy the platform writes the allocation the firmware
// left (custom_buffers with its values): function 3 0xDC no longer differs
// on any node, and the kernel reads the machine's bus ranges, under the
// module's node numbers.
TEST(FourSocketMachine, UnderThePolicyThePlatformWritesTheFirmwaresBufferAllocation) {
  const std::string dump = real_dump("four-socket-0fh.lspci");
  const CompareResult before = compare_machine(dump, "four-socket-0fh.lspci", nullptr);
  const CompareResult after = compare_under_policy(before, dump, "four-socket-0fh.lspci");
  for (const Difference& d : after.differences) {
    EXPECT_EQ(d.location.find(".3 0xDC"), std::string::npos) << d.where << ": " << d.what;
  }
  EXPECT_EQ(after.module_kernel.lines,
            (std::vector<std::string>{"bus: [bus 00-03] on node 0 link 0", "bus: [bus 04-08] on node 2 link 0"}));
}

// ---- model boards ----

// A board's own result read back as a dump shows no difference at all.
class ModelBoards : public ::testing::TestWithParam<const char*> {};

TEST_P(ModelBoards, TheirOwnDumpShowsNoDifference) {
  const MachineDescription board = load_description(example(GetParam()));
  const CompareResult r = compare_machine(model_dump(board), GetParam(), &board);
  EXPECT_TRUE(r.differences.empty()) << listed(r);
  EXPECT_EQ(r.masked, 0u);
  EXPECT_EQ(r.not_in_dump, 0u);
  EXPECT_FALSE(r.numbering_differs);
  EXPECT_TRUE(r.machine_routes.passes());
  EXPECT_TRUE(r.machine_kernel.ok()) << ::testing::PrintToString(r.machine_kernel.failures);
  EXPECT_EQ(r.machine_kernel.lines, r.module_kernel.lines);
}

// Imported from its own dump, a board loses its platform: the module then
// programs what the board's policies made it program otherwise, and the
// comparison classes each such difference; under the policy it emits, the
// module programs it all again and nothing differs.
TEST_P(ModelBoards, ImportedFromTheirOwnDumpTheEmittedPolicyGivesBackEveryRegister) {
  const MachineDescription board = load_description(example(GetParam()));
  const std::string dump = model_dump(board);
  const CompareResult before = compare_machine(dump, GetParam(), nullptr);
  EXPECT_FALSE(before.unexplained()) << listed(before);
  const CompareResult after = compare_under_policy(before, dump, GetParam());
  // Only masked bits may differ: a board's faults (Link Failure, CRC errors)
  // are status bits, which the board imported does not have.
  EXPECT_TRUE(after.differences.empty()) << before.policy << listed(after);
}

INSTANTIATE_TEST_SUITE_P(Examples, ModelBoards,
                         ::testing::Values("two-socket", "square-4", "star-4", "four-0fh-three-chains", "eight-full",
                                           "ladder-8", "cross-8", "single-0fh", "single-10h-model8",
                                           "platform-policies", "faults", "ring-5-generated"));

// Status bits differ without a difference: on the two-socket model board
// (family 10h), node 0's L0 control (F0 0x84) gets Link Failure (bit 4),
// Initialization Complete (bit 5) and both CRC error bits (9:8); its L0
// frequency register (0x88) the link error bits 14:12; F0 0x6C the reset
// detection bits 6:4 and another default link: three registers.
TEST(Masks, StatusBitsAreMaskedAndCounted) {
  const MachineDescription board = load_description(example("two-socket"));
  std::string dump = model_dump(board);
  const uint32_t control = read_register(dump, 0, 0x18, 0, 0x84);
  const uint32_t frequency = read_register(dump, 0, 0x18, 0, 0x88);
  const uint32_t init = read_register(dump, 0, 0x18, 0, 0x6C);
  dump = with_register(dump, 0, 0x18, 0, 0x84, control | 0x330);
  dump = with_register(dump, 0, 0x18, 0, 0x88, frequency | 0x7000);
  dump = with_register(dump, 0, 0x18, 0, 0x6C, (init ^ 0x4) | 0x70);
  const CompareResult r = compare_machine(dump, "masked", &board);
  EXPECT_TRUE(r.differences.empty()) << listed(r);
  EXPECT_EQ(r.masked, 3u);
  ASSERT_FALSE(compare_masks().empty());
  EXPECT_TRUE(std::any_of(compare_masks().begin(), compare_masks().end(),
                          [](const MaskedField& m) { return m.bits == "4" && m.what.find("Link Failure") == 0; }));
}

// ---- each class, on a dump changed on purpose ----

// Two family 0Fh processors joined by one link, a chain of one device on P0 L2.
constexpr const char* kTwoNodes0Fh = R"(
[[processor]]
family = "0Fh"
southbridge_link = 2
[[processor]]
family = "0Fh"
[[coherent]]
from = 0
from_link = 0
to = 1
to_link = 0
[[chain]]
processor = 0
link = 2
  [[chain.device]]
    [chain.device.link0]
    max_width_in = 16
    max_width_out = 16
)";

// The model runs N0 L0 (F0 0x84, 0x88) 16 bits each way at 1000 MHz (both
// ends 200 to 1000 MHz). A firmware that ran it at 400 MHz (code 2) with
// 8 bits out of N0 (width out, bits 30:28, code 0) is explained by a limit
// on that link; under the emitted limit the module does the same.
TEST(Classes, ASlowerNarrowerLinkIsAPolicyAndThePolicyReproducesIt) {
  const MachineDescription board = parse_description(kTwoNodes0Fh, "two-nodes");
  std::string dump = model_dump(board);
  dump = with_register(dump, 0, 0x18, 0, 0x88, (read_register(dump, 0, 0x18, 0, 0x88) & ~0xF00u) | 0x200);
  dump = with_register(dump, 0, 0x19, 0, 0x88, (read_register(dump, 0, 0x19, 0, 0x88) & ~0xF00u) | 0x200);
  dump = with_register(dump, 0, 0x18, 0, 0x84, read_register(dump, 0, 0x18, 0, 0x84) & ~0x70000000u);
  dump = with_register(dump, 0, 0x19, 0, 0x84, read_register(dump, 0, 0x19, 0, 0x84) & ~0x07000000u);
  const CompareResult r = compare_machine(dump, "slow", &board);
  const Difference* frequency = find(r, "N0 L0", "frequency");
  ASSERT_NE(frequency, nullptr) << listed(r);
  EXPECT_EQ(frequency->kind, DifferenceClass::kPolicy);
  EXPECT_EQ(frequency->machine, "400 MHz");
  const Difference* width = find(r, "N0 L0", "transmit width");
  ASSERT_NE(width, nullptr) << listed(r);
  EXPECT_EQ(width->kind, DifferenceClass::kPolicy);
  EXPECT_EQ(width->policy, std::vector<std::string>{
                               "[[platform.cpu_link_limits]] node = 0, link = 0, width_out = 8, max_frequency = 400"});
  const Difference* far_width = find(r, "N1 L0", "receive width");
  ASSERT_NE(far_width, nullptr) << listed(r);
  EXPECT_EQ(
      far_width->policy,
      std::vector<std::string>{"[[platform.cpu_link_limits]] node = 1, link = 0, width_in = 8, max_frequency = 400"});

  const MachineDescription with_policy =
      parse_description(std::string(kTwoNodes0Fh) + r.policy, "two-nodes with policy");
  const CompareResult after = compare_machine(dump, "slow", &with_policy);
  EXPECT_TRUE(after.differences.empty()) << listed(after);
}

// What the module can be made to do by no policy: a node count the module
// would not write (N1 F0 0x60 bits 6:4 read 2: three nodes), a link run at
// 2600 MHz (code 14) that neither end reports, and routes of the machine
// that fail the routing check (N1's entry for N0, F0 0x40, routing
// requests and responses to N1 itself: bit 0 of 3:0 and 11:8).
TEST(Classes, WhatNoPolicyExplainsIsUnexplained) {
  const MachineDescription board = parse_description(kTwoNodes0Fh, "two-nodes");
  const std::string dump = model_dump(board);
  struct Case {
    const char* name;
    uint8_t device;
    uint16_t reg;
    uint32_t value;
    const char* where;
    const char* what;
  };
  const uint32_t node_id = read_register(dump, 0, 0x19, 0, 0x60);
  const uint32_t frequency = read_register(dump, 0, 0x18, 0, 0x88);
  const uint32_t route = read_register(dump, 0, 0x19, 0, 0x40);
  const Case cases[] = {
      {"node count", 0x19, 0x60, (node_id & ~0x70u) | 0x20, "N1", "node count"},
      {"frequency", 0x18, 0x88, (frequency & ~0xF00u) | 0xE00, "N0 L0", "frequency"},
      {"route", 0x19, 0x40, (route & ~0xF0Fu) | 0x101, "N1", "routing entry for N0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const CompareResult r = compare_machine(with_register(dump, 0, c.device, 0, c.reg, c.value), c.name, &board);
    const Difference* d = find(r, c.where, c.what);
    ASSERT_NE(d, nullptr) << listed(r);
    EXPECT_EQ(d->kind, DifferenceClass::kUnexplained);
    EXPECT_TRUE(r.unexplained());
  }
  const CompareResult broken = compare_machine(with_register(dump, 0, 0x19, 0, 0x40, cases[2].value), "route", &board);
  EXPECT_FALSE(broken.machine_routes.passes());
  EXPECT_TRUE(broken.module_routes.passes());
  EXPECT_NE(find(broken, "N1", "routing entry for N0")->reason.find("a finding about the machine's firmware"),
            std::string::npos);
}

// examples/machines/platform-policies.toml keeps the module off P0 L3 - P1
// L3 (skip_link at both ends): its dump shows the link as it comes out of
// reset, 200 MHz (0xE8 bits 11:8 = 0) and 8 bits each way (the cold-reset
// width of two 16-bit ends). On the board imported from it the module
// programs the link; a platform that skips it makes it leave it alone.
TEST(Classes, ALinkLeftAtItsResetStateIsASkippedLink) {
  const std::string dump = model_dump(load_description(example("platform-policies")));
  const CompareResult r = compare_machine(dump, "platform-policies", nullptr);
  const Difference* frequency = find(r, "N0 L3", "frequency");
  ASSERT_NE(frequency, nullptr) << listed(r);
  EXPECT_EQ(frequency->kind, DifferenceClass::kPolicy);
  EXPECT_EQ(frequency->machine, "200 MHz");
  EXPECT_EQ(frequency->location, "00:18.0 0xE8 bits 11:8");
  EXPECT_EQ(frequency->policy, (std::vector<std::string>{"[[platform.skip_link]] node = 0, link = 3",
                                                         "[[platform.skip_link]] node = 1, link = 3"}));
  const Difference* widths = find(r, "N0 L3", "receive width, transmit width");
  ASSERT_NE(widths, nullptr) << listed(r);
  EXPECT_EQ(widths->machine, "8 bits, 8 bits");
  EXPECT_EQ(widths->policy, frequency->policy);
}

// Five processors in a ring (examples/machines/ring-5-generated.toml, which
// brings its own topology list): no graph of the built-in catalogue has
// that shape, so on the board imported from its dump the module reduces the
// fabric to node 0 (EV_COH_UNMATCHED). The machine's routes pass, and as the
// host's topology list they explain the routes and all that follows.
TEST(Classes, AShapeNoCatalogueGraphFitsIsExplainedByTheMachinesOwnRoutes) {
  const std::string dump = model_dump(load_description(example("ring-5-generated")));
  const CompareResult r = compare_machine(dump, "ring-5-generated", nullptr);
  EXPECT_FALSE(r.unexplained()) << listed(r);
  EXPECT_TRUE(r.machine_routes.passes());
  EXPECT_FALSE(r.module_routes.passes());
  const Difference* entry = find(r, "N0", "routing entry for N1");
  ASSERT_NE(entry, nullptr) << listed(r);
  EXPECT_EQ(entry->kind, DifferenceClass::kPolicy);
  EXPECT_NE(entry->reason.find("EV_COH_UNMATCHED"), std::string::npos) << entry->reason;
  EXPECT_EQ(entry->policy, std::vector<std::string>{"[[platform.topology]] with the machine's own routes as its rows"});
  EXPECT_NE(r.policy.find("[[platform.topology]]"), std::string::npos);
}

// A board that is not the machine: the four-socket dump against a square
// of family 10h processors. Its links, capabilities and chains are not the
// dump's.
TEST(Classes, ABoardThatIsNotTheMachineIsUnexplained) {
  const MachineDescription board = load_description(example("square-4"));
  const CompareResult r = compare_machine(real_dump("four-socket-0fh.lspci"), "four-socket-0fh.lspci", &board);
  EXPECT_TRUE(r.unexplained());
  EXPECT_EQ(r.board_file, board.file);
}

// ---- the command ----

TEST(CompareCommand, ExitStatusesAndOutputs) {
  const std::string four = dump_path("four-socket-0fh.lspci");
  std::string out, err;
  EXPECT_EQ(cli({"compare", four}, &out, &err), 0) << err;
  EXPECT_TRUE(contains(out, "Verdict: nothing unexplained"));
  EXPECT_TRUE(contains(out, "bus: [bus 04-08] on node 1 link 0"));
  EXPECT_EQ(cli({"compare", four, example("square-4")}, &out, &err), 1);
  EXPECT_EQ(cli({"compare", dump_path("no-such.lspci")}, &out, &err), 2);
  EXPECT_TRUE(contains(err, "cannot be read"));
  // A description is no dump.
  EXPECT_EQ(cli({"compare", example("two-socket")}, &out, &err), 2);
  // What a user who is not root is shown: every function's first 64 bytes.
  std::string headers;
  std::istringstream rows(real_dump("four-socket-0fh.lspci"));
  for (std::string row; std::getline(rows, row);) {
    const bool hex_row = row.size() > 3 && row[2] == ':' && row[3] == ' ';
    if (!hex_row || std::stoul(row.substr(0, 2), nullptr, 16) < dump::kHeaderBytes) headers += row + "\n";
  }
  const std::string cut = ::testing::TempDir() + "compare-headers.lspci";
  std::ofstream(cut) << headers;
  EXPECT_EQ(cli({"compare", cut}, &out, &err), 2);
  EXPECT_TRUE(contains(err, "shows only its first 64 bytes")) << err;
  EXPECT_EQ(cli({"compare", four, "--json", "-"}, &out, &err), 0);
  EXPECT_EQ(out.rfind("{", 0), 0u);
  EXPECT_TRUE(contains(out, "\"kind\": \"compare\""));
  EXPECT_EQ(cli({"compare", four, "--emit-policy", "-"}, &out, &err), 0);
  EXPECT_TRUE(contains(out, "[platform]\ncustom_buffers = [{ node = 0, allocation = [0x25, 0x25, 0x25] }"));
  EXPECT_FALSE(contains(out, "Verdict"));
}

// --lspci writes the run's result; read back, the kernel derives from it
// what the comparison said of the run.
TEST(CompareCommand, TheRunsResultAsADump) {
  const std::string path = ::testing::TempDir() + "compare-run.lspci";
  std::string out, err;
  ASSERT_EQ(cli({"compare", dump_path("four-socket-0fh.lspci"), "--lspci", path}, &out, &err), 0) << err;
  const dump::ParsedDump parsed = dump::parse_dump(read_file(path), path);
  const dump::KernelView view = dump::kernel_view(dump::DumpSource(parsed));
  EXPECT_EQ(view.lines,
            (std::vector<std::string>{"bus: [bus 00-1f] on node 0 link 0", "bus: [bus 20-3f] on node 2 link 0"}));
  EXPECT_TRUE(view.ok());
}

}  // namespace
}  // namespace fabric_sim
