// A description written back as TOML reads as the same machine: written
// again it is the same text, and the module's run on it is the same run.
#include "fabric-sim/description/description_text.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "fabric-sim/description/default_machine.h"
#include "fabric-sim/run/run.h"

namespace fabric_sim {
namespace {

// Takes each machine through a round trip: description_text writes it, parse_description reads
// that text back, and the result is written and run again beside the original. Equal text alone
// could hide a key the writer drops, since it would be missing from both texts, so expect_same_run
// also compares what the two machines do when run.
const std::string kExamples = std::string(FABRIC_SOURCE_DIR) + "/examples/machines/";

// A failed ASSERT_EQ leaves only this helper, before the loop that would index past the shorter
// run; the caller then goes on to its next machine.
void expect_same_run(const MachineDescription& a, const MachineDescription& b) {
  RunOptions options;
  options.trace = true;
  options.watch_module = false;
  const RunResult one = run_machine(a, options);
  const RunResult two = run_machine(b, options);
  ASSERT_EQ(one.events.size(), two.events.size());
  for (size_t i = 0; i < one.events.size(); ++i) EXPECT_EQ(one.events[i].payload, two.events[i].payload);
  ASSERT_EQ(one.trace.size(), two.trace.size());
  for (size_t i = 0; i < one.trace.size(); ++i) {
    EXPECT_EQ(one.trace[i].address, two.trace[i].address) << i;
    EXPECT_EQ(one.trace[i].value, two.trace[i].value) << i;
  }
  EXPECT_EQ(one.callback_calls, two.callback_calls);
}

// Every example (faults, every platform policy, host topology lists), the
// built-in machine, and a warm board of every starting key.
TEST(DescriptionText, ReadsBackAsTheSameMachine) {
  std::vector<MachineDescription> machines = {default_machine()};
  for (const auto& entry : std::filesystem::directory_iterator(kExamples)) {
    machines.push_back(load_description(entry.path().string()));
  }
  // In the raw string the backslashes reach the TOML parser as written, so the name holds real
  // quotes and the summary a real backslash and tab, which the writer must escape again.
  machines.push_back(parse_description(R"([machine]
name = "warm \"board\""
summary = "quotes \\ and a tab\t"
[[processor]]
family = "10h"
model = 9
cores = 6
disabled_cores = 0x21
capacity = 4
southbridge_link = 2
  [processor.northbridge]
  clock = 11
  divide = true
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
  type_flags = 0x13
[[processor]]
family = "10h"
[[coherent]]
from = 0
from_link = 0
to = 1
to_link = 0
[[chain]]
processor = 0
link = 2
  [[chain.device]]
  name = "hub"
  unit_count = 2
  master_host_link = 1
  leading_block = true
    [chain.device.link1]
    max_width_in = 16
    frequencies = 0x00F5
    frequency = 600
    width_in = 8
[[fault]]
processor = 1
link = 0
failure = "after-warm-reset"
crc_errors = 2
end_of_chain = true
[platform]
topology = []
)",
                                       "warm.toml"));
  for (const MachineDescription& m : machines) {
    SCOPED_TRACE(m.file);
    const std::string text = description_text(m);
    const MachineDescription again = parse_description(text, "again.toml");
    EXPECT_EQ(description_text(again), text);
    // Name and summary are compared here because expect_same_run does not look at them.
    EXPECT_EQ(again.name, m.name);
    EXPECT_EQ(again.summary, m.summary);
    expect_same_run(m, again);
  }
}

TEST(DescriptionText, CommentHeadsTheFile) {
  const std::string text = description_text(default_machine(), "first line\n\nthird line");
  // rfind with position 0 matches only at the very start. An empty header line becomes a bare "#",
  // with no space after it.
  EXPECT_EQ(text.rfind("# first line\n#\n# third line\n[machine]\n", 0), 0u) << text;
}

}  // namespace
}  // namespace fabric_sim
