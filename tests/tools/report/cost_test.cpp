// What a run costs in platform calls, and the table of it for the example
// machines in docs/budgets.md, which has to stay what the tool prints.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fabric-sim/cli/cli.h"
#include "fabric-sim/description/board_builder.h"
#include "fabric-sim/report/reports.h"
#include "fabric-sim/run/policy.h"
#include "fabric-sim/run/run.h"
#include "fabric/fabric_init.h"
#include "tools/tool_cli.h"

namespace fabric_sim {
namespace {

const std::string kSource = std::string(FABRIC_SOURCE_DIR) + "/";

std::vector<std::string> example_files() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(kSource + "examples/machines")) {
    if (entry.path().extension() == ".toml") files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// The Markdown table of docs/budgets.md's "Boot cost" section: its lines from
// the header row to the first line that is not a table row.
std::string documented_cost_table() {
  std::ifstream page(kSource + "docs/budgets.md");
  std::string line, table;
  bool in_section = false;
  while (std::getline(page, line)) {
    if (line.rfind("## ", 0) == 0) in_section = line == "## Boot cost";
    if (!in_section) continue;
    if (line.rfind("| machine |", 0) == 0 || (!table.empty() && line.rfind("|", 0) == 0)) {
      table += line + "\n";
    } else if (!table.empty()) {
      break;
    }
  }
  return table;
}

TEST(BootCost, DocumentedTableIsWhatTheToolPrintsForTheExamples) {
  std::vector<RunResult> runs;
  for (const std::string& file : example_files()) runs.push_back(run_machine(load_description(file)));
  ASSERT_FALSE(runs.empty());
  std::ostringstream table;
  write_cost_table(table, runs);
  EXPECT_EQ(documented_cost_table(), table.str())
      << "docs/budgets.md's Boot cost table is out of date; regenerate it with\n"
         "  LC_ALL=C fabric-sim cost examples/machines/*.toml";
}

// One processor, family 10h with two cores: CPUID 0x80000008 reports core-ID
// size 3 in ECX bits 15:12, so every configuration access is bracketed.
//
// | platform call          | per access       | once per run                    |
// | port 0xCF8 write       | 1                |                                 |
// | port 0xCFC read/write  | 1                |                                 |
// | CPUID 0x80000008       | 1                |                                 |
// | rdmsr 0xC001001F       | 1 (save)         | rdmsr 0x1B: the boot processor? |
// | wrmsr 0xC001001F       | 2 (set, restore) |                                 |
// so platform calls = 6 x accesses + 1.
TEST(BootCost, EachAccessOfAMultiCoreProcessorIsSixPlatformCalls) {
  const RunResult r = run_machine(load_description(kSource + "examples/machines/single-10h.toml"));
  ASSERT_TRUE(r.clean());
  const sim::AccessCounts& c = r.cost;
  const size_t accesses = c.config_accesses();
  ASSERT_GT(accesses, 0u);
  EXPECT_EQ(accesses, r.config_accesses);
  EXPECT_EQ(c.cpuid, accesses);
  EXPECT_EQ(c.rdmsr, accesses + 1);
  EXPECT_EQ(c.wrmsr, 2 * accesses);
  EXPECT_EQ(c.port_writes, accesses + c.config_writes);
  EXPECT_EQ(c.port_reads, c.config_reads);
  EXPECT_EQ(c.platform_calls(), 6 * accesses + 1);
}

// The same machine on a single-core processor (ECX bits 19:12 clear) whose
// firmware has already turned extended configuration access on: no MSR
// bracket below register 0x100, so 3 calls for such an access; an access at
// 0x100 or above is bracketed all the same (6 calls); and the one MSR 0x1B read.
TEST(BootCost, EachAccessOfASingleCoreProcessorIsThreePlatformCalls) {
  const MachineDescription d = load_description(kSource + "examples/machines/single-10h.toml");
  sim::Board board;
  build_board(d, board);
  board.set_cpuid_address_sizes_ecx(0);
  board.set_nb_config_msr(sim::Machine::kEnableExtendedConfig);
  {
    PlatformPolicy policy(d.platform);
    fabric_init(&policy.config());
  }
  EXPECT_TRUE(board.faults().empty()) << board.faults().front();
  const sim::AccessCounts& c = board.access_counts();
  const size_t accesses = c.config_accesses();
  ASSERT_GT(accesses, 0u);
  size_t extended = 0;
  for (const sim::Access& a : board.cfg_accesses()) extended += (a.where & 0xF00) != 0;
  ASSERT_GT(extended, 0u);
  EXPECT_EQ(c.cpuid, accesses);
  EXPECT_EQ(c.rdmsr, 1u + extended);
  EXPECT_EQ(c.wrmsr, 2 * extended);
  EXPECT_EQ(c.platform_calls(), 3 * accesses + 3 * extended + 1);
}

TEST(BootCost, ReportsShowThePlatformCalls) {
  const std::string file = kSource + "examples/machines/two-socket.toml";
  std::string text, json, table;
  ASSERT_EQ(cli({"run", file}, &text), 0);
  EXPECT_NE(text.find("Platform calls ("), std::string::npos);
  ASSERT_EQ(cli({"run", file, "--json", "-"}, &json), 0);
  EXPECT_NE(json.find("\"platform_calls\""), std::string::npos);
  ASSERT_EQ(cli({"cost", file, file}, &table), 0);
  // The header, the alignment row and one row per file.
  EXPECT_EQ(std::count(table.begin(), table.end(), '\n'), 4);
  EXPECT_NE(table.find("\n| two-socket | 2 | 1 | "), std::string::npos);
}

}  // namespace
}  // namespace fabric_sim
