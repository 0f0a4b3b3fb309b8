// A description written back as TOML reads as the same machine: the same
// text again, and the same run, view for view.
#include "fabric-sim/description/description_writer.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "fabric-sim/description/default_machine.h"
#include "fabric-sim/report/reports.h"
#include "fabric-sim/run/run.h"

namespace fabric_sim {
namespace {

const std::string kSource = FABRIC_SOURCE_DIR;

std::vector<std::string> descriptions_in(const std::string& dir) {
  std::vector<std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 5 && name.substr(name.size() - 5) == ".toml") files.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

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
    again.file = m.file;
    EXPECT_EQ(run_json(again), run_json(m)) << text;
  }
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
