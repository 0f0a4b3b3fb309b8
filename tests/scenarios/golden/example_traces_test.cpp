// What the module does on every example board, kept as it was checked in:
// each event, the count of each callback's calls, the platform calls and every
// configuration access, decoded. A change that moves any of them shows here;
// one that is meant to regenerates the files with FABRIC_UPDATE_GOLDEN=1 and
// says why in its commit.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "fabric-sim/description/description.h"
#include "fabric-sim/run/run.h"

namespace fabric_sim {
namespace {

const std::filesystem::path kSource = FABRIC_SOURCE_DIR;
const std::filesystem::path kGolden = kSource / "tests/scenarios/golden";

std::vector<std::string> example_names() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(kSource / "examples/machines")) {
    if (entry.path().extension() == ".toml") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string observed_run(const std::string& name) {
  RunOptions options;
  options.trace = true;
  const RunResult run =
      run_machine(load_description((kSource / "examples/machines" / (name + ".toml")).string()), options);
  std::ostringstream out;
  out << "# " << name << ": events, callback calls, platform calls and configuration accesses\n";
  for (const Event& event : run.events) {
    out << "event " << event.class_name() << " " << event.name() << " " << event.fields_text() << "\n";
  }
  for (const auto& [callback, count] : run.callback_calls) out << "callback " << callback << " " << count << "\n";
  const sim::AccessCounts& c = run.cost;
  out << "platform cpuid=" << c.cpuid << " rdmsr=" << c.rdmsr << " wrmsr=" << c.wrmsr
      << " port_writes=" << c.port_writes << " port_reads=" << c.port_reads << "\n";
  write_trace(out, run.trace);
  return out.str();
}

std::string file_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ExampleBoard : public testing::TestWithParam<std::string> {};

TEST_P(ExampleBoard, RunIsTheCheckedInOne) {
  const std::filesystem::path golden = kGolden / (GetParam() + ".trace");
  const std::string observed = observed_run(GetParam());
  if (std::getenv("FABRIC_UPDATE_GOLDEN") != nullptr) {
    std::ofstream(golden) << observed;
    GTEST_SKIP() << golden << " written";
  }
  ASSERT_TRUE(std::filesystem::exists(golden)) << golden << " is missing; write it with FABRIC_UPDATE_GOLDEN=1";
  // Compared line by line, so that a failure names the first access that moved.
  std::istringstream want(file_text(golden)), got(observed);
  std::string want_line, got_line;
  for (size_t line = 1;; ++line) {
    const bool more_wanted = static_cast<bool>(std::getline(want, want_line));
    const bool more_got = static_cast<bool>(std::getline(got, got_line));
    if (!more_wanted && !more_got) break;
    ASSERT_EQ(want_line, got_line) << GetParam() << ".trace line " << line;
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleBoard, testing::ValuesIn(example_names()),
                         [](const testing::TestParamInfo<std::string>& board) {
                           std::string name = board.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

}  // namespace
}  // namespace fabric_sim
