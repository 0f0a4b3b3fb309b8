// `fabric-sim import` on the two real machines' dumps (tests/dump/data): the
// description it writes, as the tool reads it, holds the hardware the dump
// shows, and the module boots it clean; and the command's refusals.
#include "fabric-sim/realworld/import.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "dump/config_dump.h"
#include "dump/imported_machine.h"
#include "fabric-sim/run/run.h"
#include "tools/tool_cli.h"

namespace fabric_sim {
namespace {

const std::string kDumps = std::string(FABRIC_SOURCE_DIR) + "/tests/dump/data/";

std::string read(const std::string& path) { return read_dump_file(path); }

ImportedBoard import_real(const std::string& name) {
  return import_board(read(kDumps + name), name, machine_name_of(name));
}

void expect_clean(const RunResult& r) {
  for (const sim::CheckResult& c : r.checks) {
    std::string problems;
    for (const std::string& p : c.problems) problems += "\n  " + p;
    EXPECT_TRUE(c.ok()) << c.name << ":" << problems;
  }
  EXPECT_TRUE(r.complete());
}

// The four-socket family 0Fh machine (tests/dump/real_machines_test.cpp
// decodes its registers by hand): a ring of four single-core processors,
// P2 L0 and P3 L0 not connected (widths code 7 and Link Failure at F0 0x84),
// chains on P0 L0 (two devices) and P1 L0 (two devices), whose tunnels list
// an Interrupt Discovery block (type 10000b) before the slave/primary block.
// Bridges behind the devices take buses 02-03 and 01 (chain P0 L0), 05-06 and
// 07-08 (chain P1 L0).
TEST(Import, FourSocketDumpIsARingThatBootsClean) {
  const ImportedBoard b = import_real("four-socket-0fh.lspci");
  const MachineDescription& d = b.description;
  ASSERT_EQ(d.processors.size(), 4u);
  EXPECT_EQ(d.coherent.size(), 4u);
  ASSERT_EQ(d.chains.size(), 2u);
  for (int p : {2, 3}) EXPECT_TRUE(d.processors[static_cast<size_t>(p)].params.links[0].not_connected) << p;
  for (int p : {0, 1}) EXPECT_FALSE(d.processors[static_cast<size_t>(p)].params.links[0].not_connected) << p;
  EXPECT_EQ(d.chains[0].host.position, 0);
  EXPECT_EQ(d.chains[1].host.position, 1);
  const DeviceDesc& tunnel = d.chains[0].devices.at(0);
  EXPECT_EQ(tunnel.params.leading_ht_blocks, (std::vector<uint8_t>{0x10}));
  EXPECT_TRUE(tunnel.params.leading_block);
  EXPECT_EQ(tunnel.buses_behind, 2u);
  EXPECT_EQ(d.chains[0].enumerated_buses(), 4u);  // 00-03
  EXPECT_EQ(d.chains[1].enumerated_buses(), 5u);  // 04-08

  const RunResult r = run_machine(d);
  expect_clean(r);
  EXPECT_EQ(r.nodes_found(), 4u);
  EXPECT_EQ(r.devices_numbered(), 4u);
}

// The same board with the platform sizing the chains as the machine's
// firmware did: the kernel's view of the run gives the machine's own two bus
// ranges. The module numbers the processor on node 0's link 1 node 1 (its
// firmware chose the one on link 2), so the second chain, behind the
// processor at position 1 (reached over node 0's link 2), is on node 2.
TEST(Import, FourSocketBoardSizedByEnumerationGivesTheMachinesBusRanges) {
  ImportedBoard b = import_real("four-socket-0fh.lspci");
  const MachineDescription d = parse_description(b.toml + "\n[platform]\nbus_sizing = \"enumerated\"\n", "four.toml");
  const RunResult r = run_machine(d);
  expect_clean(r);
  EXPECT_EQ(r.kernel.lines,
            (std::vector<std::string>{"bus: [bus 00-03] on node 0 link 0", "bus: [bus 04-08] on node 2 link 0"}));
}

// The two-socket family 0Fh machine: one coherent link P0 L1 - P1 L1, every
// other link but P0 L0 not connected, the southbridge chain of two devices on
// P0 L0 with an MSI Mapping block (type 10101b) before each slave block.
TEST(Import, TwoSocketDumpBootsClean) {
  const ImportedBoard b = import_real("two-socket-0fh.lspci");
  const MachineDescription& d = b.description;
  ASSERT_EQ(d.processors.size(), 2u);
  ASSERT_EQ(d.coherent.size(), 1u);
  EXPECT_EQ(d.coherent[0].a.link, 1);
  EXPECT_EQ(d.coherent[0].b.link, 1);
  EXPECT_TRUE(d.processors[0].params.links[2].not_connected);
  EXPECT_TRUE(d.processors[1].params.links[0].not_connected);
  EXPECT_TRUE(d.processors[1].params.links[2].not_connected);
  ASSERT_EQ(d.chains.size(), 1u);
  for (const DeviceDesc& device : d.chains[0].devices) {
    EXPECT_EQ(device.params.leading_ht_blocks, (std::vector<uint8_t>{0x15}));
  }
  const RunResult r = run_machine(d);
  expect_clean(r);
  EXPECT_EQ(r.nodes_found(), 2u);
  EXPECT_EQ(r.devices_numbered(), 2u);
}

// The command: the description on standard output or in a file, the summary
// of what it assumed on standard error.
TEST(Import, CommandWritesTheDescriptionAndSaysWhatItAssumed) {
  const std::string dump = kDumps + "two-socket-0fh.lspci";
  std::string out, err;
  ASSERT_EQ(cli({"import", dump}, &out, &err), kExitClean) << err;
  EXPECT_EQ(out, import_board(read(dump), dump, "two-socket-0fh").toml);
  EXPECT_TRUE(contains(out, "[[processor]]")) << out;
  EXPECT_TRUE(contains(out, "# not in the dump: default")) << out;
  EXPECT_TRUE(contains(err, "fabric-sim import: " + dump + ": 2 family 0Fh processors")) << err;
  // The dump shows no CPUID word: model and stepping are the format's defaults.
  EXPECT_TRUE(contains(err, "  - model: not in the dump for P0, P1; default 2\n")) << err;

  const std::filesystem::path file = std::filesystem::temp_directory_path() / "fabric-sim-import-test.toml";
  ASSERT_EQ(cli({"import", dump, "-o", file.string()}, &out, &err), kExitClean) << err;
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(contains(err, "; written to " + file.string()));
  ASSERT_EQ(cli({"run", file.string(), "-q"}, &out, &err), kExitClean) << out << err;
  std::filesystem::remove(file);
}

// Input the command refuses, each with exit status 2 and a message naming
// the file (and the line, for a row).
TEST(Import, BadInputIsRefusedWithExitStatusTwo) {
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "fabric-sim-import-refusals";
  std::filesystem::create_directories(dir);
  const auto write = [&](const std::string& name, const std::string& text) {
    std::ofstream(dir / name) << text;
    return (dir / name).string();
  };
  // A family 11h northbridge: device ID 0x1300 in function 0.
  const std::string other_family =
      write("other.lspci", "00:18.0 device\n00: 22 10 00 13 00 00 10 00 00 00 00 06 00 00 80 00\n");
  const std::string no_northbridge =
      write("none.lspci", "00:01.0 device\n00: b5 fa 00 02 00 00 10 00 00 00 00 00 00 00 00 00\n");
  const std::string malformed = write("malformed.lspci",
                                      "00:18.0 device\n00: 22 10 00 11 00 00 10 00 00 00 00 06 00 00 80 00\n"
                                      "10: 00 00 00 00 00 00 zz 00 00 00 00 00 00 00 00 00\n");
  struct Case {
    std::vector<std::string> args;
    std::string says;
  };
  const Case cases[] = {
      {{"import", other_family}, other_family + ": bus 0 device 0x18 function 0 has device ID 0x1300"},
      {{"import", no_northbridge}, no_northbridge + ": no northbridge function in the dump"},
      {{"import", malformed}, malformed + ":3: "},
      {{"import", (dir / "missing.lspci").string()}, "missing.lspci: cannot be read"},
      {{"import", dir.string()}, ": is a directory, not a dump"},
      {{"import", kDumps + "two-socket-0fh.lspci", "-o", (dir / "no" / "such" / "dir.toml").string()},
       "cannot be written"},
      {{"import"}, "dump is required"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back());
    std::string out, err;
    EXPECT_EQ(cli(c.args, &out, &err), kExitBadInput);
    EXPECT_TRUE(contains(err, c.says)) << err;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace fabric_sim
