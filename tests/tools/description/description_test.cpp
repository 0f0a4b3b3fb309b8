// Reading machine descriptions: what a good one becomes in the model's
// terms, and that every broken one is refused with its file, line and key,
// without the tool ever failing in any other way.
#include "fabric-sim/description/description.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "fabric-sim/cli/cli.h"
#include "fabric-sim/description/default_machine.h"
#include "fabric-sim/run/run.h"
#include "tools/boards.h"

namespace fabric_sim {
namespace {

const std::string kSource = FABRIC_SOURCE_DIR;

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Description, ProcessorsBecomeModelSpecs) {
  const MachineDescription m = parse_description(R"(
[machine]
name = "bench"
boot = 1
[[processor]]
family = "0Fh"
capacity = 2
[[processor]]
family = "10h"
model = 9
cores = 6
disabled_cores = 0x21
capacity = 4
southbridge_link = 3
  [processor.northbridge]
  clock = 11
  divide = true
  [[processor.link]]
  link = 5
  max_width_in = 8
  max_width_out = 4
  frequencies = [200, 1000, 2600]
)",
                                                 "bench.toml");
  ASSERT_EQ(m.processors.size(), 2u);
  EXPECT_EQ(m.name, "bench");
  EXPECT_EQ(m.boot_position, 1);
  const sim::ProcessorSpec& f = m.processors[0].params;
  EXPECT_EQ(f.family, sim::Family::k0Fh);
  EXPECT_EQ(f.capacity_field, 1);  // family 0Fh bits 2:1: 1 means two nodes
  const sim::ProcessorSpec& t = m.processors[1].params;
  EXPECT_EQ(t.family, sim::Family::k10h);
  EXPECT_EQ(t.model, 9);
  EXPECT_EQ(t.cores, 6);
  EXPECT_EQ(t.disabled_cores, 0x21);
  EXPECT_EQ(t.capacity_field, 1);  // family 10h bits 18:16: 1 means four nodes
  EXPECT_EQ(t.southbridge_link, 3);
  EXPECT_EQ(t.clock.clock_value, 11);
  EXPECT_TRUE(t.clock.divide);
  // Width codes: 0 = 8 bits, 5 = 4 bits; 200, 1000 and 2600 MHz are codes 0, 6 and 14.
  EXPECT_EQ(t.links[5].max_width_in_code, 0);
  EXPECT_EQ(t.links[5].max_width_out_code, 5);
  EXPECT_EQ(t.links[5].freq_cap, 0x4041);
}

