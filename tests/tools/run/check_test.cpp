// `fabric-sim check`: every error of a file at once, and the usual mistakes
// as warnings, which fail the check only with --strict.
#include "fabric-sim/run/check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "tools/boards.h"
#include "tools/tool_cli.h"

namespace fabric_sim {
namespace {

const std::string kExamples = std::string(FABRIC_SOURCE_DIR) + "/examples/machines/";

// Two family 10h processors joined L0 - L0, the southbridge chain on P0 L2,
// and whatever `more` adds.
std::string board(const std::string& more) { return small_board("10h", 2, 1) + more; }

std::vector<CheckWarning> warnings_of(const std::string& text) {
  return description_warnings(text, parse_description(text, "board.toml"));
}

std::string written(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + name;
  std::ofstream(path) << text;
  return path;
}

size_t lines_with(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

TEST(Check, EveryErrorOfAFileIsReported) {
  // Four mistakes in three sections: too many cores, a link beyond family
  // 10h's eight, a limit of a frequency no link runs at, a width no link has.
  const std::string text = R"([[processor]]
family = "10h"
cores = 9
[[processor]]
family = "10h"
[[coherent]]
from = 0
from_link = 9
to = 1
to_link = 0
[platform]
  [[platform.cpu_link_limits]]
  node = 0
  link = 0
  max_frequency = 1700
  [[platform.io_link_limits]]
  node = 0
  link = 2
  width_up = 3
)";
  const std::vector<DescriptionError> errors = description_errors(text, "board.toml", 20);
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0].key(), "processor[0].cores");
  EXPECT_EQ(errors[0].line(), 3);
  EXPECT_EQ(errors[1].key(), "coherent[0].from_link");
  EXPECT_EQ(errors[2].key(), "platform.cpu_link_limits[0].max_frequency");
  EXPECT_EQ(errors[3].key(), "platform.io_link_limits[0].width_up");

  std::string out, err;
  EXPECT_EQ(cli({"check", written("four-errors.toml", text)}, &out, &err), kExitBadInput);
  EXPECT_EQ(lines_with(err, "four-errors.toml:"), 5u) << err;  // four errors and the count
  EXPECT_TRUE(contains(err, "4 errors"));
}

TEST(Check, OneMistakeHidesNoOther) {
  // An unknown key does not end the checking of its section or of those
  // after it, and two mistakes in one section are two errors.
  const std::string text = R"([[processor]]
family = "10h"
colour = "green"
[[processor]]
family = "10h"
  [[processor.link]]
  link = 0
  max_width_in = 12
[[processor]]
family = "10h"
[[processor]]
family = "10h"
stepping = 99
[[coherent]]
from = 0
from_link = 0
to = 1
to_link = 0
[[fault]]
processor = 1
link = 0
failure = "clear"
crc_errors = 4
)";
  const struct {
    int line;
    std::string key, says;
  } expected[] = {
      {3, "processor[0].colour", "unknown key; allowed here: name, family"},
      {8, "processor[1].link[0].max_width_in", "12 bits is no link width"},
      {13, "processor[3].stepping", "99 is out of range; allowed 0 to 15"},
      {22, "fault[0].failure", "\"clear\" is no Link Failure behaviour"},
      {23, "fault[0].crc_errors", "4 is out of range; allowed 0 to 3"},
  };
  const std::vector<DescriptionError> errors = description_errors(text, "board.toml", 20);
  ASSERT_EQ(errors.size(), std::size(expected));
  for (size_t i = 0; i < errors.size(); ++i) {
    SCOPED_TRACE(errors[i].what());
    EXPECT_EQ(errors[i].line(), expected[i].line);
    EXPECT_EQ(errors[i].key(), expected[i].key);
    EXPECT_TRUE(contains(errors[i].what(), expected[i].says));
  }
  std::string err;
  EXPECT_EQ(cli({"check", written("five-errors.toml", text)}, nullptr, &err), kExitBadInput);
  EXPECT_EQ(lines_with(err, "five-errors.toml:"), 6u) << err;  // five errors and the count
  EXPECT_TRUE(contains(err, "5 errors")) << err;
  // The run stops at the first of them.
  EXPECT_EQ(cli({"run", written("five-errors.toml", text)}, nullptr, &err), kExitBadInput);
  EXPECT_TRUE(contains(err, "five-errors.toml:3: processor[0].colour: unknown key")) << err;
}

