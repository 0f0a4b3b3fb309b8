// A boot across a warm reset: fabric_init runs, the board is warm-reset so
// that what it programmed takes effect, and fabric_init runs again. The
// second boot starts from the links as the first left them and from
// everything else at its reset value; it must program the same widths and
// frequencies and end with the same nodes, routes, unit IDs and bus numbers.
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "scenarios/scenario.h"
#include "sim/boot.h"

namespace {

using scenario::chain_end;
using scenario::Event;
using scenario::events;
using scenario::node_added;

// A value read from the model after a boot, and what it must be, by hand.
struct Probe {
  std::string what;
  std::function<uint32_t()> read;
  uint32_t expected;
};

// What one boot left: its events and the probes' values, in order.
struct Seen {
  std::vector<Event> events;
  std::vector<uint32_t> values;
};

class WarmBoot : public scenario::Scenario {
 protected:
  Seen boot_once() {
    run();
    Seen seen{events(), {}};
    for (const Probe& probe : probes) seen.values.push_back(probe.read());
    return seen;
  }
  sim::BootsAcrossWarmReset<Seen> boot_twice() {
    return sim::boot_across_warm_reset(board, [this](int) { return boot_once(); });
  }

  void expect_probes(const Seen& seen) {
    ASSERT_EQ(seen.values.size(), probes.size());
    for (size_t i = 0; i < probes.size(); ++i) {
      EXPECT_EQ(seen.values[i], probes[i].expected) << probes[i].what;
    }
  }
  static void expect_clean(const std::vector<sim::CheckResult>& checks) {
    for (const sim::CheckResult& check : checks) {
      std::string problems;
      for (const std::string& p : check.problems) problems += "\n  " + p;
      EXPECT_TRUE(check.ok()) << check.name << ":" << problems;
    }
  }
  static std::string problems_of(const sim::CheckResult& check) {
    std::string text;
    for (const std::string& p : check.problems) text += "\n  " + p;
    return text;
  }

  // Both boots leave the probes' values and post the same events; each boot
  // passes the model's checks and the two converge.
  void expect_converged_boots(const std::vector<Event>& expected_events) {
    const sim::BootsAcrossWarmReset<Seen> boots = boot_twice();
    for (const auto* boot : {&boots.first, &boots.second}) {
      SCOPED_TRACE(boot == &boots.first ? "first boot" : "second boot");
      EXPECT_EQ(boot->record.events, expected_events);
      expect_probes(boot->record);
      expect_clean(boot->checks);
    }
    EXPECT_TRUE(boots.converged()) << problems_of(boots.convergence);
  }

  void probe_processor_link(int position, uint8_t link, uint32_t widths_byte, uint32_t frequency_code) {
    const std::string at = "P" + std::to_string(position) + " L" + std::to_string(link);
    probes.push_back({at + " widths", [this, position, link] { return widths(position, link); }, widths_byte});
    probes.push_back({at + " frequency", [this, position, link] { return frequency(position, link); }, frequency_code});
  }
  void probe_southbridge(uint32_t widths_byte, uint32_t frequency_code) {
    probes.push_back({"southbridge widths", [this] { return widths(device(0, 2, 0), 0); }, widths_byte});
    probes.push_back(
        {"southbridge frequency", [this] { return uint32_t{device(0, 2, 0).frequency_code(0)}; }, frequency_code});
    probes.push_back({"southbridge unit ID", [this] { return uint32_t{device(0, 2, 0).base_unit_id()}; }, 1});
    // Buses 0x00 to 0x1F behind node 0 link 2, enabled; the link's secondary bus 0.
    probes.push_back({"P0 configuration map entry 0", [this] { return reg(0, 1, 0xE0); }, 0x1F000203});
    probes.push_back({"P0 L2 secondary bus", [this] { return field(0, 0, 0xD4, 15, 8); }, 0});
  }
  void probe_route(int position, uint8_t target, uint32_t entry) {
    const std::string what = "P" + std::to_string(position) + " route for node " + std::to_string(target);
    probes.push_back(
        {what, [this, position, target] { return reg(position, 0, static_cast<uint16_t>(0x40 + 4 * target)); }, entry});
  }