TEST(Description, LinksChainsFaultsAndPolicies) {
  const MachineDescription m = parse_description(R"(
[[processor]]
family = "10h"
[[processor]]
family = "10h"
[[coherent]]
from = 0
from_link = 4
to = 1
to_link = 6
[[chain]]
processor = 1
link = 2
  [[chain.device]]
  vendor = 0xFAB5
  device = 0x0300
  unit_count = 3
  master_host_link = 1
  retry_mode = true
    [chain.device.link1]
    max_width_in = 16
    frequencies = 0x0075
[[fault]]
processor = 0
link = 4
failure = "appears-later"
crc_errors = 3
[platform]
bus_start = 0x10
bus_max = 0x30
bus_increment = 0x10
custom_buffers = [0, 1]
  [[platform.topology]]
  rows = ["02FF 0011", "0000 01FF"]
  [[platform.device_list]]
  node = 1
  link = 2
  assign = [[0, 1], [0, 3]]
  order = [0x01, 0x43]
  [[platform.cpu_link_limits]]
  node = 0
  link = 4
  width_out = 8
  max_frequency = 800
  [[platform.cpu_port_override]]
  node = 0
  link = 0
  frequency = 1600
)",
                                                 "links.toml");
  ASSERT_EQ(m.coherent.size(), 1u);
  EXPECT_EQ(m.coherent[0].a.link, 4);
  EXPECT_EQ(m.coherent[0].b.position, 1);
  ASSERT_EQ(m.chains.size(), 1u);
  const sim::IoDeviceSpec& d = m.chains[0].devices.at(0).params;
  EXPECT_EQ(d.id, 0x0300FAB5u);  // device ID in bits 31:16, vendor ID in 15:0
  EXPECT_EQ(d.unit_count, 3);
  EXPECT_EQ(d.master_host_link, 1);
  EXPECT_TRUE(d.retry_mode);
  EXPECT_EQ(d.links[1].max_width_in_code, 1);
  EXPECT_EQ(d.links[1].freq_cap, 0x0075);
  ASSERT_EQ(m.faults.size(), 1u);
  EXPECT_EQ(m.faults[0].failure, sim::LinkFailure::kAppearsLater);
  EXPECT_EQ(m.faults[0].crc_errors, 3);

  const PlatformDesc& p = m.platform;
  EXPECT_EQ(p.bus_start, 0x10);
  EXPECT_EQ(p.bus_max, 0x30);
  EXPECT_EQ(p.bus_increment, 0x10);
  EXPECT_EQ(p.custom_buffers, (std::vector<uint8_t>{0, 1}));
  ASSERT_TRUE(p.host_topologies);
  EXPECT_EQ(p.topologies.at(0), (std::vector<uint8_t>{2, 0x02, 0xFF, 0x00, 0x11, 0x00, 0x00, 0x01, 0xFF}));
  // The list as the chain walk reads it: assignments, 0xFF, chain order, 0xFF.
  EXPECT_EQ(p.device_lists.at(0).bytes, (std::vector<uint8_t>{0x00, 0x01, 0x00, 0x03, 0xFF, 0x01, 0x43, 0xFF}));
  EXPECT_EQ(p.cpu_link_limits.at(0).width_out, 8);
  EXPECT_EQ(p.cpu_link_limits.at(0).freq_limit, 0x003F);    // codes 0 to 5: up to 800 MHz
  EXPECT_EQ(p.cpu_port_overrides.at(0).frequency_code, 9);  // 1600 MHz
}

// The keys for what real machines show, in the model's terms: a link not
// connected or without a block, the HyperTransport blocks before a device's
// slave/primary block by their five-bit types, the buses behind a device, and
// the platform sizing chains by them.
TEST(Description, WhatRealMachinesShow) {
  const MachineDescription m = parse_description(R"(
[[processor]]
family = "10h"
southbridge_link = 2
  [[processor.link]]
  link = 1
  not_connected = true
  max_width_in = 8
  [[processor.link]]
  link = 3
  capability_block = false
[[chain]]
processor = 0
link = 2
  [[chain.device]]
  leading_ht_blocks = ["interrupt-discovery", "msi-mapping", "unitid-clumping"]
  buses_behind = 3
  [[chain.device]]
  buses_behind = 1
[platform]
bus_sizing = "enumerated"
)",
                                                 "real.toml");
  const sim::ProcessorSpec& p = m.processors.at(0).params;
  EXPECT_TRUE(p.links[1].not_connected);
  EXPECT_TRUE(p.links[1].capability_block);
  EXPECT_EQ(p.links[1].max_width_in_code, 0);  // 8 bits
  EXPECT_FALSE(p.links[3].capability_block);
  EXPECT_FALSE(p.links[3].not_connected);
  EXPECT_FALSE(p.links[0].not_connected);
  EXPECT_TRUE(p.links[0].capability_block);
  const DeviceDesc& d0 = m.chains.at(0).devices.at(0);
  EXPECT_EQ(d0.params.leading_ht_blocks, (std::vector<uint8_t>{0x10, 0x15, 0x12}));  // types 10000b, 10101b, 10010b
  EXPECT_EQ(d0.buses_behind, 3u);
  EXPECT_EQ(m.chains[0].enumerated_buses(), 5u);  // its own bus, 3 and 1 behind its devices
  EXPECT_EQ(m.platform.bus_sizing, BusSizing::kEnumerated);
  ASSERT_EQ(m.platform.enumerated_chains.size(), 1u);
  EXPECT_EQ(m.platform.enumerated_chains[0].host.link, 2);
  EXPECT_EQ(m.platform.enumerated_chains[0].buses, 5u);

  const MachineDescription plain = parse_description(small_board("10h", 1, 0), "plain.toml");
  EXPECT_EQ(plain.platform.bus_sizing, BusSizing::kFixed);
  EXPECT_TRUE(plain.chains[0].devices[0].params.leading_ht_blocks.empty());
  EXPECT_EQ(plain.chains[0].devices[0].buses_behind, 0u);
}

