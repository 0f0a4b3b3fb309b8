// The platform policies as the module meets them: a PlatformConfig whose
// callbacks, plain C function pointers, answer from the policy of the run in
// progress, and are present exactly for the policies a description has.
#include "fabric-sim/run/policy.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "fabric-sim/description/description.h"
#include "fabric-sim/run/run.h"
#include "tools/boards.h"

namespace fabric_sim {
namespace {

PlatformDesc platform_of(const std::string& text) {
  return parse_description("[[processor]]\nfamily = \"10h\"\n" + text, "policy.toml").platform;
}

TEST(Policy, OnlyThePoliciesDescribedBecomeCallbacks) {
  PlatformPolicy none(platform_of("[platform]\non_event = false\n"));
  const PlatformConfig& c = none.config();
  EXPECT_EQ(c.topology_list, nullptr);
  EXPECT_EQ(c.bus_start, 0x00);
  EXPECT_EQ(c.bus_max, 0xFF);
  EXPECT_EQ(c.bus_increment, 0x20);
  for (const void* callback :
       {(const void*)c.on_skip_link, (const void*)c.on_bus_override, (const void*)c.on_device_list,
        (const void*)c.on_device_caps, (const void*)c.on_cpu_link_limits, (const void*)c.on_io_link_limits,
        (const void*)c.on_skip_regang, (const void*)c.on_custom_traffic, (const void*)c.on_custom_buffers,
        (const void*)c.on_io_port_override, (const void*)c.on_cpu_port_override, (const void*)c.on_event}) {
    EXPECT_EQ(callback, nullptr);
  }

  PlatformPolicy some(platform_of("[platform]\ncustom_traffic = true\n[[platform.skip_link]]\nnode = 1\nlink = 2\n"));
  EXPECT_NE(some.config().on_skip_link, nullptr);
  EXPECT_NE(some.config().on_custom_traffic, nullptr);
  EXPECT_NE(some.config().on_event, nullptr);  // on by default: the report needs the events
  EXPECT_EQ(some.config().on_custom_buffers, nullptr);
}

TEST(Policy, CallbacksAnswerFromThePolicyOfTheRunInProgress) {
  PlatformPolicy outer(platform_of("[[platform.skip_link]]\nnode = 0\nlink = 1\n"));
  const PlatformConfig outer_config = outer.config();
  {
    PlatformPolicy inner(platform_of("[[platform.skip_link]]\nnode = 2\nlink = 3\n"));
    EXPECT_EQ(PlatformPolicy::active(), &inner);
    EXPECT_TRUE(outer_config.on_skip_link(2, 3));
    EXPECT_FALSE(outer_config.on_skip_link(0, 1));
  }
  EXPECT_EQ(PlatformPolicy::active(), &outer);
  EXPECT_TRUE(outer_config.on_skip_link(0, 1));
  EXPECT_FALSE(outer_config.on_skip_link(0, 2));
  EXPECT_EQ(outer.calls().at("on_skip_link"), 2u);
}

TEST(Policy, BusOverrideAndDeviceList) {
  PlatformPolicy p(platform_of(R"(
[[platform.bus_override]]
node = 1
link = 2
secondary = 0x20
subordinate = 0x2F
[[platform.device_list]]
node = 0
link = 3
assign = [[0, 1]]
order = [0xC1]
)"));
  const PlatformConfig& c = p.config();
  uint8_t secondary = 0, subordinate = 0;
  EXPECT_FALSE(c.on_bus_override(0, 2, &secondary, &subordinate));
  ASSERT_TRUE(c.on_bus_override(1, 2, &secondary, &subordinate));
  EXPECT_EQ(secondary, 0x20);
  EXPECT_EQ(subordinate, 0x2F);
  const uint8_t* list = nullptr;
  EXPECT_FALSE(c.on_device_list(0, 2, &list));
  ASSERT_TRUE(c.on_device_list(0, 3, &list));
  EXPECT_EQ(std::vector<uint8_t>(list, list + 5), (std::vector<uint8_t>{0x00, 0x01, 0xFF, 0xC1, 0xFF}));
}

TEST(Policy, CpuLinkLimitsApplyFromEitherEnd) {
  PlatformPolicy p(platform_of(R"(
[[platform.cpu_link_limits]]
node = 1
link = 2
width_out = 8
max_frequency = 1000
)"));
  struct Case {
    uint8_t node_a, link_a, node_b, link_b;
    uint8_t a_to_b, b_to_a;
    uint16_t freq;
  };
  // 1000 MHz is code 6: the limit keeps codes 0 to 6 (0x007F).
  const Case cases[] = {
      {1, 2, 0, 0, 8, 16, 0x007F},   // the limited end is the first end: it transmits A to B
      {0, 0, 1, 2, 16, 8, 0x007F},   // the limited end is the second end: it transmits B to A
      {0, 0, 1, 3, 16, 16, 0xFFFF},  // another link: untouched
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(std::to_string(k.node_a) + "/" + std::to_string(k.link_a) + " - " + std::to_string(k.node_b) + "/" +
                 std::to_string(k.link_b));
    uint8_t a_to_b = 16, b_to_a = 16;
    uint16_t freq = 0xFFFF;
    p.config().on_cpu_link_limits(k.node_a, k.link_a, k.node_b, k.link_b, &a_to_b, &b_to_a, &freq);
    EXPECT_EQ(a_to_b, k.a_to_b);
    EXPECT_EQ(b_to_a, k.b_to_a);
    EXPECT_EQ(freq, k.freq);
  }
}

TEST(Policy, DeviceCapsIoLimitsAndOverrides) {
  PlatformPolicy p(platform_of(R"(
[[platform.device_caps]]
id = 0x0200FAB5
width_out = 8
frequencies = [200, 400]
[[platform.io_link_limits]]
node = 0
link = 2
depth = 1
width_up = 4
[[platform.io_port_override]]
node = 0
link = 2
device_link = 1
frequency = 800
[[platform.cpu_port_override]]
node = 3
link = 0
width_in = 2
)"));
  const PlatformConfig& c = p.config();
  uint8_t in = 16, out = 16;
  uint16_t freq = 0x7FFF;
  c.on_device_caps(0, 2, 0, 0, 0x40, 1, 0x0100FAB5, 0, &in, &out, &freq);
  EXPECT_EQ(out, 16);  // another device
  c.on_device_caps(0, 2, 1, 0, 0x40, 3, 0x0200FAB5, 0, &in, &out, &freq);
  EXPECT_EQ(in, 16);
  EXPECT_EQ(out, 8);
  EXPECT_EQ(freq, 0x0005);  // 200 and 400 MHz: codes 0 and 2

  uint8_t down = 16, up = 16;
  uint16_t limit = 0xFFFF;
  c.on_io_link_limits(0, 2, 0, &down, &up, &limit);
  EXPECT_EQ(up, 16);
  c.on_io_link_limits(0, 2, 1, &down, &up, &limit);
  EXPECT_EQ(down, 16);
  EXPECT_EQ(up, 4);
  EXPECT_EQ(limit, 0xFFFF);

  uint8_t width_in = 16, width_out = 16, code = 6;
  c.on_io_port_override(0, 2, 0, 0, &width_in, &width_out, &code);
  EXPECT_EQ(code, 6);
  c.on_io_port_override(0, 2, 0, 1, &width_in, &width_out, &code);
  EXPECT_EQ(code, 5);  // 800 MHz
  c.on_cpu_port_override(3, 0, &width_in, &width_out, &code);
  EXPECT_EQ(width_in, 2);
  EXPECT_EQ(width_out, 16);
}

TEST(Policy, RegangTrafficBuffersAndEvents) {
  PlatformPolicy p(platform_of(R"(
[platform]
custom_traffic = true
custom_buffers = [1]
[[platform.skip_regang]]
node = 0
link = 5
)"));
  const PlatformConfig& c = p.config();
  // The module names a link to regang by its number with the sublink bit cleared.
  EXPECT_TRUE(c.on_skip_regang(0, 1, 1, 2));
  EXPECT_TRUE(c.on_skip_regang(1, 2, 0, 1));
  EXPECT_FALSE(c.on_skip_regang(0, 0, 1, 0));
  EXPECT_TRUE(c.on_custom_traffic());
  EXPECT_FALSE(c.on_custom_buffers(0));
  EXPECT_TRUE(c.on_custom_buffers(1));

  const uint8_t payload[] = {4, 0, 1, 1};
  c.on_event(5, 0x1004, payload);
  ASSERT_EQ(p.events().size(), 1u);
  EXPECT_EQ(p.events()[0].name(), "EV_COH_NODE_ADDED");
  EXPECT_EQ(p.events()[0].fields_text(), "node=0 link=1 new_node=1");
}

uint32_t register_after(const RunResult& r, const std::string& target, uint16_t reg) {
  uint32_t value = 0;
  for (const TraceEntry& t : r.trace) {
    if (t.write && t.target == target && t.function == 3 && t.reg == reg) value = t.value;
  }
  return value;
}

size_t writes_of(const RunResult& r, const std::string& target, uint16_t reg) {
  return static_cast<size_t>(std::count_if(r.trace.begin(), r.trace.end(), [&](const TraceEntry& t) {
    return t.write && t.target == target && t.function == 3 && t.reg == reg;
  }));
}

// A platform that tunes a node's buffers itself writes the values it gives,
// when the module asks on_custom_buffers, and the module writes nothing there;
// the other node is the module's. Two processors joined L0 - L0, the
// southbridge chain on P0 L2.
//   family 0Fh, node 0 allocation [0x25, 0x25, 0x25]: function 3 register
//     0xDC of node 0 is 0x00252525 (the module's rule would give 0x00250026:
//     0x26 for the coherent L0, 0x25 for the chain on L2); node 1 the
//     module's 0x00000026.
//   family 10h, node 1 tuning [0x0080C0AA]: its register 0x148 is 0x0080C0AA;
//     node 0's link 0 is not ganged, so the module leaves its 0x148 alone.
TEST(Policy, CustomBuffersWriteTheValuesThePlatformGives) {
  RunOptions options;
  options.trace = true;
  const RunResult f0fh = run_machine(
      parse_description(
          small_board("0Fh", 2, 1) + "[platform]\ncustom_buffers = [{ node = 0, allocation = [0x25, 0x25, 0x25] }]\n",
          "allocation.toml"),
      options);
  EXPECT_EQ(writes_of(f0fh, "node 0", 0xDC), 1u);
  EXPECT_EQ(register_after(f0fh, "node 0", 0xDC), 0x00252525u);
  EXPECT_EQ(register_after(f0fh, "node 1", 0xDC), 0x00000026u);
  EXPECT_EQ(f0fh.callback_calls.at("on_custom_buffers"), 2u);
  EXPECT_TRUE(f0fh.clean());

  const RunResult f10h = run_machine(
      parse_description(
          small_board("10h", 2, 1) + "[platform]\n  [[platform.custom_buffers]]\n  node = 1\n  tuning = [0x0080C0AA]\n",
          "tuning.toml"),
      options);
  EXPECT_EQ(writes_of(f10h, "node 1", 0x148), 1u);
  EXPECT_EQ(register_after(f10h, "node 1", 0x148), 0x0080C0AAu);
  EXPECT_EQ(writes_of(f10h, "node 0", 0x148), 0u);
  EXPECT_TRUE(f10h.clean());  // the model saw the extended register opened for the access
  const auto n1_l0 = std::find_if(f10h.buffers.begin(), f10h.buffers.end(),
                                  [](const BufferView& b) { return b.node == 1 && b.link == 0; });
  ASSERT_NE(n1_l0, f10h.buffers.end());
  EXPECT_EQ(n1_l0->tuning, 0x0080C0AAu);  // the report reads back what the platform wrote
}

}  // namespace
}  // namespace fabric_sim
