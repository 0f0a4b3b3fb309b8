// Selection of the operations record by node 0's family and model, and the
// compatibility test every newly reached processor has to pass.
#include <gtest/gtest.h>

#include <cstring>

#include "family/family_bench.h"
#include "family/family_ops.h"

namespace {

using family_bench::Bench;
using family_bench::family_0fh;
using family_bench::family_10h;
using family_bench::node_addr;

bool all_slots_filled(const fabric::FamilyOps& o) {
  return o.write_route && o.write_node_id && o.read_default_link && o.enable_routing && o.is_coherent_link &&
         o.read_link_failure && o.read_token && o.write_token && o.core_count && o.write_fabric_totals &&
         o.limit_node_decode && o.write_full_route && o.is_compatible && o.is_unsupported && o.check_node_capacity &&
         o.stop_link && o.handle_special_link && o.read_southbridge_link && o.is_noncoherent_link && o.write_cfg_map &&
         o.width_from_code && o.width_to_code && o.frequency_mask && o.gather_link_caps && o.program_links &&
         o.write_traffic_distribution && o.tune_buffers;
}

// Which record was copied shows in the routing layout, the link count and the
// two operations that tell the family 10h records apart: model 8 and later
// split the core total over F0 0x60 and F0 0x160, and allow codes up to
// 2400 MHz at a northbridge clock value of 12 where the others stop at 1000 MHz.
TEST(Selection, RecordByFamilyAndModel) {
  enum Record { k10hModel8, k10h, k0Fh };
  struct Case {
    const char* name;
    sim::ProcessorSpec params;
    Record record;
    uint32_t family_key;
  };
  const Case cases[] = {
      {"family 10h model 9", family_10h(9), k10hModel8, 0x0F01},
      {"family 10h model 8: 8 > 7", family_10h(8), k10hModel8, 0x0F01},
      {"family 10h model 0x10: extended model counts", family_10h(0x10), k10hModel8, 0x0F01},
      {"family 10h model 7", family_10h(7), k10h, 0x0F01},
      {"family 10h model 2", family_10h(2), k10h, 0x0F01},
      {"family 0Fh model 0x41: no model test", family_0fh(), k0Fh, 0x0F00},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::ProcessorSpec params = c.params;
    params.cores = 4;
    params.clock.clock_value = 2;  // 2 x 2 + 8 = 12
    Bench bench({params});
    ASSERT_TRUE(bench.selected);
    const fabric::FamilyOps& ops = bench.ops;
    EXPECT_TRUE(all_slots_filled(ops));
    EXPECT_EQ(ops.family_key, c.family_key);
    EXPECT_EQ(ops.max_nodes, 8);
    EXPECT_EQ(ops.self_request_bits, 0x1u);
    if (c.record == k0Fh) {
      EXPECT_EQ(ops.max_links, 3);
      EXPECT_EQ(ops.self_response_bits, 0x100u);
      EXPECT_EQ(ops.broadcast_shift, 16);
      EXPECT_EQ(ops.frequency_mask(0, &ops), 0x007F);
      continue;
    }
    EXPECT_EQ(ops.max_links, 8);
    EXPECT_EQ(ops.self_response_bits, 0x200u);
    EXPECT_EQ(ops.broadcast_shift, 18);
    // 48 cores: 47 = 0b101111 -> 15 in F0 0x60 bits 20:16, 1 in F0 0x160 bits 18:16 (model 8 and later only).
    ops.write_fabric_totals(0, 1, 48, &ops);
    EXPECT_EQ(bench.node(0).f(0).peek_field(0x160, 18, 16), c.record == k10hModel8 ? 1u : 0u);
    EXPECT_EQ(ops.frequency_mask(0, &ops), c.record == k10hModel8 ? 0x3FFF : 0x00FF);
    EXPECT_TRUE(bench.machine.faults().empty()) << bench.machine.faults().front();
  }
}

TEST(Selection, ReadsTheFourFieldsThenTheFamilyKey) {
  // Extended family, base family, extended model, base model; then the key's two fields.
  sim::Machine machine;
  sim::Processor p0(&machine, family_10h(9));
  machine.attach(0, 0x18, &p0);
  fabric::FamilyOps ops;
  EXPECT_TRUE(fabric::select_family_ops(0, &ops));
  const auto accesses = machine.cfg_accesses();
  ASSERT_EQ(accesses.size(), 6u);
  for (const sim::Access& a : accesses) {
    EXPECT_EQ(a.kind, sim::AccessKind::CfgRead);
    EXPECT_EQ(a.where, 0xC30FCu);
  }
}

TEST(Selection, UnknownFamilyFillsOnlyTheFamilyKey) {
  struct Case {
    const char* name;
    int extended_family;
    int base_family;
    uint32_t key;
  };
  const Case cases[] = {{"extended family 2", 2, -1, 0x0F02}, {"base family 6", 0, 6, 0x0600}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim::Machine machine;
    sim::ProcessorSpec params = family_0fh();
    params.extended_family = c.extended_family;
    params.base_family = c.base_family;
    sim::Processor p0(&machine, params);
    machine.attach(0, 0x18, &p0);
    fabric::FamilyOps ops;
    std::memset(&ops, 0xCC, sizeof ops);
    EXPECT_FALSE(fabric::select_family_ops(0, &ops));
    EXPECT_EQ(ops.family_key, c.key);
    EXPECT_EQ(ops.max_links, 0xCC);
    EXPECT_EQ(ops.self_response_bits, 0xCCCCCCCCu);
  }
}

TEST(Compatibility, FamiliesNeverMixModelsDoNotMatter) {
  struct Case {
    const char* name;
    sim::ProcessorSpec node0;
    sim::ProcessorSpec node1;
    bool compatible;
  };
  const Case cases[] = {
      {"10h model 9 and 10h model 4", family_10h(9), family_10h(4), true},
      {"10h model 4 and 10h model 9", family_10h(4), family_10h(9), true},
      {"10h and 0Fh", family_10h(9), family_0fh(), false},
      {"0Fh and 10h", family_0fh(), family_10h(2), false},
      {"0Fh and 0Fh", family_0fh(), family_0fh(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bench bench({c.node0, c.node1});
    EXPECT_EQ(bench.ops.is_compatible(1, &bench.ops), c.compatible);
    // Only node 1's family fields were read.
    for (const sim::Access& a : bench.machine.cfg_accesses()) EXPECT_EQ(a.where, node_addr(1, 3, 0xFC));
  }
}

TEST(Compatibility, NoProcessorIsUnsupportedOrSpecial) {
  for (const sim::ProcessorSpec& params : {family_10h(9), family_10h(2), family_0fh()}) {
    Bench bench({params});
    EXPECT_FALSE(bench.ops.is_unsupported(0, &bench.ops));
    EXPECT_FALSE(bench.ops.handle_special_link(0, 1, &bench.state, &bench.ops));
    EXPECT_TRUE(bench.machine.cfg_accesses().empty());
  }
}

}  // namespace