// A board as an earlier boot left it: a link's starting frequency (MHz to
// code) and widths (bits to width codes), a ganged link, a device link's
// start, and a failure due at the warm reset.
TEST(Description, StartingStateOfALink) {
  const MachineDescription m = parse_description(R"(
[[processor]]
family = "10h"
  [[processor.link]]
  link = 0
  ganged = true
  frequency = 2200
  width_in = 16
  width_out = 16
  [[processor.link]]
  link = 2
  frequency = 1000
  width_in = 8
  width_out = 4
[[chain]]
processor = 0
link = 2
  [[chain.device]]
    [chain.device.link0]
    frequency = 1000
    width_in = 4
    width_out = 8
[[fault]]
processor = 0
link = 1
failure = "after-warm-reset"
)",
                                                 "warm.toml");
  const sim::ProcessorLinkSpec& l0 = m.processors.at(0).params.links[0];
  EXPECT_TRUE(l0.ganged);
  EXPECT_EQ(l0.start_frequency, 12);  // 2200 MHz
  EXPECT_EQ(l0.start_width_in, 1);    // 16 bits
  EXPECT_EQ(l0.start_width_out, 1);
  const sim::ProcessorLinkSpec& l2 = m.processors.at(0).params.links[2];
  EXPECT_FALSE(l2.ganged);
  EXPECT_EQ(l2.start_frequency, 6);  // 1000 MHz
  EXPECT_EQ(l2.start_width_in, 0);   // 8 bits
  EXPECT_EQ(l2.start_width_out, 5);  // 4 bits
  // Links not given a start keep the cold-reset values.
  EXPECT_EQ(m.processors.at(0).params.links[1].start_frequency, -1);
  EXPECT_EQ(m.processors.at(0).params.links[1].start_width_in, -1);
  const sim::IoLinkSpec& d0 = m.chains.at(0).devices.at(0).params.links[0];
  EXPECT_EQ(d0.start_frequency, 6);
  EXPECT_EQ(d0.start_width_in, 5);
  EXPECT_EQ(d0.start_width_out, 0);
  EXPECT_EQ(m.chains.at(0).devices.at(0).params.links[1].start_frequency, -1);
  ASSERT_EQ(m.faults.size(), 1u);
  EXPECT_EQ(m.faults[0].failure, sim::LinkFailure::kAfterWarmReset);
}

// A platform that tunes a node's buffers itself may say what it writes
// there, per link from link 0: a node number alone writes nothing.
TEST(Description, CustomBuffersMayCarryTheValuesThePlatformWrites) {
  const PlatformDesc p = parse_description(R"([[processor]]
family = "0Fh"
[platform]
custom_buffers = [2, { node = 0, allocation = [0x25, 0, 0x25] }, { node = 1, tuning = [0x0080C0AA, 0x00004011] }]
)",
                                           "buffers.toml")
                             .platform;
  EXPECT_EQ(p.custom_buffers, (std::vector<uint8_t>{2, 0, 1}));
  ASSERT_EQ(p.custom_buffer_values.size(), 2u);
  const CustomBufferValues& allocation = p.custom_buffer_values[0];
  EXPECT_EQ(allocation.node, 0);
  EXPECT_EQ(allocation.allocation, (std::vector<uint8_t>{0x25, 0, 0x25}));
  EXPECT_TRUE(allocation.tuning.empty());
  // Function 3 register 0xDC: link L's field in bits 8L + 5 : 8L.
  EXPECT_EQ(allocation.allocation_mask(), 0x003F3F3Fu);
  EXPECT_EQ(allocation.allocation_word(), 0x00250025u);
  const CustomBufferValues& tuning = p.custom_buffer_values[1];
  EXPECT_EQ(tuning.node, 1);
  EXPECT_TRUE(tuning.allocation.empty());
  EXPECT_EQ(tuning.tuning, (std::vector<uint32_t>{0x0080C0AA, 0x00004011}));

  // The same as [[platform.custom_buffers]] sections.
  const PlatformDesc sections = parse_description(R"([[processor]]
family = "0Fh"
[platform]
  [[platform.custom_buffers]]
  node = 0
  allocation = [0x25, 0, 0x25]
)",
                                                  "sections.toml")
                                    .platform;
  EXPECT_EQ(sections.custom_buffers, (std::vector<uint8_t>{0}));
  ASSERT_EQ(sections.custom_buffer_values.size(), 1u);
  EXPECT_EQ(sections.custom_buffer_values[0].allocation, allocation.allocation);
}