// The keys for what real machines show are read each on its own too: a
// link not connected given a link type or a starting frequency, a link
// without a block given widths or ganged, both put under a coherent link or a fault, block names that are
// no type or have a key of their own, a bus count past 255, a sizing that
// does not exist.
TEST(Check, TheKeysOfRealMachinesAreCheckedEachOnTheirOwn) {
  const std::string text = R"([[processor]]
family = "10h"
southbridge_link = 2
  [[processor.link]]
  link = 1
  not_connected = true
  type_flags = 3
  frequency = 1000
  [[processor.link]]
  link = 3
  capability_block = false
  max_width_in = 8
  max_width_out = 16
  ganged = true
[[processor]]
family = "10h"
[[coherent]]
from = 0
from_link = 1
to = 1
to_link = 0
[[chain]]
processor = 0
link = 2
  [[chain.device]]
  leading_ht_blocks = ["interrupt-discovery", "retry-mode", "no-such-block", 7]
  buses_behind = 300
[[fault]]
processor = 0
link = 3
failure = "sticks"
[platform]
bus_sizing = "dynamic"
)";
  const struct {
    int line;
    std::string key, says;
  } expected[] = {
      {7, "processor[0].link[0].type_flags", "a link not connected reads link type 0"},
      {8, "processor[0].link[0].frequency", "a link not connected starts as real parts show it"},
      {12, "processor[0].link[1].max_width_in", "a link without a capability block has no registers"},
      {13, "processor[0].link[1].max_width_out", "a link without a capability block has no registers"},
      {14, "processor[0].link[1].ganged", "a link without a capability block has no registers"},
      {19, "coherent[0].from_link", "P0 link 1 is described not connected"},
      {26, "chain[0].device[0].leading_ht_blocks[1]", "a Retry Mode block is given by 'retry_mode = true'"},
      {26, "chain[0].device[0].leading_ht_blocks[2]", "\"no-such-block\" is no HyperTransport block type"},
      {26, "chain[0].device[0].leading_ht_blocks[3]", "expected a block type's name, found an integer"},
      {27, "chain[0].device[0].buses_behind", "300 is out of range; allowed 0 to 255"},
      {30, "fault[0].link", "P0 link 3 is described without a capability block"},
      {33, "platform.bus_sizing", "\"dynamic\" is no way to size a chain's buses"},
  };
  const std::vector<DescriptionError> errors = description_errors(text, "board.toml", 20);
  ASSERT_EQ(errors.size(), std::size(expected));
  for (size_t i = 0; i < errors.size(); ++i) {
    SCOPED_TRACE(errors[i].what());
    EXPECT_EQ(errors[i].line(), expected[i].line);
    EXPECT_EQ(errors[i].key(), expected[i].key);
    EXPECT_TRUE(contains(errors[i].what(), expected[i].says));
  }
}

TEST(Check, ErrorsStopAtALimit) {
  std::string text = "[[processor]]\nfamily = \"10h\"\n";
  for (int i = 0; i < 30; ++i) text += "[[coherent]]\nfrom = 0\nfrom_link = 9\nto = 0\nto_link = 1\n";
  EXPECT_EQ(description_errors(text, "board.toml", 20).size(), 20u);
  std::string err;
  EXPECT_EQ(cli({"check", written("many-errors.toml", text)}, nullptr, &err), kExitBadInput);
  EXPECT_TRUE(contains(err, "stopped after 20 errors")) << err;
}

