// A description written back as TOML reads as the same machine: the same
// text again, and the same run, view for view.
#include "fabric-sim/description/description_writer.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "fabric-sim/campaign/merge_identity.h"
#include "fabric-sim/description/default_machine.h"
#include "fabric-sim/report/reports.h"
#include "fabric-sim/run/run.h"
#include "tools/boards.h"

namespace fabric_sim {
namespace {

const std::string kSource = FABRIC_SOURCE_DIR;

std::string text_of(const MachineDescription& m) {
  std::ostringstream out;
  write_description(out, m);
  return out.str();
}

std::string run_json(const MachineDescription& m) {
  RunOptions options;
  options.watch_module = false;
  std::ostringstream out;
  write_json_report(out, run_machine(m, options));
  return out.str();
}

TEST(DescriptionWriter, EveryBoardReadsBackAsTheSameMachine) {
  std::vector<MachineDescription> machines = {default_machine()};
  for (const char* dir : {"/examples/machines", "/tests/emit_c/boards"}) {
    for (const std::string& file : descriptions_in(kSource + dir)) machines.push_back(load_description(file));
  }
  ASSERT_GE(machines.size(), 18u);
  for (const MachineDescription& m : machines) {
    SCOPED_TRACE(m.file);
    const std::string text = text_of(m);
    MachineDescription again = parse_description(text, m.file);
    EXPECT_EQ(text_of(again), text);
    // Field by field, every one the merge's digest takes (the keys for real
    // machines' hardware too, which a run need not show).
    EXPECT_EQ(canonical_description(again), canonical_description(m)) << text;
    again.file = m.file;
    EXPECT_EQ(run_json(again), run_json(m)) << text;
  }
}

// A board as an earlier boot left it, with every key of a link's start (a
// ganged link, frequencies and widths of processor and device links) and a
// failure due at the warm reset: the same text again, the same run view for
// view, and the same configuration accesses with the same values.
TEST(DescriptionWriter, AWarmBoardReadsBackWithItsStart) {
  const MachineDescription warm = parse_description(R"([machine]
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
                                                    "warm.toml");
  const std::string text = text_of(warm);
  for (const char* key :
       {"ganged = true", "frequency = 2200", "width_out = 4", "frequency = 600", "failure = \"after-warm-reset\""}) {
    EXPECT_NE(text.find(key), std::string::npos) << key << " in\n" << text;
  }
  MachineDescription again = parse_description(text, "warm.toml");
  EXPECT_EQ(text_of(again), text);
  EXPECT_EQ(run_json(again), run_json(warm)) << text;
  RunOptions traced;
  traced.trace = true;
  traced.watch_module = false;
  traced.boots = 2;
  const RunResult one = run_machine(warm, traced), two = run_machine(again, traced);
  ASSERT_EQ(one.trace.size(), two.trace.size());
  for (size_t i = 0; i < one.trace.size(); ++i) {
    EXPECT_EQ(one.trace[i].address, two.trace[i].address) << i;
    EXPECT_EQ(one.trace[i].value, two.trace[i].value) << i;
  }
  ASSERT_TRUE(one.second_boot && two.second_boot);
  EXPECT_EQ(one.second_boot->trace.size(), two.second_boot->trace.size());
  EXPECT_EQ(one.convergence.problems, two.convergence.problems);
}

TEST(DescriptionWriter, StringsComeBackAsTheyWere) {
  MachineDescription m = default_machine();
  const std::string kinds[] = {
      "quote \" and backslash \\ and \\n as two characters",
      "a newline\nand a tab\t, a bell \a and DEL \x7F",
      "caf\xC3\xA9, \xE2\x82\xAC, \xF0\x9F\x98\x80",
      "''' and \"\"\" and # no comment",
  };
  for (const std::string& text : kinds) {
    SCOPED_TRACE(text);
    m.name = text;
    m.summary = text;
    m.processors[0].name = text;
    const std::string written = text_of(m);
    EXPECT_EQ(written.find_first_of("\a\x7F"), std::string::npos);
    const MachineDescription again = parse_description(written, "strings.toml");
    EXPECT_EQ(again.name, text);
    EXPECT_EQ(again.summary, text);
    EXPECT_EQ(again.processors[0].name, text);
  }
  // A name from a file's stem need not be UTF-8: each stray byte becomes U+FFFD.
  m.name = "board-\xFF\xC3";
  EXPECT_EQ(parse_description(text_of(m), "stem.toml").name, "board-\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(DescriptionWriter, AHeaderIsAComment) {
  std::ostringstream out;
  write_description(out, default_machine(), "run 7 of a campaign\n\nits faults");
  EXPECT_EQ(out.str().rfind("# run 7 of a campaign\n#\n# its faults\n", 0), 0u) << out.str();
}

}  // namespace
}  // namespace fabric_sim
