// The decoded trace names each access by the device that answered it then:
// before numbering every device of a chain answers at device number 0, the
// nearest first, and a device that has taken its unit ID answers there.
#include "fabric-sim/run/trace.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fabric-sim/description/description.h"
#include "fabric-sim/run/run.h"

namespace fabric_sim {
namespace {

// P0's southbridge chain on L2: a tunnel of two unit IDs whose list starts
// with a non-HyperTransport block (capability ID 0x01 at 0x40, its
// slave/primary block moved up to 0x50), then a southbridge with its
// slave/primary block at 0x40. The tunnel takes unit IDs 1-2, the southbridge 3.
const char* const kTunnelBoard = R"([[processor]]
family = "10h"
southbridge_link = 2
[[chain]]
processor = 0
link = 2
  [[chain.device]]
  name = "tunnel"
  unit_count = 2
  leading_block = true
  [[chain.device]]
  name = "southbridge"
)";

std::vector<TraceEntry> bus0_device0(const std::vector<TraceEntry>& trace) {
  std::vector<TraceEntry> out;
  for (const TraceEntry& t : trace) {
    if (t.target.rfind("bus 0x00 dev 00", 0) == 0) out.push_back(t);
  }
  return out;
}

TEST(Trace, EachAccessIsNamedByTheDeviceThatAnsweredIt) {
  RunOptions options;
  options.trace = true;
  const RunResult r = run_machine(parse_description(kTunnelBoard, "tunnel.toml"), options);
  const std::vector<TraceEntry> at_zero = bus0_device0(r.trace);
  std::vector<TraceEntry> unit_writes;
  for (const TraceEntry& t : at_zero) {
    if (t.write) unit_writes.push_back(t);
  }
  // Base UnitID is bits 20:16 of the slave/primary header.
  ASSERT_EQ(unit_writes.size(), 2u);
  EXPECT_EQ(unit_writes[0].target, "bus 0x00 dev 00 (D0)");
  EXPECT_EQ(unit_writes[0].reg, 0x50);
  EXPECT_EQ(unit_writes[0].register_name, "slave/primary header");
  EXPECT_EQ((unit_writes[0].value >> 16) & 0x1F, 1u);
  EXPECT_EQ(unit_writes[1].target, "bus 0x00 dev 00 (D1)");
  EXPECT_EQ(unit_writes[1].reg, 0x40);
  EXPECT_EQ(unit_writes[1].register_name, "slave/primary header");
  EXPECT_EQ((unit_writes[1].value >> 16) & 0x1F, 3u);

  // Before the tunnel moves, 0x40 is its leading block's header; once both
  // have moved nothing answers at 0 and the walk reads all ones there.
  const auto first_write = std::find_if(at_zero.begin(), at_zero.end(), [](const TraceEntry& t) { return t.write; });
  for (auto t = at_zero.begin(); t != first_write; ++t) {
    if (t->reg == 0x40) {
      EXPECT_EQ(t->register_name, "capability 0x01 header");
    }
  }
  EXPECT_EQ(at_zero.back().target, "bus 0x00 dev 00");
  EXPECT_EQ(at_zero.back().register_name, "identification");
  EXPECT_EQ(at_zero.back().value, 0xFFFFFFFFu);
  for (const TraceEntry& t : r.trace) EXPECT_EQ(t.register_name.rfind("register ", 0), std::string::npos) << t.reg;
}

}  // namespace
}  // namespace fabric_sim
