// What one call of fabric_init costs the boot firmware, on the largest example
// board: eight processors, chains on four nodes, a policy for every callback.
// The module runs on a stack of its own, as in firmware; the platform calls
// and the callbacks run on the host's, so the figure is the module's alone.
#include <gtest/gtest.h>

#include <cstdio>

#include "fabric-sim/run/run.h"
#include "family/family_ops.h"

namespace fabric_sim {
namespace {

const std::string kLargestBoard = std::string(FABRIC_SOURCE_DIR) + "/examples/machines/eight-full.toml";

// Early boot firmware gives the module about 3.3 KiB of stack. Its state
// record alone (128 port entries, the node tables) takes most of it. The
// limit is the figure measured on i386 (3,272 bytes) with 128 bytes to spare,
// so that a regression shows.
constexpr size_t kStackBudget = 3400;

TEST(FirmwareBudget, LargestBoardRunsWithinTheStackAndWithoutAnAllocator) {
  const MachineDescription board = load_description(kLargestBoard);
  const RunResult r = run_machine(board);
  ASSERT_TRUE(r.clean());
  // Every callback is installed and reached, so each one's call path is measured.
  for (const char* cb : {"on_skip_link", "on_bus_override", "on_device_list", "on_device_caps", "on_cpu_link_limits",
                         "on_io_link_limits", "on_skip_regang", "on_custom_traffic", "on_custom_buffers",
                         "on_io_port_override", "on_cpu_port_override", "on_event"}) {
    EXPECT_GT(r.callback_calls.count(cb), 0u) << cb << " was not called";
  }
  EXPECT_EQ(r.module.module_allocations, 0u) << "the module called an allocator";
  EXPECT_GT(r.module.host_calls, 3000u) << "the platform calls and callbacks run as host code";

  if (r.module.stack_peak == 0) GTEST_SKIP() << "this build does not measure the stack (sanitizers)";
  std::printf("module stack peak on %s: %zu bytes (%s)\n", board.name.c_str(), r.module.stack_peak,
              sizeof(void*) == 4 ? "i386" : "64-bit host");
  std::printf("of which the state record %zu bytes and the operations record %zu bytes\n", sizeof(fabric::FabricState),
              sizeof(fabric::FamilyOps));
  std::printf("deepest platform call or callback: number %zu, %zu bytes deep\n", r.module.deepest_host_call_number,
              r.module.deepest_host_call);
  RecordProperty("stack_peak_bytes", static_cast<int>(r.module.stack_peak));
  EXPECT_LT(r.module.stack_peak, r.module.stack_size) << "the measured stack overflowed";
#if defined(__i386__)
  EXPECT_LE(r.module.stack_peak, kStackBudget);
#endif
}

}  // namespace
}  // namespace fabric_sim
