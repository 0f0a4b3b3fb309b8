// The decoder on what real dumps can hold besides the two machines: dumps it
// must refuse, a northbridge shown only in part, other forms of the same
// dump, and the pairing of coherent links from routing tables alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "dump/coherent_pairing.h"
#include "dump/decode.h"
#include "dump/description_writer.h"
#include "dump_files.h"

namespace {

// One function's 256 bytes in lspci -xxx rows, zero but for the words given.
std::string function_text(const char* address, std::initializer_list<std::pair<uint16_t, uint32_t>> words) {
  uint8_t bytes[256] = {};
  for (const auto& [reg, word] : words) {
    for (int i = 0; i < 4; ++i) bytes[reg + i] = static_cast<uint8_t>(word >> (8 * i));
  }
  std::string text = std::string(address) + " device\n";
  char buffer[8];
  for (int row = 0; row < 256; row += 16) {
    std::snprintf(buffer, sizeof buffer, "%02x:", row);
    text += buffer;
    for (int i = row; i < row + 16; ++i) {
      std::snprintf(buffer, sizeof buffer, " %02x", bytes[i]);
      text += buffer;
    }
    text += "\n";
  }
  return text;
}

TEST(Decoder, RefusesADumpWithoutANorthbridgeOfTheseFamilies) {
  struct Case {
    const char* what;
    std::string text;
    const char* says;
  };
  const Case cases[] = {
      {"only an IO device", function_text("00:01.0", {{0x00, 0x74601022}}), "no northbridge function in the dump"},
      {"a northbridge of another family at 0x18", function_text("00:18.0", {{0x00, 0x14001022}}),
       "device ID 0x1400: the northbridge of a processor family other than 0Fh"},
      {"family 10h device IDs, another family in F3 0xFC",
       function_text("00:18.0", {{0x00, 0x12001022}}) +
           function_text("00:18.3", {{0x00, 0x12031022}, {0xFC, 0x00600F12}}),
       "its function 3 register 0xFC reads family"},
      {"both families", function_text("00:18.0", {{0x00, 0x11001022}}) + function_text("00:19.0", {{0x00, 0x12001022}}),
       "mixes family 0Fh and family 10h northbridges"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      dump::import_dump(c.text, "mail.txt");
      ADD_FAILURE() << "imported";
    } catch (const dump::ImportError& e) {
      EXPECT_NE(std::string(e.what()).find(c.says), std::string::npos) << e.what();
    }
  }
}

// 00:18.3 0xFC = 0x00110F42: extended family 1, base family 0xF (family 10h),
// extended model 1, base model 4 (model 0x14), stepping 2.
TEST(Decoder, Family10hModelAndSteppingComeFromTheCpuidWord) {
  const dump::ImportedMachine m =
      dump::import_dump(function_text("00:18.0", {{0x00, 0x12001022}}) +
                            function_text("00:18.3", {{0x00, 0x12031022}, {0xFC, 0x00110F42}}),
                        "mail.txt");
  ASSERT_EQ(m.processors.size(), 1u);
  EXPECT_EQ(m.processors[0].family, sim::Family::k10h);
  EXPECT_EQ(m.processors[0].model, 0x14);
  EXPECT_EQ(m.processors[0].stepping, 2);
}

// Every function cut to its first 64 bytes, as lspci shows a user who is not
// root: the processors are found, and everything past 0x40 takes defaults.
TEST(Decoder, ANonRootDumpGivesTheProcessorsAndSaysWhatIsMissing) {
  std::string cut;
  std::istringstream in(dump_test::real_dump("two-socket-0fh.lspci"));
  std::string line;
  while (std::getline(in, line)) {
    const bool is_row = line.size() > 3 && line[2] == ':' && line[3] == ' ';
    if (!is_row || line[0] <= '3') cut += line + "\n";  // rows 0x00 to 0x30 only
  }
  const dump::ImportedMachine m = dump::import_dump(cut, "user.txt");
  ASSERT_EQ(m.processors.size(), 2u);
  EXPECT_FALSE(m.processors[0].cores.has_value());
  EXPECT_TRUE(m.coherent.empty());
  EXPECT_TRUE(m.chains.empty());
  EXPECT_TRUE(std::any_of(m.notes.begin(), m.notes.end(), [](const std::string& n) {
    return n.rfind("00:18.0 (line ", 0) == 0 && n.find("only 64 bytes") != std::string::npos;
  }));
  dump::WriterOptions options;
  options.name = "user";
  const dump::WrittenDescription written = dump::write_description(m, options);
  EXPECT_NE(written.toml.find("cores = 2                    # not in the dump: default"), std::string::npos);
  EXPECT_NE(written.toml.find("  max_width_in = 16          # not in the dump: default"), std::string::npos);
  EXPECT_TRUE(std::find(written.assumed.begin(), written.assumed.end(),
                        "cores: not in the dump for P0, P1; default 2") != written.assumed.end());
}

// The four-socket dump as a kernel boot log with timestamps, quoted twice in
// mail, is the same machine as the lspci text.
TEST(Decoder, TheSameMachineInAnotherFormReadsTheSame) {
  const std::string lspci = dump_test::real_dump("four-socket-0fh.lspci");
  std::string boot_log = "On Tuesday someone wrote:\n";
  std::istringstream in(lspci);
  std::string line;
  int tick = 100000;
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "> > [    1.%06d] ", tick++);
    if (line.size() > 7 && line[2] == ':' && line[5] == '.') {
      boot_log += stamp + ("pci 0000:" + line.substr(0, 7) + ": config space:") + "\n";
    } else {
      boot_log += stamp + ("000000" + line) + "\n";
    }
  }
  dump::WriterOptions options;
  options.name = "four-socket";
  EXPECT_EQ(dump::write_description(dump::import_dump(boot_log, "boot.log"), options).toml,
            dump::write_description(dump::import_dump(lspci, "lspci.txt"), options).toml);
}

