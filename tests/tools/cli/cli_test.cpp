// The command line's conventions: each command takes only its own options
// and tells them in its own --help, with its exit statuses; --version.
#include <gtest/gtest.h>

#include "fabric-sim/version.h"
#include "tools/tool_cli.h"

namespace fabric_sim {
namespace {

// This board exists and loads, so the refusals expected below come from the options or the output
// paths, not from a bad description.
const std::string kBoard = std::string(FABRIC_SOURCE_DIR) + "/examples/machines/two-socket.toml";

// Each argument is followed by a space, so {"check", "a.toml"} gives "check a.toml ". The text
// serves as a trace label: it loses the boundaries between arguments and cannot be split back into
// them.
std::string joined(const std::vector<std::string>& args) {
  std::string text;
  for (const std::string& a : args) text += a + " ";
  return text;
}

TEST(Cli, ACommandRefusesAnOptionItDoesNotUse) {
  // Each option here is one that some other command does take, such as --strict, which belongs to
  // check and is given to run. A parser with one shared set of options would accept these lines.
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
    // A refusal has three parts: the bad-input status, a message on the error stream and nothing
    // on standard output. The last matters for the lines with "--json -", whose JSON would go
    // there.
    EXPECT_EQ(cli(args, &out, &err), kExitBadInput);
    EXPECT_FALSE(err.empty());
    EXPECT_TRUE(out.empty()) << out;
  }
}

TEST(Cli, EachCommandsHelpListsItsOwnOptionsAndExitStatuses) {
  // Both lists are matched as plain substrings of the whole help text, so an option in `lacks`
  // fails the test even if a sentence merely mentions it. The campaign row has --quiet in neither
  // list, so nothing is checked about it there.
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
    // A failure here ends the whole test, later commands included, because the checks that follow
    // need the help text.
    ASSERT_EQ(cli({c.command, "--help"}, &out), kExitClean);
    EXPECT_TRUE(contains(out, "Usage: fabric-sim " + c.command));
    EXPECT_TRUE(contains(out, "Exit status: 0"));
    for (const std::string& option : c.has) EXPECT_TRUE(contains(out, option)) << option;
    for (const std::string& option : c.lacks) EXPECT_FALSE(contains(out, option)) << option;
  }
}

TEST(Cli, ALineWithoutACommandGetsAHint) {
  // A near miss gets one suggestion, whether letters are swapped (rnu), one is dropped (campain)
  // or the hyphen is missing (emitc), and options before the word do not prevent it. A word close
  // to no command, or a file name in the command's place, gets the list of commands instead.
  const struct {
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {{"rnu", kBoard}, "rnu: no such command; did you mean run?"},
      {{"cehck", kBoard}, "did you mean check?"},
      {{"campain"}, "did you mean campaign?"},
      {{"emitc", kBoard}, "did you mean emit-c?"},
      {{"--quiet", "rnu"}, "did you mean run?"},
      {{"board.toml"}, "a command comes first: run, check, campaign, merge, cost, example, emit-c, graph, census"},
      {{"--json", "-", kBoard}, "a command comes first: run, check,"},
      {{"frobnicate"}, "frobnicate: no such command; the commands are run, check, campaign,"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(joined(c.args));
    std::string out, err;
    EXPECT_EQ(cli(c.args, &out, &err), kExitBadInput);
    // Expected texts that end in a comma pin just the start of the list. The board.toml case pins
    // its first nine names and their order, so a command inserted among them needs a change here.
    EXPECT_TRUE(contains(err, c.says)) << err;
    EXPECT_TRUE(out.empty()) << out;
  }
}

TEST(Cli, OutputsAreCheckedBeforeAnythingRuns) {
  // The two paths fail in different ways: `missing` lies in a directory that must not exist, while
  // `directory` exists but cannot be written as a file. No test may create no-such-directory under
  // the temporary directory.
  const std::string missing = ::testing::TempDir() + "no-such-directory/out";
  const std::string directory = ::testing::TempDir();
  // The line with --trace and "--json -" has one bad output and one good one. A single bad output
  // must stop everything, so the good one stays empty too.
  const std::vector<std::vector<std::string>> lines = {
      {"run", kBoard, "--json", missing},
      {"run", kBoard, "--dot", directory},
      {"run", kBoard, "--trace", missing, "--json", "-"},
      {"--json", missing},
      {"campaign", kBoard, "--json", missing},
      {"campaign", kBoard, "--row", "1", "--export", missing},
      {"cost", kBoard, "--json", directory},
      {"emit-c", kBoard, "-o", missing},
      {"census", "--nodes", "1", "--json", missing},
      {"run", kBoard, "--lspci", missing},
      {"--lspci", directory},
      {"import", std::string(FABRIC_SOURCE_DIR) + "/tests/dump/data/two-socket-0fh.lspci", "-o", missing},
      {"compare", std::string(FABRIC_SOURCE_DIR) + "/tests/dump/data/two-socket-0fh.lspci", "--emit-policy", missing},
      {"compare", std::string(FABRIC_SOURCE_DIR) + "/tests/dump/data/two-socket-0fh.lspci", "--lspci", directory},
  };
  for (const std::vector<std::string>& args : lines) {
    SCOPED_TRACE(joined(args));
    std::string out, err;
    EXPECT_EQ(cli(args, &out, &err), kExitBadInput);
    EXPECT_TRUE(contains(err, ": cannot be written (")) << err;
    EXPECT_TRUE(contains(err, "nothing was run")) << err;
    // Nothing ran: no report, no JSON on standard output.
    EXPECT_TRUE(out.empty()) << out;
  }
  // The common check stops at the opening parenthesis, so the reason inside it is checked here for
  // each kind of path. For a missing directory the message names the parent, not the output file.
  std::string err;
  EXPECT_EQ(cli({"run", kBoard, "--json", missing}, nullptr, &err), kExitBadInput);
  EXPECT_TRUE(contains(err, "no directory " + ::testing::TempDir() + "no-such-directory")) << err;
  EXPECT_EQ(cli({"run", kBoard, "--dot", directory}, nullptr, &err), kExitBadInput);
  EXPECT_TRUE(contains(err, "is a directory")) << err;
}

TEST(Cli, VersionIsTheProjects) {
  std::string out;
  ASSERT_EQ(cli({"--version"}, &out), kExitClean);
  // The comparison is exact, so text before the name or a second newline fails. The version comes
  // from the header's macro, and a new version needs no change here.
  EXPECT_EQ(out, std::string("fabric-sim ") + FABRIC_SIM_VERSION + "\n");
}

}  // namespace
}  // namespace fabric_sim
