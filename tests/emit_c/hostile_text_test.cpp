// What a description says in words, and the path it was read from, reach the
// generated file only as comment text no compiler reads as code: whatever
// they hold, the file's code is that of the same board described plainly,
// and its two heading comments open and close where the tool puts them.
#include <gtest/gtest.h>

#include <string>

#include "fabric-sim/description/description.h"
#include "fabric-sim/generate/emit_c.h"

namespace fabric_sim {
namespace {

MachineDescription two_socket() {
  return load_description(std::string(FABRIC_SOURCE_DIR) + "/examples/machines/two-socket.toml");
}

// The heading: the two comments before the first #include.
std::string heading_of(const std::string& text) { return text.substr(0, text.find("\n#include")); }
std::string code_of(const std::string& text) { return text.substr(text.find("\n#include")); }

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Every byte of the heading is printable ASCII or a newline, none is a
// backslash or a question mark, and `/*` and `*/` stand only where the two
// comments open and close.
void expect_inert_heading(const std::string& text) {
  const std::string heading = heading_of(text);
  for (char c : heading) {
    ASSERT_TRUE((c >= ' ' && c <= '~') || c == '\n') << "byte " << int(static_cast<unsigned char>(c));
  }
  EXPECT_EQ(heading.find('\\'), std::string::npos) << heading;
  EXPECT_EQ(heading.find('?'), std::string::npos) << heading;
  EXPECT_EQ(count(heading, "/*"), 2u) << heading;
  EXPECT_EQ(count(heading, "*/"), 2u) << heading;
  EXPECT_EQ(heading.rfind("/*", 0), 0u);
  EXPECT_EQ(heading.substr(heading.size() - 3), " */");
}

struct HostileText {
  const char* what;
  std::string file, name, summary;
  std::string shown;  // what the file's comments show of it
};

void PrintTo(const HostileText& h, std::ostream* os) { *os << h.what; }

class HostileTextTest : public testing::TestWithParam<HostileText> {};

TEST_P(HostileTextTest, StaysInItsComment) {
  const HostileText& h = GetParam();
  MachineDescription d = two_socket();
  d.file = h.file;
  d.name = h.name;
  d.summary = h.summary;
  const std::string text = emit_c(d);
  expect_inert_heading(text);
  EXPECT_NE(heading_of(text).find(h.shown), std::string::npos) << heading_of(text);
  MachineDescription plain = two_socket();
  plain.file = "board.toml";
  plain.summary = "plain";
  EXPECT_EQ(code_of(text), code_of(emit_c(plain)));
}

const std::string kEvil = "int evil(void) { return 1; }";
// ??/ is a backslash to a compiler that reads trigraphs (written so that this one does not).
const std::string kTrigraphBackslash = "?\?/";

INSTANTIATE_TEST_SUITE_P(
    EmitC, HostileTextTest,
    testing::Values(
        // A backslash before a newline joins the next line to the comment's
        // line: the summary's "." and the comment's end would follow the function.
        HostileText{"a summary line ending in a backslash", "b.toml", "b", "x \\\n" + kEvil + " /*",
                    " * x _\n * " + kEvil + " /_.\n"},
        // The same through a directory of the path.
        HostileText{"a directory ending in *\\ and a newline", "boards/x*\\\n" + kEvil + "\n/b.toml", "b", "",
                    "from boards/x*__" + kEvil + "_/b.toml (\"b\"). */"},
        HostileText{"a name ending in *\\ and a newline", "b.toml", "x*\\\n" + kEvil, "", "(\"x*__" + kEvil + "\")"},
        HostileText{"trigraphs", "b.toml", "b", "a " + kTrigraphBackslash + "\n" + kEvil + " ?\?= ?\?( ?\?!",
                    " * a __/\n * " + kEvil + " __= __( __!.\n"},
        HostileText{"a comment opened inside", "b.toml", "b", "see /* this", " * see /_ this.\n"},
        HostileText{"a comment closed inside", "a */ b.toml", "c */ d", "e */ f */*/", "from a *_ b.toml (\"c *_ d\")"},
        HostileText{"slashes and stars around the comment's own", "/*b*/", "*/", "/*", "from /_b*_ (\"*_\")"},
        HostileText{"bytes outside printable ASCII", "b\t.toml", std::string("n\0\x7f", 3), "caf\xc3\xa9\x1b[2J\r\nend",
                    " * caf___[2J\n * end.\n"},
        HostileText{"blank lines kept, trailing ones dropped", "b.toml", "b", "one\n\ntwo\n\n\n",
                    " * one\n *\n * two.\n *\n"}));

TEST(EmitC, ALineOfTextTakesAtMost200Characters) {
  MachineDescription d = two_socket();
  d.summary = std::string(200, 'a') + "\n" + std::string(10000, 'b');
  d.name = std::string(201, 'n');
  d.file = std::string(5000, 'f');
  const std::string heading = heading_of(emit_c(d));
  expect_inert_heading(emit_c(d));
  EXPECT_NE(heading.find("\n * " + std::string(200, 'a') + "\n"), std::string::npos);
  EXPECT_NE(heading.find("\n * " + std::string(200, 'b') + "....\n"), std::string::npos);
  EXPECT_NE(heading.find(" from " + std::string(200, 'f') + "... (\"" + std::string(200, 'n') + "...\"). */\n"),
            std::string::npos);
}

// 100,000 lines of trigraphs once took a compiler more than a minute: the
// file keeps 64 lines of a summary and counts the others.
TEST(EmitC, ASummaryGivesAtMost64Lines) {
  MachineDescription d = two_socket();
  d.summary.clear();
  for (int i = 0; i < 100000; ++i) d.summary += kTrigraphBackslash + "\n";
  const std::string text = emit_c(d);
  expect_inert_heading(text);
  const std::string heading = heading_of(text);
  EXPECT_EQ(count(heading, " * __/"), 64u);
  EXPECT_NE(heading.find("\n * __/\n * (99936 more lines left out).\n"), std::string::npos);
  MachineDescription plain = two_socket();
  plain.summary.clear();
  EXPECT_LT(text.size(), emit_c(plain).size() + 65 * 40);
}

TEST(EmitC, ATextReadFromTheDescriptionStaysInItsComment) {
  // The reader takes such a summary as it is: a TOML string may hold any character.
  const MachineDescription d =
      parse_description("[machine]\nsummary = \"x \\\\\\nint evil(void) { return 1; } " + kTrigraphBackslash +
                            "\"\n"
                            "[[processor]]\nfamily = \"10h\"\n",
                        "evil.toml");
  ASSERT_EQ(d.summary, "x \\\nint evil(void) { return 1; } " + kTrigraphBackslash);
  const std::string text = emit_c(d);
  expect_inert_heading(text);
  EXPECT_NE(text.find(" * x _\n * int evil(void) { return 1; } __/.\n"), std::string::npos);
}

}  // namespace
}  // namespace fabric_sim