  std::vector<Probe> probes;
};

// Two family 10h processors joined by both 8-bit sublinks of link 0; the
// southbridge on P0 L2 (8 bits, up to 1000 MHz).
//
// | what               | both boots | why                                                  |
// | L0 widths, both    | 0x11       | the sublinks ganged into one 16-bit link             |
// | L0 frequency       | 14         | highest of 0xFFF5 at both ends (2600 MHz)            |
// | L0 regang bit      | 1          | set by the first boot, kept: the link comes up as one |
// | P0 L2, southbridge | 0x00, 6    | the device's 8 bits and 0x0075                       |
// | routes             | as below   | node 0 and node 1 over link 0                        |
// The second boot finds one 16-bit link where the first found two sublinks.
TEST_F(WarmBoot, TwoFamily10hNodesConverge) {
  sim::ProcessorSpec params;
  params.southbridge_link = 2;
  board.add_processor(params);
  board.add_processor(params);
  for (int p : {0, 1}) {
    eight_bit_link(p, 0);
    eight_bit_link(p, 4);
  }
  board.join(0, 0, 1, 0);
  board.join(0, 4, 1, 4);
  board.add_chain(0, 2).add_device();

  for (int p : {0, 1}) {
    probe_processor_link(p, 0, 0x11, 14);
    probes.push_back({"P" + std::to_string(p) + " L0 regang", [this, p] { return field(p, 0, 0x170, 0, 0); }, 1});
  }
  probe_processor_link(0, 2, 0x00, 6);
  probe_southbridge(0x00, 6);
  // Family 10h entries: request 8:0, response 17:9, broadcast 26:18, bit 0
  // of each the node itself, bit 1 + L link L.
  probe_route(0, 0, 0x000C0201);  // self, self, self + link 0
  probe_route(0, 1, 0x00040402);  // link 0, link 0, self
  probe_route(1, 0, 0x00040402);
  probe_route(1, 1, 0x000C0201);

  expect_converged_boots({node_added(0, 0, 1), chain_end(0, 2, 0)});
}

// The same two processors with no chain, node 0's southbridge link named as
// link 4, the second sublink. The first boot walks L4 as the southbridge
// chain (a coherent sublink: nothing answers there) and gangs L0 with L4 at
// 14. After the warm reset the link runs as one and L4 reads unconnected:
// walked as the southbridge chain again, it gets no pair, but a ganged link
// has no second sublink beside it, so nothing lowers L0 from 14.
//
// | what           | both boots | why                                       |
// | L0 widths      | 0x11       | ganged: 16 bits each way                  |
// | L0 frequency   | 14         | highest of 0xFFF5 at both ends (2600 MHz) |
// The walk's request for a device goes down the coherent sublink, which the
// model records as a fault, and the kernel finds no southbridge chain: those
// two checks are left out.
TEST_F(WarmBoot, AGangedLinkWhoseSecondSublinkIsTheSouthbridgeLinkConverges) {
  sim::ProcessorSpec params;
  params.southbridge_link = 4;
  board.add_processor(params);
  board.add_processor(sim::ProcessorSpec{});
  for (int p : {0, 1}) {
    eight_bit_link(p, 0);
    eight_bit_link(p, 4);
  }
  board.join(0, 0, 1, 0);
  board.join(0, 4, 1, 4);
  for (int p : {0, 1}) probe_processor_link(p, 0, 0x11, 14);

  const sim::BootsAcrossWarmReset<Seen> boots = boot_twice();
  for (const auto* boot : {&boots.first, &boots.second}) {
    SCOPED_TRACE(boot == &boots.first ? "first boot" : "second boot");
    EXPECT_EQ(boot->record.events, (std::vector<Event>{node_added(0, 0, 1), chain_end(0, 4, 0xFF)}));
    expect_probes(boot->record);
    for (const sim::CheckResult& check : boot->checks) {
      if (check.name == "faults" || check.name == "kernel view") continue;
      EXPECT_TRUE(check.ok()) << check.name << problems_of(check);
    }
  }
  EXPECT_TRUE(boots.converged()) << problems_of(boots.convergence);
}

// Two family 0Fh processors on link 0 (16 bits, up to 1000 MHz); the
// southbridge on P0 L2.
//
// | what               | both boots | why                                         |
// | L0 widths, both    | 0x11       | 16 bits each way                            |
// | L0 frequency       | 6          | highest of the family's 0x0075 (1000 MHz)   |
// | P0 L2, southbridge | 0x00, 6    | the device's 8 bits and 0x0075              |
// | routes             | as below   | family 0Fh entries: 3:0, 11:8, 19:16        |
TEST_F(WarmBoot, TwoFamily0FhNodesConverge) {
  sim::ProcessorSpec params;
  params.family = sim::Family::k0Fh;
  params.capacity_field = 2;
  params.southbridge_link = 2;
  board.add_processor(params);
  board.add_processor(params);
  board.join(0, 0, 1, 0);
  board.add_chain(0, 2).add_device();

  for (int p : {0, 1}) probe_processor_link(p, 0, 0x11, 6);
  probe_processor_link(0, 2, 0x00, 6);
  probe_southbridge(0x00, 6);
  probe_route(0, 0, 0x00030101);  // self, self, self + link 0
  probe_route(0, 1, 0x00010202);  // link 0, link 0, self
  probe_route(1, 0, 0x00010202);
  probe_route(1, 1, 0x00030101);

  expect_converged_boots({node_added(0, 0, 1), chain_end(0, 2, 0)});
}

// P0 L0 trains at reset but fails at the speed it is programmed to: after
// the warm reset its Link Failure sticks. The second boot leaves it alone,
// reaches P1 over link 1 and routes there: the boots do not converge, and
// the check names the routes and the traffic distribution that differ.
TEST_F(WarmBoot, FailureAtTheWarmResetFailsConvergence) {
  sim::ProcessorSpec params;
  params.southbridge_link = 2;
  board.add_processor(params);
  board.add_processor(params);
  describe_link(0, 0, [](sim::ProcessorLinkSpec& l) { l.failure = sim::LinkFailure::kAfterWarmReset; });
  board.join(0, 0, 1, 0);
  board.join(0, 1, 1, 1);
  board.add_chain(0, 2).add_device();

  const sim::BootsAcrossWarmReset<Seen> boots = boot_twice();
  expect_clean(boots.first.checks);
  EXPECT_EQ(boots.first.record.events, (std::vector<Event>{node_added(0, 0, 1), chain_end(0, 2, 0)}));
  // P0 leaves its failed end alone; from P1's end the link gives no answer.
  const std::vector<Event> second_events = {
      node_added(0, 1, 1), {EV_CLASS_WARNING, EV_COH_NO_ANSWER, {1, 0}}, chain_end(0, 2, 0)};
  EXPECT_EQ(boots.second.record.events, second_events);

  ASSERT_FALSE(boots.converged());
  EXPECT_EQ(boots.convergence.name, "convergence");
  const std::vector<std::string>& problems = boots.convergence.problems;
  const auto named = [&problems](const std::string& text) {
    return std::find(problems.begin(), problems.end(), text) != problems.end();
  };
  EXPECT_TRUE(
      named("processor 0 route for node 1: request link 0, response link 0, broadcast self after the first boot; "
            "request link 1, response link 1, broadcast self after the second"))
      << problems_of(boots.convergence);
  EXPECT_TRUE(std::any_of(problems.begin(), problems.end(), [](const std::string& p) {
    return p.rfind("processor 0 traffic distribution: ", 0) == 0;
  })) << problems_of(boots.convergence);
  // The failed link was left as the first boot programmed it: nothing pending.
  for (const std::string& p : problems) EXPECT_EQ(p.find("would change"), std::string::npos) << p;
}

// The state the warm reset leaves, described directly: the ganged link at
// code 14 and 16 bits, the southbridge link at code 6 and 8 bits. One boot
// programs what the links already run at, and ends as the second boot of
// TwoFamily10hNodesConverge does.
TEST_F(WarmBoot, DescribedWarmBoardBootsAsTheSecondBoot) {
  sim::ProcessorSpec params;
  params.southbridge_link = 2;
  for (uint8_t l : {0, 4}) params.links[l].max_width_in_code = params.links[l].max_width_out_code = 0;
  params.links[0].ganged = true;
  params.links[0].start_frequency = 14;
  params.links[0].start_width_in = params.links[0].start_width_out = 1;
  params.links[2].start_frequency = 6;
  params.links[2].start_width_in = params.links[2].start_width_out = 0;
  board.add_processor(params);
  board.add_processor(params);
  board.join(0, 0, 1, 0);
  board.join(0, 4, 1, 4);
  sim::IoDeviceSpec southbridge;
  southbridge.links[0].start_frequency = 6;
  board.add_chain(0, 2).add_device(southbridge);

  for (int p : {0, 1}) {
    probe_processor_link(p, 0, 0x11, 14);
    probes.push_back({"P" + std::to_string(p) + " L0 regang", [this, p] { return field(p, 0, 0x170, 0, 0); }, 1});
  }
  probe_processor_link(0, 2, 0x00, 6);
  probe_southbridge(0x00, 6);
  probe_route(0, 1, 0x00040402);
  probe_route(1, 0, 0x00040402);

  const sim::BoardOutcome before = sim::read_outcome(board);
  const Seen seen = boot_once();
  EXPECT_EQ(seen.events, (std::vector<Event>{node_added(0, 0, 1), chain_end(0, 2, 0)}));
  expect_probes(seen);
  expect_checks_clean();
  // Nothing pending: each width and frequency the boot programmed is the one described.
  const sim::BoardOutcome after = sim::read_outcome(board);
  ASSERT_EQ(before.settings.size(), after.settings.size());
  for (size_t i = 0; i < after.settings.size(); ++i) {
    const std::string& what = after.settings[i].what;
    const auto ends_with = [&what](const std::string& end) {
      return what.size() >= end.size() && what.compare(what.size() - end.size(), end.size(), end) == 0;
    };
    if (ends_with(" widths") || ends_with(" frequency code")) {
      EXPECT_EQ(after.settings[i].value, before.settings[i].value) << what;
    }
  }
}

}  // namespace
