// What the description reader refuses before its TOML parser sees it, and
// the full range check of listed frequencies: each refusal is a
// DescriptionError (exit status 2) naming file and line.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "fabric-sim/cli/cli.h"
#include "fabric-sim/description/description.h"

namespace fabric_sim {
namespace {

// Feeds hostile or oversized text to the description reader and compares the outcome with the
// exact message expected. Most cases go through this helper, which turns a DescriptionError into
// its text and gives "accepted" when nothing is thrown, so a wrongly accepted input shows up as a
// plain mismatch; other exception types pass through and fail the test. Other tests call the input
// check or the bounded read directly, or go through the command line for the exit status.
std::string refusal(const std::string& text) {
  try {
    parse_description(text, "board.toml");
  } catch (const DescriptionError& e) {
    return e.what();
  }
  return "accepted";
}

// The text is a std::string because one case holds a NUL byte; the message is the whole expected
// what(), file and line included.
struct Refused {
  std::string text;
  const char* message;
};

class InputGuard : public ::testing::TestWithParam<Refused> {};

TEST_P(InputGuard, RefusesWithItsMessage) { EXPECT_EQ(refusal(GetParam().text), GetParam().message); }

INSTANTIATE_TEST_SUITE_P(
    HostileToml, InputGuard,
    ::testing::Values(
        Refused{"[+a]", "board.toml:1: not valid TOML: a table header must start with a key, found '+'"},
        Refused{"[[ +a]]", "board.toml:1: not valid TOML: a table header must start with a key, found '+'"},
        Refused{"name = \"x\"\n\n[+a]",
                "board.toml:3: not valid TOML: a table header must start with a key, found '+'"},
        Refused{"a = 223d\"h\xef\xbb\xb7\"",
                "board.toml:1: not valid TOML: a character outside ASCII outside a string or comment"},
        Refused{std::string("a = 1\0'\xc3\xa9'", 10),
                "board.toml:1: not valid TOML: a character outside ASCII outside a string or comment"},
        Refused{"a = 1.'\xc3\xa9'",
                "board.toml:1: not valid TOML: a character outside ASCII outside a string or comment"},
        Refused{"a = \"\"\"\nx\\\xef\xad\xbf\"\"\"",
                "board.toml:2: not valid TOML: a backslash before a character outside ASCII"},
        Refused{"a = \"\\\xc3\xa9\"", "board.toml:1: not valid TOML: a backslash before a character outside ASCII"},
        Refused{"a = 1979-05-27 0\n", "board.toml:1: not valid TOML: a value cut by a space before a single digit"},
        Refused{"a = 1x-------= 1 = 2", "board.toml:1: not valid TOML: a value cut by a space before a single digit"},
        Refused{"a = [0-P3-P5-P7 0]", "board.toml:1: not valid TOML: a value cut by a space before a single digit"},
        Refused{"\"\"\"/\\\n\t\n  \xef\xbb\xb3",
                "board.toml:3: not valid TOML: a backslash before a character outside ASCII"},
        Refused{"link = 0>>[>..=\'\'\'ing-5\xef\xb5\xbf\n",
                "board.toml:1: not valid TOML: a character outside ASCII outside a string or comment"},
        Refused{"a = [}]", "board.toml:1: not valid TOML: a '}' inside an array, where no inline table is open"},
        Refused{"a = {b = [1,\n}]}",
                "board.toml:2: not valid TOML: a '}' inside an array, where no inline table is open"},
        Refused{"\xc3\xa9 = 1", "board.toml:1: not valid TOML: a character outside ASCII outside a string or comment"},
        Refused{"a.\xc3\xa9 = 1",
                "board.toml:1: not valid TOML: a character outside ASCII outside a string or comment"},
        Refused{"x = {\xc3\xa9 = 1}",
                "board.toml:1: not valid TOML: a character outside ASCII outside a string or comment"},
        Refused{"[[processor]]\nfamily = \"10h\"\n[[processor.link]]\nlink = 0\nfrequencies = [4294967496]\n",
                "board.toml:5: processor[0].link[0].frequencies[0]: 4294967496 MHz is no link frequency; allowed 200, "
                "300, 400, 500, 600, 800, 1000, 1200, 1400, 1600, 1800, 2000, 2200, 2400, 2600"}));

// Strings, comments and value arrays may hold what a key or header may not.
TEST(InputGuard, LetsStringsCommentsAndArraysThrough) {
  // Near misses of the refused cases. "[+1]" opens a line but lies inside an array, so it is no
  // header; "07:32:00" after a date starts with two digits, not one; quoted keys may hold
  // characters outside ASCII.
  for (const char* text : {"name = \"\xc3\xa9 [+a]\"\n", "# \xc3\xa9 [+a]\n", "summary = '''\n[+a] \xc3\xa9\n'''\n",
                           "summary = \"\"\"\n[+a]\n\"\"\"\n", "a = [\n[+1],\n]\n", "a = [{b = 1}, {}]\n",
                           "a = \"\"\"x\\\n  y \xc3\xa9\\n\\\"\"\"\"\n", "a = 1979-05-27 07:32:00\n",
                           "a.\"\xc3\xa9\" = 1\n", "a = {b = 1, \"\xc3\xa9\" = 2}\n", "'\xc3\xa9' = 1\n"}) {
    EXPECT_NO_THROW(check_toml_input(text, "board.toml")) << text;
  }
}

TEST(InputGuard, RefusesADescriptionAboveTheLimitUnread) {
  // One byte over the limit, and all of it a TOML comment, so only the size can be the reason for
  // refusal.
  const std::string too_large(kMaxDescriptionBytes + 1, '#');
  EXPECT_EQ(refusal(too_large), "board.toml: is larger than 16 MiB, the most a description may be");
  std::istringstream endless(std::string(kMaxDescriptionBytes + 100000, '#'));
  EXPECT_THROW(read_bounded(endless, "board.toml"), DescriptionError);
  // The stream runs 100000 bytes past the limit, more than the 65537 allowed here, so reading it
  // whole would fail. At end of file tellg gives -1, which as size_t is too large as well.
  EXPECT_LE(static_cast<size_t>(endless.tellg()), kMaxDescriptionBytes + 64 * 1024 + 1);
}

TEST(InputGuard, CheckOfAnEndlessDeviceExitsWithStatus2) {
  std::ostringstream out, err;
  // /dev/zero never ends and reports no useful size, so the command can return only if reading
  // itself stops at the limit.
  const char* argv[] = {"fabric-sim", "check", "/dev/zero"};
  EXPECT_EQ(run_cli(3, argv, out, err), 2);
  EXPECT_EQ(err.str(), "fabric-sim: /dev/zero: is larger than 16 MiB, the most a description may be\n");
}

}  // namespace
}  // namespace fabric_sim
