// The dump reader on every form engineers post: lspci at its three byte
// levels, with and without decoded lines and domain, the kernel's early dump
// with and without timestamps, quoted in mail once or more; and the forms it
// refuses, with the line.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>

#include "dump/config_dump.h"
#include "dump/config_source.h"

namespace {

// The fixture function's byte at offset i is the low byte of 7i + 3, so that every
// byte read back tells where it came from.
uint8_t fixture_byte(size_t offset) { return static_cast<uint8_t>(offset * 7 + 3); }

// Writes whole rows of 16 bytes, each ended by a newline, so a count that is no multiple of 16
// would be rounded up. The first row for lspci starts "00: 03 0a 11".
std::string rows(size_t bytes, const char* (*offset_format)(size_t), const std::string& prefix = "") {
  std::string text;
  char buffer[32];
  for (size_t row = 0; row < bytes; row += 16) {
    // The format is asked for again on each row because its width may depend on the offset.
    std::snprintf(buffer, sizeof buffer, offset_format(row), row);
    text += prefix + buffer;
    for (size_t i = row; i < row + 16; ++i) {
      // As 7 is odd, the 256 bytes from any offset on all differ. Offset 37 gives 262, cut to 06,
      // and offset 0x100 starts again at 03.
      std::snprintf(buffer, sizeof buffer, " %02x", fixture_byte(i));
      text += buffer;
    }
    text += "\n";
  }
  return text;
}

// Row 0xf0 is written "f0:" and the next one "100:".
const char* lspci_offset(size_t row) { return row < 0x100 ? "%02zx:" : "%03zx:"; }
// Eight digits on every row, such as "00000010:". The parameter is there to fit the pointer type
// that rows() takes.
const char* kernel_offset(size_t) { return "%08zx:"; }

// These stand between the function's header and its rows. They hold colons, brackets and numbers,
// none of which the reader may take for a row or a new function.
const char* const kDecodedLines =
    "\tControl: I/O- Mem- BusMaster- SpecCycle- MemWINV- VGASnoop- ParErr- Stepping- SERR- FastB2B- DisINTx-\n"
    "\tStatus: Cap+ 66MHz- UDF- FastB2B- ParErr- DEVSEL=medium >TAbort- <TAbort- <MAbort- >SERR- <PERR- INTx-\n"
    "\tCapabilities: [80] HyperTransport: Host or Secondary Interface\n"
    "\t\tCommand: WarmRst+ DblEnd- DevNum=0 ChainSide- HostHide+ Slave- <EOCErr- DUL-\n"
    "\t\tLink Control: CFlE- CST- CFE- <LkFail- Init+ EOC- TXO- <CRCErr=0 IsocEn- LSEn- ExtCTL- 64b-\n";

// Puts the quote before each line. The text must end in a newline, as rows() leaves it, because
// each step moves to the byte after the newline found. Calls can be nested to quote twice.
std::string quoted(const std::string& text, const std::string& quote) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    out += quote + text.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}

// Stamps each line, the function's header included, one microsecond apart: "[    2.301234] ", then
// "[    2.301235] ". As with quoted(), the text must end in a newline.
std::string with_timestamps(const std::string& text) {
  std::string out;
  size_t start = 0;
  int tick = 301234;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "[    2.%06d] ", tick++);
    out += stamp + text.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}

// Both branches build a std::string because the two sides of the conditional need a common type.
std::string crlf(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? std::string("\r\n") : std::string(1, c);
  return out;
}

const std::string kLspci256 = "00:18.0 Host bridge: northbridge\n" + rows(256, lspci_offset);
// The explicit std::string is needed: a literal and a const char* cannot be joined with +.
const std::string kLspciVerbose =
    "00:18.0 Host bridge: northbridge\n" + std::string(kDecodedLines) + rows(256, lspci_offset);
const std::string kEarlyDump = "pci 0000:00:18.0: config space:\n" + rows(256, kernel_offset);