dump::RouteMasks route(uint32_t request, uint32_t response, uint32_t broadcast = 0) {
  return {request, response, broadcast};
}

// Link masks: bit 0 the node itself, bit 1 + L link L. A ring of four as the
// four-socket machine's firmware routed it: nodes 0-1-2-3-0, node n's link 2
// to node n + 1's link 1; the two-hop routes send requests one way round and
// responses the other (node 0 to node 2: requests on link 2, responses on
// link 1). Under the other pairing that fits the requests (node 0's link 2
// to node 2's link 2), node 2's responses to node 0 would take three hops.
TEST(CoherentPairing, ARingIsPairedByTheFewestHops) {
  constexpr uint32_t self = 1, l1 = 4, l2 = 8;
  std::vector<dump::NodeRoutes> nodes(4);
  for (uint8_t n = 0; n < 4; ++n) {
    nodes[n].node = n;
    nodes[n].coherent_links = {1, 2};
    const uint8_t next = (n + 1) % 4, far = (n + 2) % 4, previous = (n + 3) % 4;
    nodes[n].entries[n] = route(self, self, self | l1 | l2);
    nodes[n].entries[next] = route(l2, l2, self | l1);  // a broadcast from the next node goes on round
    nodes[n].entries[previous] = route(l1, l1, self);
    nodes[n].entries[far] = route(l2, l1, self);
  }
  const dump::Pairing pairing = dump::pair_coherent_links(nodes);
  const std::vector<dump::ImportedCoherentLink> expected = {{0, 1, 3, 2}, {0, 2, 1, 1}, {1, 2, 2, 1}, {2, 2, 3, 1}};
  EXPECT_EQ(pairing.links, expected);
  EXPECT_TRUE(pairing.notes.empty()) << ::testing::PrintToString(pairing.notes);
}

// A coherent link whose far end the dump does not hold (the third node is
// missing from it) is left out and said so.
TEST(CoherentPairing, ALinkWithoutAFarEndInTheDumpIsLeftOutAndSaidSo) {
  std::vector<dump::NodeRoutes> nodes(2);
  nodes[0].node = 0;
  nodes[0].coherent_links = {0, 1};
  nodes[0].entries[0] = route(1, 1, 1 | 2);
  nodes[0].entries[1] = route(2, 2, 1);
  nodes[1].node = 1;
  nodes[1].coherent_links = {0};
  nodes[1].entries[0] = route(2, 2, 1);
  nodes[1].entries[1] = route(1, 1, 1 | 2);
  const dump::Pairing pairing = dump::pair_coherent_links(nodes);
  EXPECT_EQ(pairing.links, (std::vector<dump::ImportedCoherentLink>{{0, 0, 1, 0}}));
  ASSERT_EQ(pairing.notes.size(), 1u);
  EXPECT_EQ(pairing.notes[0],
            "P0 (node 0) link 1 is coherent, but no other coherent link of the dump fits as its far end: left out");
}

}  // namespace

namespace {

// A family 10h function 0 whose capability list holds blocks for links 0 to
// 2 only (0x34 = 0x80; 0x80 -> 0xA0 -> 0xC0 -> end, each a host/secondary
// block 0x2001xx08): link 3, whose offset 0xE0 no block claims, has none.
TEST(Decoder, ALinkWhoseBlockTheListDoesNotHoldHasNone) {
  const std::string text = function_text("00:18.0", {{0x00, 0x12001022},
                                                     {0x04, 0x00100000},
                                                     {0x34, 0x00000080},
                                                     {0x80, 0x2001A008},
                                                     {0xA0, 0x2001C008},
                                                     {0xC0, 0x20010008},
                                                     {0xE0, 0x12345678}}) +
                           function_text("00:18.3", {{0x00, 0x12031022}, {0xFC, 0x00100F22}});
  const dump::ImportedMachine m = dump::import_dump(text, "mail.txt");
  ASSERT_EQ(m.processors.size(), 1u);
  const std::vector<dump::ImportedProcessorLink>& links = m.processors[0].links;
  for (uint8_t l = 0; l < 3; ++l) EXPECT_FALSE(links[l].no_capability_block) << "link " << int(l);
  EXPECT_TRUE(links[3].no_capability_block);
  // Links 4 to 7 have their blocks in function 4, which the dump does not hold.
  for (uint8_t l = 4; l < 8; ++l) {
    EXPECT_FALSE(links[l].no_capability_block) << "link " << int(l);
    EXPECT_FALSE(links[l].shown) << "link " << int(l);
  }
  dump::WriterOptions options;
  options.name = "one";
  const std::string toml = dump::write_description(m, options).toml;
  EXPECT_NE(toml.find("  link = 3\n  capability_block = false"), std::string::npos) << toml;
  options.format_additions = false;
  const std::string older = dump::write_description(m, options).toml;
  EXPECT_EQ(older.find("\n  capability_block"), std::string::npos);
  EXPECT_NE(older.find("  # capability_block = false"), std::string::npos);
}

}  // namespace
