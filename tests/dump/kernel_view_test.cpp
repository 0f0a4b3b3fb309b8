// The kernel's view on a dump whose registers break one of its rules: the
// clean dump of a run of the family 0Fh square (model_boards.h), with one
// register edited in the dump.
//
// | register of the clean run           | value      | the kernel reads                              |
// | 00:18.0 F0 0x60                     | 0x00070030 | bits 7:4 = 3: four nodes; bits 10:8 = 0       |
// | 00:18.0 F0 0x64                     | 0x00000200 | bits 9:8 = 2: the southbridge on link 2       |
// | 00:18.1 F1 0xE0, 0xE4, 0xE8         | 0x1F000203 | node 0 link 2, buses 00-1f                    |
// |                                     | 0x3F200213 | node 1 link 2, buses 20-3f                    |
// |                                     | 0x5F400233 | node 3 link 2, buses 40-5f                    |
#include "dump/kernel_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "dump/board_source.h"
#include "dump/lspci_writer.h"
#include "model_boards.h"

namespace {

// Hands back a reference into the dump itself, so a write through it changes that dump. The first
// function at the address wins. The reference points into the functions vector, so it must not be
// kept across an erase.
dump::ConfigSpace& function(dump::ParsedDump& dump, uint8_t bus, uint8_t device, uint8_t fn) {
  for (dump::ConfigSpace& f : dump.functions) {
    if (f.address.bus == bus && f.address.device == device && f.address.function == fn) return f;
  }
  // A mistyped address throws and fails the test, where a silent miss would leave the dump
  // unedited.
  throw std::runtime_error("no such function in the dump");
}

// Puts the register together with its lowest byte first. Each byte is widened to unsigned before
// the shift, since a top byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t word(const dump::ConfigSpace& f, uint16_t reg) {
  return uint32_t{f.bytes[reg]} | uint32_t{f.bytes[reg + 1]} << 8 | uint32_t{f.bytes[reg + 2]} << 16 |
         uint32_t{f.bytes[reg + 3]} << 24;
}

// The inverse of word(): 0x3F200217 is stored as 17 02 20 3F from reg upwards.
void set_word(dump::ConfigSpace& f, uint16_t reg, uint32_t value) {
  for (int i = 0; i < 4; ++i) f.bytes[reg + i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(KernelView, EveryBrokenRuleIsListed) {
  dump_test::ModelBoard b = dump_test::square_0fh();
  dump_test::build_and_run(b);
  const dump::ParsedDump clean = dump::parse_dump(dump::write_lspci(dump::BoardSource(*b.board)), "square");
  dump::ParsedDump as_run = clean;
  // The edits below are whole words made from these values, so a run that programs other ones
  // stops here and not in confusing mismatches later.
  ASSERT_EQ(word(function(as_run, 0, 0x18, 0), 0x60), 0x00070030u);
  ASSERT_EQ(word(function(as_run, 0, 0x18, 1), 0xE4), 0x3F200213u);

  struct Case {
    const char* what;
    std::function<void(dump::ParsedDump&)> edit;
    std::vector<std::string> failures;
    size_t lines;
  };
  // Three edits change just a few bits of the clean word. 0x000700B0 adds bit 7 to 0x00070030, so
  // bits 7:4 read 11 while bits 6:4 still read 3. 0x3F200217 adds bit 2 to 0x3F200213, which costs
  // node 1 its line and leaves two. 0x00000100 turns bits 9:8 from 2 to 1.
  const Case cases[] = {
      {"the clean run", [](dump::ParsedDump&) {}, {}, 3},
      {"bit 7 above the node count field",
       [](dump::ParsedDump& d) { set_word(function(d, 0, 0x18, 0), 0x60, 0x000700B0); },
       {"00:18.0 register 0x60 bits 7:4 read 11: the kernel counts 12 nodes, the node count field 6:4 says 4",
        "the kernel counts 12 nodes, but bus 0 holds 4 northbridges"},
       3},
      {"a northbridge holding another node ID",
       [](dump::ParsedDump& d) { set_word(function(d, 0, 0x1A, 0), 0x60, 0x00070035); },
       {"the northbridge at 00:1a.0 holds node ID 5, but the kernel takes it for node 2"},
       3},
      {"node 1's northbridge missing",
       [](dump::ParsedDump& d) {
         // Drops every function of device 0x19, not function 0 alone. Device 0x18 keeps its count
         // of four, and the northbridges after the gap each move down one kernel node number.
         d.functions.erase(
             std::remove_if(d.functions.begin(), d.functions.end(),
                            [](const dump::ConfigSpace& f) { return f.address.bus == 0 && f.address.device == 0x19; }),
             d.functions.end());
       },
       {"the northbridge at 00:1a.0 is the kernel's node 1, but node 1's northbridge answers at device 0x19",
        "the northbridge at 00:1a.0 holds node ID 2, but the kernel takes it for node 1",
        "the northbridge at 00:1b.0 is the kernel's node 2, but node 2's northbridge answers at device 0x1a",
        "the northbridge at 00:1b.0 holds node ID 3, but the kernel takes it for node 2",
        "the kernel counts 4 nodes, but bus 0 holds 3 northbridges"},
       3},
      {"a map entry with device compare on",
       [](dump::ParsedDump& d) { set_word(function(d, 0, 0x18, 1), 0xE4, 0x3F200217); },
       {"the chain of node 1 link 2 (buses 20-20) lies in no configuration map the kernel takes that names that node "
        "and link"},
       2},
      {"the southbridge named on another link",
       [](dump::ParsedDump& d) { set_word(function(d, 0, 0x18, 0), 0x64, 0x00000100); },
       {"the southbridge's chain is node 0 link 2 (it holds bus 00), but node 0 names node 0 link 1 as the "
        "southbridge's (function 0 register 0x60 bits 10:8, 0x64 bits 9:8)"},
       3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case edits a fresh copy, so no fault carries over into the next one.
    dump::ParsedDump edited = clean;
    c.edit(edited);
    const dump::KernelView view = dump::kernel_view(dump::DumpSource(edited));
    // Compares whole lists, so an extra, missing or reordered message fails too; of the printed
    // lines only the number is checked.
    EXPECT_EQ(view.failures, c.failures);
    EXPECT_EQ(view.lines.size(), c.lines);
  }
}

}  // namespace