TEST(DumpReader, ReadsEveryFormEngineersPost) {
  // Here length is the number of bytes the reader must find and notes the number of remarks it
  // must make. The dumps that stop at 64 and 0x80 bytes expect one note, those of 256 and 4096
  // none.
  struct Case {
    const char* form;
    std::string text;
    size_t length;
    size_t notes;
  };
  const Case cases[] = {
      {"lspci -x, as a user who is not root", "00:18.0 Host bridge: northbridge\n" + rows(64, lspci_offset), 64, 1},
      {"lspci -xxx", kLspci256, 256, 0},
      {"lspci -xxxx, offsets of three digits from 0x100", "00:18.0 Host bridge\n" + rows(4096, lspci_offset), 4096, 0},
      {"lspci -vvv -xxx, decoded lines before the rows", kLspciVerbose, 256, 0},
      {"lspci -D, with the domain", "0000:00:18.0 Host bridge: northbridge\n" + rows(256, lspci_offset), 256, 0},
      {"a dump cut after 0x80", "00:18.0 Host bridge\n" + rows(0x80, lspci_offset), 0x80, 1},
      {"pci=earlydump", kEarlyDump, 256, 0},
      {"pci=earlydump with timestamps", with_timestamps(kEarlyDump), 256, 0},
      {"pci=earlydump with printk levels", quoted(kEarlyDump, "<6>"), 256, 0},
      {"pci=earlydump from the journal", quoted(kEarlyDump, "Jan 01 10:00:00 host kernel: "), 256, 0},
      {"lspci quoted in mail", "On Monday someone wrote:\n" + quoted(kLspciVerbose, "> "), 256, 0},
      {"lspci quoted twice", quoted(quoted(kLspciVerbose, "> "), "> "), 256, 0},
      {"lspci quoted twice, no space between", quoted(kLspci256, ">> "), 256, 0},
      {"timestamped early dump quoted", quoted(with_timestamps(kEarlyDump), "> "), 256, 0},
      {"lspci with CRLF line ends", crlf(kLspciVerbose), 256, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.form);
    const dump::ParsedDump parsed = dump::parse_dump(c.text, "mail.txt");
    // One function exactly: the mail's opening line and the journal's "10:00:00" must not be taken
    // for further ones. The index below relies on it.
    ASSERT_EQ(parsed.functions.size(), 1u);
    const dump::ConfigSpace& f = parsed.functions[0];
    EXPECT_EQ(dump::to_string(f.address), "00:18.0");
    EXPECT_EQ(f.length, c.length);
    size_t wrong = 0;
    // Each byte is checked against its offset, so a shifted, lost or swapped row shows up, not
    // just a wrong length.
    for (size_t i = 0; i < f.length; ++i) wrong += f.bytes[i] != fixture_byte(i);
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(parsed.notes.size(), c.notes) << ::testing::PrintToString(parsed.notes);
  }
}

// A function shown only in part is read as far as it goes, and the note says
// where it stops; a register past that is not shown.
TEST(DumpReader, AFunctionShownInPartIsSaidSoAndReadAsFarAsItGoes) {
  // The first function stops at 64 bytes and the second is complete, so the single note must be
  // about the first.
  const dump::ParsedDump parsed = dump::parse_dump(
      "00:18.0 Host bridge\n" + rows(64, lspci_offset) + "00:18.3 Host bridge\n" + rows(256, lspci_offset), "user.txt");
  ASSERT_EQ(parsed.notes.size(), 1u);
  EXPECT_EQ(parsed.notes[0],
            "00:18.0 (line 1): only 64 bytes are in the dump (as lspci shows a user who is not root); registers from "
            "0x40 on are not");
  const dump::DumpSource source(parsed);
  // Bytes 0x3C to 0x3F: offsets 60 to 63, each 7 x offset + 3.
  EXPECT_EQ(source.read32(0, 0x18, 0, 0x3C), 0xBCB5AEA7u);
  // The first register past the end has no value, which keeps "not in the dump" apart from a
  // register that reads 0.
  EXPECT_FALSE(source.read32(0, 0x18, 0, 0x40).has_value());
  EXPECT_EQ(source.extent(0, 0x18, 0), 64u);
  EXPECT_EQ(source.extent(0, 0x18, 3), 256u);
  // Function 1 is not in the text: its extent is 0 and its registers have no value, with no
  // exception thrown.
  EXPECT_EQ(source.extent(0, 0x18, 1), 0u);
  EXPECT_FALSE(source.read32(0, 0x18, 1, 0).has_value());
}

