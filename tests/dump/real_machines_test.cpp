// The two real machines' dumps, imported: what each shows, decoded by hand
// from the rows of the dump, against what the importer and the kernel's view
// make of them.
#include <gtest/gtest.h>

#include <algorithm>

#include "dump/decode.h"
#include "dump/description_writer.h"
#include "dump/kernel_view.h"
#include "dump_files.h"

namespace {

using dump::ImportedCoherentLink;
using dump::ImportedMachine;
using dump::LinkKind;

struct LinkExpectation {
  LinkKind kind;
  bool not_connected_at_reset;
};

struct DeviceExpectation {
  const char* at;
  uint32_t id;
  uint8_t unit_count;
  uint8_t widths_in[2];  // link 0, link 1 (bits)
  uint16_t frequencies[2];
  bool leading_block;
  std::vector<std::string> leading_ht_blocks;
  unsigned buses_behind;
};

void expect_links(const ImportedMachine& m, size_t position, const std::vector<LinkExpectation>& links) {
  SCOPED_TRACE("P" + std::to_string(position));
  ASSERT_EQ(m.processors[position].links.size(), links.size());
  for (size_t l = 0; l < links.size(); ++l) {
    SCOPED_TRACE("link " + std::to_string(l));
    const dump::ImportedProcessorLink& got = m.processors[position].links[l];
    EXPECT_EQ(got.kind, links[l].kind);
    EXPECT_EQ(got.not_connected_at_reset, links[l].not_connected_at_reset);
    EXPECT_FALSE(got.no_capability_block);
    // Every processor link of both machines: F0 0x84 + 0x20L bits 22:16 = 0x11
    // (16 bits each way), 0x88 + 0x20L bits 31:16 = 0x8075.
    EXPECT_EQ(got.max_width_in, 16);
    EXPECT_EQ(got.max_width_out, 16);
    EXPECT_EQ(got.frequencies, 0x8075);
  }
}

void expect_devices(const dump::ImportedChain& chain, const std::vector<DeviceExpectation>& devices) {
  ASSERT_EQ(chain.devices.size(), devices.size());
  for (size_t d = 0; d < devices.size(); ++d) {
    const DeviceExpectation& e = devices[d];
    SCOPED_TRACE(std::string("D") + std::to_string(d) + " " + e.at);
    const dump::ImportedDevice& got = chain.devices[d];
    EXPECT_EQ(dump::to_string(got.at), e.at);
    EXPECT_EQ(got.id, e.id);
    EXPECT_EQ(got.unit_count, e.unit_count);
    EXPECT_EQ(got.master_host_link, 0);
    for (int l = 0; l < 2; ++l) {
      EXPECT_EQ(got.links[l].max_width_in, e.widths_in[l]) << "link " << l;
      EXPECT_EQ(got.links[l].max_width_out, e.widths_in[l]) << "link " << l;
      EXPECT_EQ(got.links[l].frequencies, e.frequencies[l]) << "link " << l;
    }
    EXPECT_FALSE(got.retry_mode);
    EXPECT_FALSE(got.gen3);
    EXPECT_EQ(got.leading_block, e.leading_block);
    EXPECT_EQ(got.leading_ht_blocks, e.leading_ht_blocks);
    EXPECT_EQ(got.buses_behind, e.buses_behind);
  }
}

// The four-socket family 0Fh machine.
//
// | register (device 0x18 + node)         | bytes / value         | what it says                                      |
// | every node F0 0x00                    | 22 10 00 11           | device 0x1100: family 0Fh northbridge, function 0 |
// | every node F3 0xE8                    | 0x0000011F            | bits 13:12 = 0: one core; bits 2:1 = 3: 8 nodes   |
// | every node F3 0xFC                    | 0                     | no CPUID word: model and stepping not shown       |
// | every node F0 0x64                    | 0x000000E4            | bits 10:8 = 0: southbridge link 0                 |
// | N0 F0 0x98, 0xB8, 0xD8                | 07, 03, 03            | link 0 non-coherent, links 1 and 2 coherent       |
// | N1 F0 0x98, 0xB8, 0xD8                | 07, 03, 03            | the same                                          |
// | N2, N3 F0 0x84 / 0x98                 | 0x771100D0 / 00       | link 0: widths code 7, Link Failure, unconnected  |
// | N0 F0 0x44 (to N1) / 0x48 (to N2)     | 0x00010808/0x00010408 | requests to N1 and N2 on link 2, responses to N2  |
// |                                       |                       | on link 1                                         |
// | N0 F0 0x4C (to N3)                    | 0x00090404            | link 1                                            |
// | N1 F0 0x40 (to N0), 0x48 (to N2)      | 0x00010404/0x00050808 | N0 over link 1, N2 over link 2                    |
// | N2 F0 0x44 (to N1), 0x4C (to N3)      | link 1 / link 2       |                                                   |
// | N3 F0 0x40 (to N0), 0x48 (to N2)      | link 2 / link 1       |                                                   |
// So the ring is N0 L2 - N1 L1, N1 L2 - N2 L1, N2 L2 - N3 L1, N3 L2 - N0 L1:
// every node's one-hop routes leave on the link that reaches the other's
// one-hop route back. (N0 L2 - N2 L2 would deliver requests too, but N2's
// responses to N0 would then take three hops.)
//
// Chain on N0 L0: F0 0x94 = 0x00030000, secondary bus 0. Bus 0 holds two
// slave/primary blocks: 00:07.0 (0xC0: 0x00470008, unit 7, count 2, Master
// Host 0; link 0 0x11110020 16 bits running 16 at 0x0422 600 MHz, capability
// 0x0035; link 1 0x00000020 8 bits running 8, 200 MHz) and 00:03.0 (0xC0:
// 0x0083F008, unit 3, count 4; link 0 0x00000020 8 bits running 8, 200 MHz,
// capability 0x0001; link 1 0x000000D0: End Of Chain). N0 L0 runs 16 bits at
// 600 MHz (0x84 0x11110020, 0x88 0x80750422): 00:07.0's link 0 joins it, its
// link 1 joins 00:03.0's link 0, and 00:03.0 ends the chain. 00:07.0 lists a
// PCI-X block (ID 07h at 0xA0) and an Interrupt Discovery block (0x8000C008,
// type 10000b at 0xB8) before its slave block; its bridges 00:07.0 and
// 00:08.0 take buses 02 and 03, 00:03.0's bridge bus 01.
//
// Chain on N1 L0: F0 0x94 = 0x00080400, secondary bus 4: 04:09.0 (unit 9; link
// 0 0x00110020: 16 bits, running 8, 600 MHz; link 1 0x77000050: End Of Chain,
// not connected) and 04:0b.0 (unit 11; link 0 0x11110020 running 16 at 600
// MHz; link 1 0x00000020 running 8 at 600 MHz, 0x00350402). N1 L0 runs 16 bits
// at 600 MHz: 04:0b.0 first, 04:09.0 last. Each has two bridges (04:09.0 and
// 04:0a.0 buses 05, 06; 04:0b.0 and 04:0c.0 buses 07, 08).
TEST(RealMachines, FourSocketFamily0FhImportsAsARingWithTwoChains) {
  const ImportedMachine m = dump::import_dump(dump_test::real_dump("four-socket-0fh.lspci"), "four-socket-0fh.lspci");
  EXPECT_EQ(m.family, sim::Family::k0Fh);
  ASSERT_EQ(m.processors.size(), 4u);
  for (size_t p = 0; p < 4; ++p) {
    SCOPED_TRACE("P" + std::to_string(p));
    const dump::ImportedProcessor& got = m.processors[p];
    EXPECT_EQ(got.node, p);
    EXPECT_EQ(got.family, sim::Family::k0Fh);
    EXPECT_FALSE(got.model.has_value());
    EXPECT_FALSE(got.stepping.has_value());
    EXPECT_EQ(got.cores, 1);
    EXPECT_EQ(got.capacity, 8);
    EXPECT_EQ(got.southbridge_link, 0);
  }
  const LinkExpectation chain{LinkKind::kNoncoherent, false};
  const LinkExpectation coherent{LinkKind::kCoherent, false};
  const LinkExpectation unconnected{LinkKind::kUnconnected, true};
  expect_links(m, 0, {chain, coherent, coherent});
  expect_links(m, 1, {chain, coherent, coherent});
  expect_links(m, 2, {unconnected, coherent, coherent});
  expect_links(m, 3, {unconnected, coherent, coherent});

  std::vector<ImportedCoherentLink> ring = m.coherent;
  const std::vector<ImportedCoherentLink> expected = {{0, 1, 3, 2}, {0, 2, 1, 1}, {1, 2, 2, 1}, {2, 2, 3, 1}};
  EXPECT_EQ(ring, expected);

  ASSERT_EQ(m.chains.size(), 2u);
  EXPECT_EQ(m.chains[0].node, 0);
  EXPECT_EQ(m.chains[0].link, 0);
  EXPECT_EQ(m.chains[0].bus, 0x00);
  expect_devices(m.chains[0], {{"00:07.0", 0x74501022, 2, {16, 8}, {0x0035, 0x0035}, true, {"interrupt-discovery"}, 2},
                               {"00:03.0", 0x74601022, 4, {8, 8}, {0x0001, 0x0000}, false, {}, 1}});
  EXPECT_EQ(m.chains[1].node, 1);
  EXPECT_EQ(m.chains[1].link, 0);
  EXPECT_EQ(m.chains[1].bus, 0x04);
  expect_devices(m.chains[1],
                 {{"04:0b.0", 0x74501022, 2, {16, 8}, {0x0035, 0x0035}, true, {"interrupt-discovery"}, 2},
                  {"04:09.0", 0x74501022, 2, {16, 8}, {0x0035, 0x0035}, true, {"interrupt-discovery"}, 2}});
}

// The two-socket family 0Fh machine.
//
// | register                         | value       | what it says                                          |
// | N0, N1 F3 0xE8                   | 0x0000011B  | one core each; bits 2:1 = 1: capacity 2               |
// | N0 F0 0x98, 0xB8, 0xD8           | 07, 03, 00  | link 0 non-coherent, link 1 coherent, link 2 not      |
// | N1 F0 0x98, 0xB8, 0xD8           | 00, 03, 00  | only link 1 connected                                 |
// | N0 F0 0xC4, N1 F0 0x84 and 0xC4  | 0x771100D0  | widths code 7 and Link Failure: not connected         |
// | N0 F0 0x44, N1 F0 0x40           | 0x00010404  | each reaches the other over its link 1                |
// Chain on N0 L0 (secondary bus 0; 16 bits at 1000 MHz, 0x88 = 0x80750622):
// 00:06.0 (0xB0: 0x00C60008, unit 6, count 6; link 0 0x11110020 running 16 at
// 0x0600 1000 MHz, capability 0x0075; link 1 0x00000020 running 8 at 800 MHz,
// capability 0x0035) joins it; its link 1 joins 00:01.0 (0xB0: 0x0061D808,
// unit 1, count 3; link 0 0x00000020 running 8 at 0x0500 800 MHz, capability
// 0x0075; link 1 0x770000C0, End Of Chain). Both list a PCI-X block and an MSI
// Mapping block (0xA801B008, type 10101b) before the slave block. 00:06.0's six
// bridges 00:06.0 to 00:0b.0 take buses 03 to 08; 00:01.0's bridge buses 01-02.
TEST(RealMachines, TwoSocketFamily0FhImportsWithOneCoherentLinkAndTheSouthbridgeChain) {
  const ImportedMachine m = dump::import_dump(dump_test::real_dump("two-socket-0fh.lspci"), "two-socket-0fh.lspci");
  ASSERT_EQ(m.processors.size(), 2u);
  for (size_t p = 0; p < 2; ++p) {
    EXPECT_EQ(m.processors[p].cores, 1);
    EXPECT_EQ(m.processors[p].capacity, 2);
  }
  const LinkExpectation chain{LinkKind::kNoncoherent, false};
  const LinkExpectation coherent{LinkKind::kCoherent, false};
  const LinkExpectation unconnected{LinkKind::kUnconnected, true};
  expect_links(m, 0, {chain, coherent, unconnected});
  expect_links(m, 1, {unconnected, coherent, unconnected});
  const std::vector<ImportedCoherentLink> expected = {{0, 1, 1, 1}};
  EXPECT_EQ(m.coherent, expected);
  ASSERT_EQ(m.chains.size(), 1u);
  expect_devices(m.chains[0], {{"00:06.0", 0x01301166, 6, {16, 8}, {0x0075, 0x0035}, true, {"msi-mapping"}, 6},
                               {"00:01.0", 0x00361166, 3, {8, 8}, {0x0075, 0x0035}, true, {"msi-mapping"}, 2}});
  // 00:0c.0 answers on bus 0 outside both devices' unit ranges (1-3, 6-11).
  EXPECT_TRUE(std::any_of(m.notes.begin(), m.notes.end(),
                          [](const std::string& n) { return n.find("00:0c.0") != std::string::npos; }));
}

// Node 0's F1 0xE0..0xEC: 03 00 00 03 (node 0 link 0, buses 00-03), 13 00 04
// 08 (node 1 link 0, 04-08), then two entries of 0. F0 0x60 of node 0 is
// 0x00030030 (count field 3, bit 7 clear: four nodes; southbridge node 0),
// 0x64 is 0xE4 (link 0); the four northbridges hold node IDs 0 to 3.
TEST(RealMachines, TheKernelsViewOfTheFourSocketMachineIsWhatItsOwnKernelPrinted) {
  const dump::ParsedDump parsed = dump::parse_dump(dump_test::real_dump("four-socket-0fh.lspci"), "four-socket");
  const dump::KernelView view = dump::kernel_view(dump::DumpSource(parsed));
  EXPECT_EQ(view.lines,
            (std::vector<std::string>{"bus: [bus 00-03] on node 0 link 0", "bus: [bus 04-08] on node 1 link 0"}));
  EXPECT_EQ(view.node_count, 4u);
  EXPECT_EQ(view.northbridges, 4u);
  EXPECT_TRUE(view.ok()) << ::testing::PrintToString(view.failures);
}

// Node 0's F1 0xE0 = 0xFF000003: node 0 link 0 takes every bus.
TEST(RealMachines, TheKernelsViewOfTheTwoSocketMachine) {
  const dump::ParsedDump parsed = dump::parse_dump(dump_test::real_dump("two-socket-0fh.lspci"), "two-socket");
  const dump::KernelView view = dump::kernel_view(dump::DumpSource(parsed));
  EXPECT_EQ(view.lines, std::vector<std::string>{"bus: [bus 00-ff] on node 0 link 0"});
  EXPECT_EQ(view.node_count, 2u);
  EXPECT_TRUE(view.ok()) << ::testing::PrintToString(view.failures);
}

// What the dumps do not show is said: neither shows a family 0Fh CPUID word,
// so model and stepping take the defaults, once per key for all processors.
TEST(RealMachines, TheDescriptionSaysWhatTheDumpDoesNotShow) {
  const ImportedMachine m = dump::import_dump(dump_test::real_dump("four-socket-0fh.lspci"), "four-socket");
  dump::WriterOptions options;
  options.name = "four-socket-0fh";
  options.source = "four-socket-0fh.lspci";
  const dump::WrittenDescription written = dump::write_description(m, options);
  EXPECT_NE(written.toml.find("model = 2                    # not in the dump: default"), std::string::npos);
  EXPECT_NE(written.toml.find("stepping = 0                 # not in the dump: default"), std::string::npos);
  ASSERT_GE(written.assumed.size(), 2u);
  EXPECT_EQ(written.assumed[0], "model: not in the dump for P0, P1, P2, P3; default 2");
  EXPECT_EQ(written.assumed[1], "stepping: not in the dump for P0, P1, P2, P3; default 0");
}

}  // namespace
