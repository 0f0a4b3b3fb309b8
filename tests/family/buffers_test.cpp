// Buffer tuning: the two buffer count writers, family 10h per ganged link,
// family 0Fh by link type and, in fabrics of seven or eight nodes, by early
// revisions and chain hosting.
#include <gtest/gtest.h>

#include "family/family_bench.h"
#include "family/shared_ops.h"
#include "support/module_routines.h"

namespace {

using family_bench::Bench;
using family_bench::family_0fh;
using family_bench::family_10h;
using family_bench::io_port;
using family_bench::node_addr;
using family_bench::processor_port;
using sim::LinkType;

// Link 2 of node 0: buffer counts at F0 0xD0. Low counts 3:0, 7:4, 11:8,
// 15:12; high counts 18:16, 22:20, 26:24; each value cut to its field, the
// fields written one by one in that order, other bits as they were.
TEST(BufferCounts, FieldByFieldInOrder) {
  Bench bench({family_0fh()});
  sim::RegisterFile& f0 = bench.node(0).f(0);
  f0.poke(0xD0, 0x0777FFFF);
  fabric::write_buffer_counts_lo(0, 2, 0x1F, 0, 2, 0x33);  // 15, 0, 2, 3
  fabric::write_buffer_counts_hi(0, 2, 9, 0, 5);           // 1, 0, 5
  EXPECT_EQ(f0.peek(0xD0), 0x0501320Fu);
  EXPECT_EQ(
      bench.writes_to(node_addr(0, 0, 0xD0)),
      (std::vector<uint32_t>{0x0777FFFF, 0x0777FF0F, 0x0777F20F, 0x0777320F, 0x0771320F, 0x0701320F, 0x0501320F}));
  // A link that names no capability block: nothing is written.
  bench.machine.clear_log();
  fabric::write_buffer_counts_lo(0, 0xFE, 1, 2, 3, 4);
  fabric::write_buffer_counts_hi(0, 0xFF, 1, 2, 3);
  EXPECT_TRUE(bench.machine.cfg_accesses().empty());
  EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
}

// F3 0x148 + 4L of node 0: a reganged link gets 0xAA into 7:0, 0 into 23:16,
// then 3 into 15:14; a link whose regang bit (F0 0x170 + 4L bit 0) reads 1
// without this run's regang gets only the 3. IO ends, other nodes' ends and
// unganged second sublinks (links 4 to 7) are passed over.
TEST(TuneBuffers, Family10h) {
  Bench bench({family_10h(2), family_10h(2), family_10h(2)});
  sim::RegisterFile& f0 = bench.node(0).f(0);
  sim::RegisterFile& f3 = bench.node(0).f(3);
  f3.poke(0x14C, 0x5A3C1E0F);
  f3.poke(0x150, 0x12345678);
  f3.poke(0x154, 0x00C3A5A5);
  f3.poke(0x148, 0x00C3A5A5);
  f0.poke_field(0x178, 0, 0, 1);  // link 2 ganged at reset
  fabric::PortEntry reganged = processor_port(0, 1);
  reganged.regang = 1;
  fabric::PortEntry other_node = processor_port(1, 0);
  other_node.regang = 1;
  bench.add_pair(reganged, other_node);
  bench.add_pair(processor_port(0, 2), io_port(0, 2, 0, 0, 0x00100000));
  bench.add_pair(processor_port(0, 3), processor_port(0, 5));
  bench.ops.tune_buffers(0, &bench.state, &bench.ops);

  EXPECT_EQ(bench.writes_to(node_addr(0, 3, 0x14C)), (std::vector<uint32_t>{0x5A3C1EAA, 0x5A001EAA, 0x5A00DEAA}));
  EXPECT_EQ(f3.peek(0x150), 0x1234D678u);
  EXPECT_EQ(f3.peek(0x154), 0x00C3A5A5u);
  EXPECT_EQ(bench.cfg_writes(), 4u);
  for (uint32_t addr :
       {node_addr(0, 3, 0x148), node_addr(0, 0, 0x174), node_addr(0, 0, 0x184), node_addr(0, 3, 0x15C)}) {
    EXPECT_EQ(bench.accesses_to(addr), 0u) << std::hex << addr;
  }
  EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();

  // A node without processor ends in the table is not touched.
  bench.machine.clear_log();
  bench.ops.tune_buffers(2, &bench.state, &bench.ops);
  EXPECT_TRUE(bench.machine.cfg_accesses().empty());
}

// F3 0xDC, one 6-bit field per link: 0x26 coherent, 0x25 non-coherent,
// unconnected left alone. With six nodes or fewer nothing else is written.
TEST(TuneBuffers, Family0FhSmallFabricAllocatesPerLinkType) {
  sim::ProcessorSpec params = family_0fh();
  params.links[0].type = LinkType::kCoherent;
  params.links[1].type = LinkType::kNoncoherent;
  Bench bench({params});
  bench.state.last_node = 5;
  bench.node(0).f(3).poke(0xDC, 0xC5C3E1F0);
  bench.ops.tune_buffers(0, &bench.state, &bench.ops);
  EXPECT_EQ(bench.node(0).f(3).peek(0xDC), 0xC5C3E5E6u);
  EXPECT_EQ(bench.writes_to(node_addr(0, 3, 0xDC)).size(), 2u);
  EXPECT_EQ(bench.cfg_writes(), 2u);
  EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
}

// Seven or eight nodes, tuning node 2 (link 0 coherent, link 1 non-coherent):
//   revision: node 0's F0 0x60 bits 19:16 >= 14 and some node's F3 0xFC bits
//             7:0 with bit 6 cleared below 0x13 (0x52 -> 0x12);
//   chain host: node 0's map entries in order until one is disabled; node 2
//             owns entry 1 behind node 3's entry 0.
//   host, early:  coherent 1, 1, 6, 4; non-coherent 5, 4, 1, 0; F3 0x78 14:8 = 0x25
//   host, late:   coherent 1, 1, 8, 5
//   other, early: coherent 2, 1, 5, 4; F3 0x70 31:28 = 0, then F3 0x78 14:8 = 0x25
//   other, late:  nothing beyond F3 0xDC
TEST(TuneBuffers, Family0FhLargeFabric) {
  struct Case {
    const char* name;
    uint8_t last_node;
    uint32_t cores_minus_one;
    bool early_node;
    bool first_entry_enabled;
    uint32_t link0, link1;  // low 16 bits of the buffer count registers
    bool sri_cleared, xbar_set;
  };
  constexpr uint32_t kNot = 0xFFFF;  // not written
  const Case cases[] = {
      {"8 nodes, host, early", 7, 15, true, true, 0x4611, 0x0145, false, true},
      {"7 nodes, host, early", 6, 14, true, true, 0x4611, 0x0145, false, true},
      {"8 nodes, host, 14 cores: late", 7, 13, true, true, 0x5811, kNot, false, false},
      {"8 nodes, host, no early node: late", 7, 15, false, true, 0x5811, kNot, false, false},
      {"8 nodes, first entry disabled: no host, early", 7, 15, true, false, 0x4512, kNot, true, true},
      {"8 nodes, no host, late", 7, 2, true, false, kNot, kNot, false, false},
      {"6 nodes: link types only", 5, 15, true, true, kNot, kNot, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<sim::ProcessorSpec> specs(8, family_0fh());
    for (sim::ProcessorSpec& s : specs) s.stepping = 3;  // model 0x41: bits 7:0 = 0x13, not early
    if (c.early_node) {
      specs[6].model = 0x05;
      specs[6].stepping = 2;  // 0x52
    }
    specs[2].links[0].type = LinkType::kCoherent;
    specs[2].links[1].type = LinkType::kNoncoherent;
    Bench bench(specs);
    bench.state.last_node = c.last_node;
    bench.node(0).f(0).poke_field(0x60, 19, 16, c.cores_minus_one);
    sim::RegisterFile& map = bench.node(0).f(1);
    map.poke(0xE0, c.first_entry_enabled ? 0x3F200333u : 0x3F200331u);  // node 3
    map.poke(0xE4, 0x5F400123);                                         // node 2
    sim::RegisterFile& f0 = bench.node(2).f(0);
    sim::RegisterFile& f3 = bench.node(2).f(3);
    f0.poke(0x90, 0x03450000);
    f0.poke(0xB0, 0x03450000);
    f3.poke(0x70, 0xF1234567);
    f3.poke(0x78, 0x12345678);
    bench.ops.tune_buffers(2, &bench.state, &bench.ops);

    EXPECT_EQ(f3.peek(0xDC), 0x00002526u);
    EXPECT_EQ(f0.peek(0x90), 0x03450000u | (c.link0 == kNot ? 0 : c.link0));
    EXPECT_EQ(f0.peek(0xB0), 0x03450000u | (c.link1 == kNot ? 0 : c.link1));
    EXPECT_EQ(f3.peek(0x70), c.sri_cleared ? 0x01234567u : 0xF1234567u);
    EXPECT_EQ(f3.peek(0x78), c.xbar_set ? 0x12342578u : 0x12345678u);
    if (c.sri_cleared) {
      std::vector<uint32_t> order;
      for (const sim::Access& a : bench.machine.cfg_accesses())
        if (a.kind == sim::AccessKind::CfgWrite && (a.where & 0xFFF) < 0x80) order.push_back(a.where & 0xFFF);
      EXPECT_EQ(order, (std::vector<uint32_t>{0x70, 0x78}));
    }
    EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
  }
}

}  // namespace
