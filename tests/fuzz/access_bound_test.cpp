// The bound on one run's configuration accesses, against the dearest
// machines the model can build: every loop as long as the module lets it be.
#include "fuzz/access_bound.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "fabric/fabric_init.h"
#include "sim/board.h"

namespace {

// A first section of `entries` (every device found at device 0 takes the
// next unit ID), then every device in order: past 31 entries the walk
// follows a list no further.
std::vector<uint8_t> listing(int entries) {
  std::vector<uint8_t> list;
  for (int e = 1; e <= entries; ++e) list.insert(list.end(), {0, static_cast<uint8_t>(e)});
  list.push_back(0xFF);
  for (int e = 1; e <= entries; ++e) list.push_back(static_cast<uint8_t>(e & 0x3F));
  list.push_back(0xFF);
  return list;
}

const std::vector<uint8_t>* g_listing = nullptr;

FABRIC_STANDARD_CALL uint8_t list_every_chain(uint8_t, uint8_t, const uint8_t** list) {
  *list = g_listing->data();
  return 1;
}

struct WorstCase {
  const char* name;
  int processors;
  std::vector<uint8_t> chain_links;  // chains on the boot processor
  int devices_per_chain;
  bool looping_lists;          // capability lists that loop: every search runs its 48 steps
  int list_entries;            // > 0: the host lists every chain with a first section this long
  bool unit_ids_stick = true;  // false: a device stays at device 0, answering every entry of a list
};

size_t accesses_of(const WorstCase& c) {
  sim::Board board;
  for (int p = 0; p < c.processors; ++p) board.add_processor();
  for (int p = 1; p < c.processors; ++p) board.join(p - 1, 0, p, 1);
  for (uint8_t link : c.chain_links) {
    sim::IoChain& chain = board.add_chain(0, link);
    sim::IoDeviceSpec device;
    device.looping_list = c.looping_lists;
    device.leading_block = true;
    device.unit_id_sticks = c.unit_ids_stick;
    for (int d = 0; d < c.devices_per_chain; ++d) chain.add_device(device);
  }
  board.set_logging(false);
  PlatformConfig config{};
  config.bus_max = 0xFF;
  config.bus_increment = 0x20;
  const std::vector<uint8_t> list = listing(c.list_entries);
  g_listing = &list;
  if (c.list_entries > 0) config.on_device_list = list_every_chain;
  fabric_init(&config);
  return board.access_counts().config_accesses();
}

class AccessBound : public ::testing::TestWithParam<WorstCase> {};

TEST_P(AccessBound, NoRunExceedsIt) {
  const size_t accesses = accesses_of(GetParam());
  std::printf("%s: %zu configuration accesses (bound %u)\n", GetParam().name, accesses, fuzz::kAccessBound);
  EXPECT_LE(accesses, fuzz::kAccessBound);
}

// A device that keeps answering at device 0 would take every entry of a
// list: past 31 the walk stops, so a longer list costs no more.
TEST(AccessBound, AListIsFollowedForNoMoreThan31Entries) {
  const WorstCase thirty_one{"", 1, {1}, 1, false, 31, false};
  WorstCase two_hundred = thirty_one;
  two_hundred.list_entries = 200;
  EXPECT_LE(accesses_of(two_hundred), accesses_of(thirty_one));
}

INSTANTIATE_TEST_SUITE_P(
    DearestMachines, AccessBound,
    ::testing::Values(WorstCase{"one_node_three_chains_fill_the_port_table", 1, {1, 2, 3}, 22, false, 0},
                      WorstCase{"looping_capability_lists", 1, {1, 2, 3, 4}, 16, true, 0},
                      WorstCase{"four_listed_chains_of_31", 1, {1, 2, 3, 4}, 31, true, 31},
                      WorstCase{"lists_of_200_entries_for_devices_that_stay", 1, {1, 2, 3, 4}, 1, true, 200, false},
                      WorstCase{"eight_nodes_and_four_chains", 8, {2, 3, 4, 5}, 14, true, 0}),
    [](const ::testing::TestParamInfo<WorstCase>& param) { return std::string(param.param.name); });

}  // namespace
