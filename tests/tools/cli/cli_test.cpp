// The command line's conventions: each command takes only its own options
// and tells them in its own --help, with its exit statuses; --version.
#include <gtest/gtest.h>

#include "fabric-sim/version.h"
#include "tools/tool_cli.h"

namespace fabric_sim {
namespace {

const std::string kBoard = std::string(FABRIC_SOURCE_DIR) + "/examples/machines/two-socket.toml";

std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += a + " ";
  return text;
}

TEST(Cli, ACommandRefusesAnOptionItDoesNotUse) {
  const std::vector<std::vector<std::string>> lines = {
      {"campaign", kBoard, "--dot", "fabric.dot"},
      {"campaign", kBoard, "--trace", "trace.txt"},
      {"check", kBoard, "--json", "-"},
      {"check", kBoard, "--quiet"},
      {"cost", kBoard, "--trace", "trace.txt"},
      {"cost", kBoard, "--dot", "fabric.dot"},
      {"example", "--trace", "trace.txt"},
      {"example", "--json", "-"},
      {"run", kBoard, "--strict"},
      // The options of the run without a command belong to it alone.
      {"--json", "-", "run", kBoard},
      {"--quiet", "check", kBoard},
  };
  for (const std::vector<std::string>& args : lines) {
    SCOPED_TRACE(joined(args));
    std::string out, err;
    EXPECT_EQ(cli(args, &out, &err), kExitBadInput);
    EXPECT_FALSE(err.empty());
    EXPECT_TRUE(out.empty()) << out;
  }
}

TEST(Cli, EachCommandsHelpListsItsOwnOptionsAndExitStatuses) {
  const struct {
    std::string command;
    std::vector<std::string> has, lacks;
  } cases[] = {
      {"run", {"--json", "--dot", "--trace", "--quiet"}, {"--strict", "--version"}},
      {"check", {"--strict"}, {"--json", "--dot", "--trace", "--quiet"}},
      {"campaign", {"--json"}, {"--dot", "--trace", "--strict"}},
      {"cost", {"--json"}, {"--dot", "--trace", "--quiet", "--strict"}},
      {"example", {}, {"--json", "--dot", "--trace", "--quiet", "--strict"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    std::string out;
    ASSERT_EQ(cli({c.command, "--help"}, &out), kExitClean);
    EXPECT_TRUE(contains(out, "Usage: fabric-sim " + c.command));
    EXPECT_TRUE(contains(out, "Exit status: 0"));
    for (const std::string& option : c.has) EXPECT_TRUE(contains(out, option)) << option;
    for (const std::string& option : c.lacks) EXPECT_FALSE(contains(out, option)) << option;
  }
}

TEST(Cli, VersionIsTheProjects) {
  std::string out;
  ASSERT_EQ(cli({"--version"}, &out), kExitClean);
  EXPECT_EQ(out, std::string("fabric-sim ") + FABRIC_SIM_VERSION + "\n");
}

}  // namespace
}  // namespace fabric_sim