TEST(Description, DefaultMachineIsTheFourSocketSquare) {
  const MachineDescription m = default_machine();
  EXPECT_EQ(m.processors.size(), 4u);
  EXPECT_EQ(m.coherent.size(), 5u);  // the square, with one side as two sublinks
  ASSERT_EQ(m.chains.size(), 2u);
  EXPECT_EQ(m.chains[0].host.position, 0);
  EXPECT_EQ(m.chains[0].host.link, m.processors[0].params.southbridge_link);
  EXPECT_EQ(m.chains[0].devices.size(), 2u);
  EXPECT_EQ(m.chains[1].devices.size(), 1u);
}

// Each broken file says in its first lines what it must be refused with:
//   # line: N   # key: K   # says: text in the message
struct Expectation {
  int line = -1;
  std::string key, says;
};

Expectation expectation_of(const std::string& text) {
  Expectation e;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line) && line.rfind("# ", 0) == 0) {
    if (line.rfind("# line: ", 0) == 0) e.line = std::stoi(line.substr(8));
    if (line.rfind("# key:", 0) == 0) e.key = line.size() > 7 ? line.substr(7) : "";
    if (line.rfind("# says: ", 0) == 0) e.says = line.substr(8);
  }
  return e;
}

TEST(Description, BrokenFilesAreRefusedWithFileLineAndKey) {
  const std::vector<std::string> files = descriptions_in(kSource + "/tests/tools/broken");
  ASSERT_GE(files.size(), 30u);
  for (const std::string& file : files) {
    SCOPED_TRACE(file);
    const std::string text = read_file(file);
    const Expectation e = expectation_of(text);
    ASSERT_GE(e.line, 0) << "the file does not say what to expect";
    try {
      parse_description(text, file);
      ADD_FAILURE() << "accepted";
    } catch (const DescriptionError& error) {
      EXPECT_EQ(error.file(), file);
      EXPECT_EQ(error.line(), e.line) << error.what();
      EXPECT_EQ(error.key(), e.key) << error.what();
      EXPECT_NE(std::string(error.what()).find(e.says), std::string::npos) << error.what();
    }
  }
}

TEST(Description, BrokenFilesMakeTheToolExitWithTwo) {
  for (const std::string& file : descriptions_in(kSource + "/tests/tools/broken")) {
    SCOPED_TRACE(file);
    for (const char* command : {"check", "run", "campaign", "emit-c"}) {
      std::ostringstream out, err;
      const char* argv[] = {"fabric-sim", command, file.c_str()};
      EXPECT_EQ(run_cli(3, argv, out, err), kExitBadInput);
      EXPECT_EQ(err.str().rfind("fabric-sim: " + file + ":", 0), 0u) << err.str();
    }
  }
}

// Every example missing any one of its lines, or cut short, is either a
// machine or a refusal; nothing else can happen, and a machine runs.
TEST(Description, MangledDescriptionsNeverBreakTheTool) {
  size_t runs = 0;
  for (const std::string& file : descriptions_in(kSource + "/examples/machines")) {
    SCOPED_TRACE(file);
    std::vector<std::string> lines;
    std::istringstream in(read_file(file));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    for (size_t cut = 0; cut < lines.size(); ++cut) {
      for (const bool truncate : {true, false}) {
        if (truncate && cut % 4 != 0) continue;  // most prefixes of a file are alike
        std::string text;
        for (size_t i = 0; i < lines.size(); ++i) {
          if (truncate ? i < cut : i != cut) text += lines[i] + "\n";
        }
        try {
          const MachineDescription m = parse_description(text, file);
          // Running every variant would be slow; one in eight shows that what validates runs.
          if ((cut + truncate) % 8 == 0) {
            run_machine(m);
            ++runs;
          }
        } catch (const DescriptionError&) {
        }
      }
    }
  }
  EXPECT_GT(runs, 0u);
}

}  // namespace
}  // namespace fabric_sim