TEST(Check, TheUsualMistakesAreWarnings) {
  // board("") is 16 lines: P0 from line 1, the coherent link from line 6; what `more` adds starts at line 17.
  const struct {
    const char* what;
    std::string text;
    int line;
    std::string key, says;
  } cases[] = {
      {"a coherent link skipped at one end only", board("[[platform.skip_link]]\nnode = 1\nlink = 0\n"), 6,
       "coherent[0]", "the platform skips this link at N1 L0 only; the module reaches it from N0 L0 and uses it"},
      {"a southbridge link with no chain",
       board("").replace(board("").find("southbridge_link = 2"), 20, "southbridge_link = 3"), 1,
       "processor[0].southbridge_link", "southbridge link L3 has no [[chain]]"},
      {"a southbridge link that is a coherent link",
       board("").replace(board("").find("southbridge_link = 2"), 20, "southbridge_link = 0"), 1,
       "processor[0].southbridge_link", "southbridge link L0 is a coherent link (line 6)"},
      {"a policy naming a node the board does not have",
       board("[[platform.cpu_link_limits]]\nnode = 4\nlink = 0\nmax_frequency = 800\n"), 17,
       "platform.cpu_link_limits[0]", "names node 4, which the module does not number on this board"},
      {"a policy naming a link the board does not have",
       board("[[platform.io_link_limits]]\nnode = 0\nlink = 3\nmax_frequency = 800\n"), 17,
       "platform.io_link_limits[0]", "names the chain on N0 L3, which the board does not have"},
      {"a link limit on a link that joins no processor",
       board("[[platform.cpu_link_limits]]\nnode = 0\nlink = 1\nmax_frequency = 800\n"), 17,
       "platform.cpu_link_limits[0]", "names N0 L1, which joins no other processor"},
      // 1600 = 0x0640: codes 6, 9, 10.
      {"a frequency limit given as a number",
       board("[[platform.cpu_link_limits]]\nnode = 0\nlink = 0\nfrequencies = 1600\n"), 20,
       "platform.cpu_link_limits[0].frequencies",
       "1600 is not a link frequency here but a mask of frequency codes: 0x0640, that is 1000, 1600, 1800 MHz"},
      // Family 10h defines codes 0, 2 and 4 to 14 (0x7FF5), and every processor
      // link reports bit 15; 0x600F adds codes 1 and 3.
      {"a frequency mask with bits no family defines",
       // A [[processor.link]] after the chain belongs to the last processor, P1.
       board("[[processor.link]]\nlink = 0\nfrequencies = 0x600F\n"), 19, "processor[1].link[0].frequencies",
       "has bits no processor family defines (0x000A: 300, 500 MHz)"},
      // P1 L0 (the last processor's) starts at 1000 MHz, code 6; P0 L0 at 200 MHz, code 0.
      // The warning stands at the start's first key, line 19.
      {"a link whose ends start at two frequencies", board("[[processor.link]]\nlink = 0\nfrequency = 1000\n"), 19,
       "links",
       "as described, before the module runs: processor 0 link 0 <-> processor 1 link 0: frequency codes differ, 0 "
       "on processor 0 link 0 and 6 on processor 1 link 0"},
      // The [platform] table is line 17 of both boards, its custom_buffers key line 18.
      {"buffer allocation values for a family 10h processor",
       board("[platform]\ncustom_buffers = [{ node = 1, allocation = [0x25] }]\n"), 18, "platform.custom_buffers",
       "gives allocation values to N1, a family 10h processor"},
      {"buffer tuning values for a family 0Fh processor",
       small_board("0Fh", 2, 1) + "[platform]\ncustom_buffers = [{ node = 0, tuning = [0x0000C0AA] }]\n", 18,
       "platform.custom_buffers", "gives tuning values to N0, a family 0Fh processor, which has no register 0x148"},
      {"the reserved frequency code in a device's mask",
       board("[[platform.io_link_limits]]\nnode = 0\nlink = 2\nfrequencies = 0x8001\n"), 20,
       "platform.io_link_limits[0].frequencies", "has bits no processor family defines (0x8000: code 15)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<CheckWarning> warnings = warnings_of(c.text);
    ASSERT_EQ(warnings.size(), 1u) << (warnings.empty() ? "none" : warnings[0].key + ": " + warnings[0].text);
    EXPECT_EQ(warnings[0].line, c.line);
    EXPECT_TRUE(contains(warnings[0].key, c.key)) << warnings[0].key;
    EXPECT_TRUE(contains(warnings[0].text, c.says)) << warnings[0].text;
  }
}

// What real processor links report, bit 15 with it, is no mistake: family 0Fh
// 0x8075, family 10h 0xFFF5.
TEST(Check, TheCapabilitiesRealPartsReportAreNoMistake) {
  for (const char* mask : {"0x8075", "0xFFF5"}) {
    SCOPED_TRACE(mask);
    const std::vector<CheckWarning> warnings =
        warnings_of(board("[[processor.link]]\nlink = 0\nfrequencies = " + std::string(mask) + "\n"));
    EXPECT_TRUE(warnings.empty()) << warnings.front().key << ": " << warnings.front().text;
  }
}

TEST(Check, WarningsFailTheCheckOnlyWhenStrict) {
  const std::string file = written("one-warning.toml", board("[[platform.skip_link]]\nnode = 1\nlink = 0\n"));
  std::string out, err;
  EXPECT_EQ(cli({"check", file}, &out, &err), kExitClean);
  EXPECT_TRUE(contains(out, "a valid description of 2 processors")) << out;
  EXPECT_TRUE(contains(out, "1 warning"));
  EXPECT_TRUE(contains(err, "one-warning.toml:6: coherent[0]: warning: ")) << err;
  EXPECT_EQ(cli({"check", "--strict", file}), kExitCheckFailed);
  EXPECT_EQ(cli({"check", "--strict", written("no-warning.toml", board(""))}), kExitClean);
  // A policy naming a node the module does not number points at its own line.
  const std::string policy = written("node-four.toml", board("[platform]\ncustom_buffers = [0, 4]\n"));
  EXPECT_EQ(cli({"check", policy}, &out, &err), kExitClean);
  EXPECT_TRUE(contains(err, "node-four.toml:18: platform.custom_buffers[1]: warning: names node 4")) << err;
}

TEST(Check, ExampleBoardsHaveNoWarnings) {
  for (const char* name : {"eight-full", "platform-policies", "faults", "two-socket", "four-0fh-three-chains"}) {
    SCOPED_TRACE(name);
    std::string err;
    EXPECT_EQ(cli({"check", "--strict", kExamples + name + ".toml"}, nullptr, &err), kExitClean) << err;
  }
}

// A fabric no graph fits: the ring of five has no graph in the catalogue;
// the two processors joined L0 - L0 fit the catalogue's two-node graph, but
// a host list of one graph of one node replaces it, and fits nothing.
TEST(Check, AFabricNoGraphFitsIsAWarning) {
  const struct {
    const char* what;
    std::string text;
    std::string key, says;
  } cases[] = {
      {"the ring of five", read_description_file(kExamples + "ring-5-unmatched.toml"), "coherent",
       "the module keeps node 0 alone: no graph of the list fits this fabric of 5 nodes (the catalogue fits every "
       "connected shape of 1 to 4 nodes"},
      {"a host list that replaces the catalogue", board("[platform]\n  [[platform.topology]]\n  rows = [\"00FF\"]\n"),
       "platform.topology",
       "no graph of the list fits this fabric of 2 nodes (the list is the board's [[platform.topology]], 1 graph, in "
       "place of the catalogue; "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<CheckWarning> warnings = warnings_of(c.text);
    ASSERT_EQ(warnings.size(), 1u) << (warnings.empty() ? "none" : warnings[0].key + ": " + warnings[0].text);
    EXPECT_EQ(warnings[0].key, c.key);
    EXPECT_TRUE(contains(warnings[0].text, c.says)) << warnings[0].text;
  }
  EXPECT_TRUE(
      contains(warnings_of(cases[1].text)[0].text, "The catalogue would fit it, but the board's list replaces it"));
  EXPECT_FALSE(contains(warnings_of(cases[0].text)[0].text, "The catalogue would fit it"));
  // A board without on_event says nothing to the module's callers, but check still tells.
  EXPECT_EQ(warnings_of(board("[platform]\non_event = false\n  [[platform.topology]]\n  rows = [\"00FF\"]\n")).size(),
            1u);
  EXPECT_EQ(cli({"check", "--strict", kExamples + "ring-5-unmatched.toml"}), kExitCheckFailed);
  EXPECT_EQ(cli({"check", kExamples + "ring-5-unmatched.toml"}), kExitClean);
  EXPECT_EQ(cli({"check", "--strict", kExamples + "ring-5-generated.toml"}), kExitClean);
  EXPECT_EQ(cli({"check", "--strict", kExamples + "grid-6-tolerant.toml"}), kExitClean);
}

}  // namespace
}  // namespace fabric_sim
