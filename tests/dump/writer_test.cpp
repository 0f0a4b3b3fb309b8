// The description the importer writes is TOML with the keys the machine
// description takes (docs/machine-format.md), and the keys of
// dump/FORMAT-ADDITIONS.md only where the dump shows such hardware and they
// are asked for.
#include <gtest/gtest.h>
#include <toml++/toml.h>

#include <map>
#include <set>
#include <string>

#include "dump/decode.h"
#include "dump/description_writer.h"
#include "dump_files.h"

namespace {

using Keys = std::set<std::string>;

// The keys docs/machine-format.md allows in each section the writer writes.
const std::map<std::string, Keys>& allowed_keys() {
  static const std::map<std::string, Keys> keys = {
      {"", {"machine", "processor", "coherent", "chain", "fault", "platform"}},
      {"machine", {"name", "summary", "boot"}},
      {"processor",
       {"name", "family", "model", "stepping", "cores", "disabled_cores", "capacity", "southbridge_link", "northbridge",
        "link"}},
      {"processor.northbridge", {"clock", "divide", "from_fuse", "fuse_clock", "fuse_addend", "addend_disabled"}},
      {"processor.link", {"link", "max_width_in", "max_width_out", "frequencies", "type_flags"}},
      {"coherent", {"from", "from_link", "to", "to_link"}},
      {"chain", {"processor", "link", "device"}},
      {"chain.device",
       {"name", "id", "vendor", "device", "unit_count", "master_host_link", "retry_mode", "gen3", "capability_list",
        "slave_block", "unit_id_sticks", "looping_list", "leading_block", "link0", "link1"}},
      {"chain.device.link0", {"max_width_in", "max_width_out", "frequencies"}},
      {"chain.device.link1", {"max_width_in", "max_width_out", "frequencies"}},
  };
  return keys;
}

// Every key of the table and the tables under it, with the section it stands in.
void collect(const toml::table& table, const std::string& section, std::map<std::string, Keys>& found) {
  for (auto&& [key, node] : table) {
    const std::string name(key.str());
    found[section].insert(name);
    const std::string inner = section.empty() ? name : section + "." + name;
    if (const toml::table* t = node.as_table()) collect(*t, inner, found);
    if (const toml::array* a = node.as_array()) {
      for (const toml::node& item : *a) {
        if (const toml::table* t = item.as_table()) collect(*t, inner, found);
      }
    }
  }
}

std::map<std::string, Keys> keys_written(const std::string& name, bool additions) {
  const dump::ImportedMachine m = dump::import_dump(dump_test::real_dump(name), name);
  dump::WriterOptions options;
  options.name = name;
  options.source = name;
  options.format_additions = additions;
  const toml::table root = toml::parse(dump::write_description(m, options).toml, name);
  std::map<std::string, Keys> found;
  collect(root, "", found);
  return found;
}

TEST(DescriptionWriter, WritesOnlyKeysTheDescriptionTakesWhenAskedTo) {
  for (const char* name : {"four-socket-0fh.lspci", "two-socket-0fh.lspci"}) {
    SCOPED_TRACE(name);
    for (const auto& [section, keys] : keys_written(name, false)) {
      SCOPED_TRACE(section.empty() ? "top level" : section);
      ASSERT_EQ(allowed_keys().count(section), 1u);
      for (const std::string& key : keys) EXPECT_EQ(allowed_keys().at(section).count(key), 1u) << key;
    }
  }
}

// The four-socket machine shows links not connected at reset (P2 L0, P3 L0),
// HyperTransport blocks before the slave/primary one (its three tunnels) and
// bridges behind every device; it shows no link without a block.
TEST(DescriptionWriter, WritesTheFormatAdditionsWhereTheDumpShowsSuchHardware) {
  const std::map<std::string, Keys> found = keys_written("four-socket-0fh.lspci", true);
  Keys added_link, added_device;
  for (const std::string& key : found.at("processor.link")) {
    if (allowed_keys().at("processor.link").count(key) == 0) added_link.insert(key);
  }
  for (const std::string& key : found.at("chain.device")) {
    if (allowed_keys().at("chain.device").count(key) == 0) added_device.insert(key);
  }
  EXPECT_EQ(added_link, Keys{"not_connected"});
  EXPECT_EQ(added_device, (Keys{"buses_behind", "leading_ht_blocks"}));
}

// Each value not in the dump says so at its line, and each such line is in
// the summary of what was assumed.
TEST(DescriptionWriter, EveryDefaultTakenSaysSoAndIsSummed) {
  const dump::ImportedMachine m = dump::import_dump(dump_test::real_dump("two-socket-0fh.lspci"), "two-socket");
  dump::WriterOptions options;
  options.name = "two-socket";
  const dump::WrittenDescription written = dump::write_description(m, options);
  size_t marked = 0;
  for (size_t at = written.toml.find("# not in the dump: default"); at != std::string::npos;
       at = written.toml.find("# not in the dump: default", at + 1)) {
    ++marked;
  }
  // Model and stepping of both processors, nothing else.
  EXPECT_EQ(marked, 4u);
  EXPECT_EQ(written.assumed.front(), "model: not in the dump for P0, P1; default 2");
  EXPECT_EQ(written.assumed[1], "stepping: not in the dump for P0, P1; default 0");
}

}  // namespace