TEST(DumpReader, RefusesWhatItCannotReadWithTheLine) {
  struct Case {
    const char* what;
    std::string text;
    int line;
    const char* says;
  };
  const std::string header = "00:18.0 Host bridge\n";
  const std::string first_rows = rows(0x40, lspci_offset);  // lines 2 to 5
  const Case cases[] = {
      {"a row cut by the mailer", header + first_rows + "40: 01 02 03 04 05 06 07 08 09\n", 6,
       "row 0x40 of 00:18.0 holds 9 bytes; a row holds 16 (is it cut?)"},
      {"a byte that is no hex", header + first_rows + "40: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 1g\n", 6,
       "'1g' is not a byte in two hex digits"},
      {"a row of 17 bytes", header + first_rows + "40: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10 11\n", 6,
       "holds more than 16 bytes"},
      {"a row missing", header + rows(0x20, lspci_offset) + "30: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10\n", 4,
       "row 0x30 of 00:18.0 follows a gap: the row at 0x20 is missing"},
      {"a row given twice", header + first_rows + "30: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10\n", 6,
       "row 0x30 of 00:18.0 is given again"},
      {"a row off the 16-byte grid", header + "08: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10\n", 2,
       "a row starts at a multiple of 0x10"},
      {"a row before any function", "00: 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f 10\n" + header, 1,
       "before any device function"},
      {"a function named twice", header + first_rows + "\n" + header + first_rows, 7,
       "00:18.0 is named again (first at line 1)"},
      {"no function at all", "Hello, here is my machine.\n", 0, "no device function in it"},
      {"functions without bytes (lspci without -x)", header + "00:18.1 Host bridge\n", 0,
       "no configuration space in it"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      dump::parse_dump(c.text, "mail.txt");
      // Reached when nothing was thrown. It records the failure and lets the remaining cases run.
      ADD_FAILURE() << "read without complaint";
    } catch (const dump::DumpError& e) {
      EXPECT_EQ(e.line(), c.line);
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
      // The message starts "mail.txt:6: " when a line is known and "mail.txt: " when it is not.
      const std::string where = c.line > 0 ? "mail.txt:" + std::to_string(c.line) + ": " : "mail.txt: ";
      // rfind from position 0 gives 0 only if the message begins with this text; finding it
      // further on does not count.
      EXPECT_EQ(std::string(e.what()).rfind(where, 0), 0u) << e.what();
    }
  }
}

// Text that only looks like the start of a row ("add: ...", a decoded line)
// is passed over; functions keep the dump's order and their addresses.
TEST(DumpReader, PassesOverTextAndKeepsEveryFunction) {
  // "add" is made of hex digits and followed by a colon, like a row's offset, and it comes before
  // any function, where a real row would be refused. The driver line tests text after the rows.
  const std::string text = "add: the patch below\n" + kLspci256 + "\n\tKernel driver in use: k8temp\n" +
                           "0000:04:0b.0 PCI bridge\n" + rows(64, lspci_offset) + "ff:1f.7 Other\n" +
                           rows(256, lspci_offset);
  const dump::ParsedDump parsed = dump::parse_dump(text, "mail.txt");
  ASSERT_EQ(parsed.functions.size(), 3u);
  EXPECT_EQ(dump::to_string(parsed.functions[0].address), "00:18.0");
  // The domain in "0000:04:0b.0" is accepted but not printed in the address.
  EXPECT_EQ(dump::to_string(parsed.functions[1].address), "04:0b.0");
  EXPECT_EQ(dump::to_string(parsed.functions[2].address), "ff:1f.7");
  // The short function in the middle keeps its own length, and the one after it starts again at
  // row 0 without counting as a gap or a repeat.
  EXPECT_EQ(parsed.functions[1].length, 64u);
  EXPECT_EQ(parsed.functions[2].line, 26);  // after 1 + 17 + 1 + 1 + 1 + 4 lines of what comes before
}

}  // namespace
