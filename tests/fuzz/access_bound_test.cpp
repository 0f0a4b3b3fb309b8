// The bound on one run's configuration accesses, against the dearest
// machines the model can build: every loop as long as the module lets it be.
#include "fuzz/access_bound.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "fabric/fabric_init.h"
#include "sim/board.h"

namespace {

// Section 1 of 31 entries (every device found at device 0 takes the next
// unit ID), then every device in order: the longest list the walk follows.
std::vector<uint8_t> longest_list() {
  std::vector<uint8_t> list;
  for (uint8_t id = 1; id <= fuzz::kUnitIds; ++id) list.insert(list.end(), {0, id});
  list.push_back(0xFF);
  for (uint8_t id = 1; id <= fuzz::kUnitIds; ++id) list.push_back(id);
  list.push_back(0xFF);
  return list;
}

uint8_t list_every_chain(uint8_t, uint8_t, const uint8_t** list) {
  static const std::vector<uint8_t> bytes = longest_list();
  *list = bytes.data();
  return 1;
}

struct WorstCase {
  const char* name;
  int processors;
  std::vector<uint8_t> chain_links;  // chains on the boot processor
  int devices_per_chain;
  bool looping_lists;  // capability lists that loop: every search runs its 48 steps
  bool listed;         // the host lists every chain
};

class AccessBound : public ::testing::TestWithParam<WorstCase> {};

TEST_P(AccessBound, NoRunExceedsIt) {
  const WorstCase& c = GetParam();
  sim::Board board;
  for (int p = 0; p < c.processors; ++p) board.add_processor();
  for (int p = 1; p < c.processors; ++p) board.join(p - 1, 0, p, 1);
  for (uint8_t link : c.chain_links) {
    sim::IoChain& chain = board.add_chain(0, link);
    sim::IoDeviceSpec device;
    device.looping_list = c.looping_lists;
    device.leading_block = true;
    for (int d = 0; d < c.devices_per_chain; ++d) chain.add_device(device);
  }
  board.set_logging(false);
  PlatformConfig config{};
  config.bus_max = 0xFF;
  config.bus_increment = 0x20;
  if (c.listed) config.on_device_list = list_every_chain;
  fabric_init(&config);
  const size_t accesses = board.access_counts().config_accesses();
  std::printf("%s: %zu configuration accesses (bound %u)\n", c.name, accesses, fuzz::kAccessBound);
  EXPECT_LE(accesses, fuzz::kAccessBound);
}

INSTANTIATE_TEST_SUITE_P(
    DearestMachines, AccessBound,
    ::testing::Values(WorstCase{"one_node_three_chains_fill_the_port_table", 1, {1, 2, 3}, 22, false, false},
                      WorstCase{"looping_capability_lists", 1, {1, 2, 3, 4}, 16, true, false},
                      WorstCase{"four_listed_chains_of_31", 1, {1, 2, 3, 4}, 31, true, true},
                      WorstCase{"eight_nodes_and_four_chains", 8, {2, 3, 4, 5}, 14, true, false}),
    [](const ::testing::TestParamInfo<WorstCase>& param) { return std::string(param.param.name); });

}  // namespace
