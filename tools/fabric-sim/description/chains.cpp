// The IO chains: the devices behind a processor link, in chain order.
#include "fabric-sim/description/names.h"
#include "fabric-sim/description/sections.h"
#include "fabric-sim/description/value_forms.h"
#include "sim/io_device_regs.h"

namespace fabric_sim {
namespace reader {

namespace {

// Each key is read in its own attempt, so a bad one leaves its field as the spec had it and the
// keys after it are still checked. An absent key also leaves its field alone.
void read_device_link(const Table& t, sim::IoLinkSpec& link) {
  t.attempt([&] {
    if (auto code = width_code(t, "max_width_in")) link.max_width_in_code = *code;
  });
  t.attempt([&] {
    if (auto code = width_code(t, "max_width_out")) link.max_width_out_code = *code;
  });
  t.attempt([&] {
    if (auto mask = frequency_set(t, "frequencies")) link.freq_cap = *mask;
  });
  // What an earlier boot left: the link runs at these from reset.
  t.attempt([&] {
    if (auto code = frequency(t, "frequency")) link.start_frequency = *code;
  });
  t.attempt([&] {
    if (auto code = width_code(t, "width_in")) link.start_width_in = *code;
  });
  t.attempt([&] {
    if (auto code = width_code(t, "width_out")) link.start_width_out = *code;
  });
}

// Vendor 0xFAB5, device 0x0001: the identification word of a described device that gives none.
constexpr uint32_t kDefaultDeviceId = 0x0001FAB5;

// The names an error message offers. Retry Mode and Gen3 are left out because leading_ht_block
// refuses them: a device gets those blocks through its own switches.
std::string block_names() {
  std::vector<std::string> names;
  for (const sim::pci_header::HtBlockType& b : sim::pci_header::kHtBlockTypes) {
    if (b.type != sim::pci_header::kTypeRetryMode && b.type != sim::pci_header::kTypeGen3) {
      names.push_back("\"" + std::string(b.name) + "\"");
    }
  }
  return joined(names);
}

// One block type's name, item `i` of leading_ht_blocks.
uint8_t leading_ht_block(const Table& t, size_t i, const toml::node& item) {
  // Null when the item is not a string; the failure has to come before name->get() below.
  const auto* name = item.as_string();
  if (!name) t.fail_item("leading_ht_blocks", i, item, "expected a block type's name, found " + type_name(item));
  const sim::pci_header::HtBlockType* found = nullptr;
  for (const sim::pci_header::HtBlockType& b : sim::pci_header::kHtBlockTypes) {
    if (name->get() == b.name) found = &b;
  }
  if (!found) {
    t.fail_item("leading_ht_blocks", i, item,
                "\"" + name->get() + "\" is no HyperTransport block type; allowed " + block_names());
  }
  // Both of these are in the table, so the lookup finds them. They are refused here with a pointer
  // to the switch that adds the block, instead of being reported as unknown.
  if (found->type == sim::pci_header::kTypeRetryMode) {
    t.fail_item("leading_ht_blocks", i, item, "a Retry Mode block is given by 'retry_mode = true'");
  }
  if (found->type == sim::pci_header::kTypeGen3) {
    t.fail_item("leading_ht_blocks", i, item, "a Gen3 block is given by 'gen3 = true'");
  }
  return static_cast<uint8_t>(found->type);
}

// The HyperTransport blocks before the slave/primary one, each by its type's
// name and each checked on its own; then whether the list still fits.
void read_leading_ht_blocks(const Table& t, sim::IoDeviceSpec& s) {
  // Stays null both when the key is absent and when reading it recorded an error. Either way there
  // are no items to go through.
  const toml::array* blocks = nullptr;
  t.attempt([&] { blocks = t.array("leading_ht_blocks"); });
  if (!blocks) return;
  for (size_t i = 0; i < blocks->size(); ++i) {
    // A refused item is not pushed, so the size check below counts just the blocks that were
    // accepted.
    t.attempt([&] { s.leading_ht_blocks.push_back(leading_ht_block(t, i, *blocks->get(i))); });
  }
  t.attempt([&] {
    // The space is worked out from the whole spec, not from this list alone, so read_device calls
    // this function after it has read the switches.
    const uint16_t used = sim::capability_space_used(s);
    // A list that ends exactly at the limit still fits.
    if (used > sim::io_regs::kCapabilitySpaceEnd) {
      t.fail("leading_ht_blocks", "with " + std::to_string(s.leading_ht_blocks.size()) +
                                      " blocks before it the device's capability list ends at " + hex(used, 3) +
                                      ", past the 256 bytes an 8-bit capability pointer reaches");
    }
  });
}

// The identification word: 'id', or 'vendor' and 'device', never both forms.
void read_device_id(const Table& t, sim::IoDeviceSpec& s) {
  // Set before anything can fail, so a device whose keys are refused still carries a usable word.
  // It also supplies the missing half when just one of 'vendor' and 'device' is given.
  s.id = kDefaultDeviceId;
  // Leaves the function at once, with the default word in place, since neither form can be
  // preferred.
  if (t.has("id") && (t.has("vendor") || t.has("device"))) t.fail("id", "give either 'id' or 'vendor' and 'device'");
  t.attempt([&] {
    if (auto id = t.integer("id", 0, 0xFFFFFFFFll)) s.id = static_cast<uint32_t>(*id);
  });
  if (t.has("vendor") || t.has("device")) {
    // The vendor is the low half and the device the high half. With 'vendor = 0x1234' alone, the
    // device stays 0x0001 from the default and the word becomes 0x00011234.
    uint32_t vendor = s.id & 0xFFFF, device = s.id >> 16;
    t.attempt([&] { vendor = static_cast<uint32_t>(t.integer("vendor", 0, 0xFFFF, vendor)); });
    t.attempt([&] { device = static_cast<uint32_t>(t.integer("device", 0, 0xFFFF, device)); });
    s.id = device << 16 | vendor;
  }
  // The error names the key that supplied the vendor. The default's vendor is 0xFAB5, so the check
  // can't fire for a device that gives no identification.
  if ((s.id & 0xFFFF) == 0xFFFF) t.fail(t.has("id") ? "id" : "vendor", "vendor ID 0xFFFF reads as no device at all");
}

// Always returns a device, even when some keys are in error, so the rest of the chain keeps its
// positions. The order matters in one place: the switches come before the leading blocks, whose
// size check looks at the finished spec.
DeviceDesc read_device(const Table& t) {
  DeviceDesc d;
  d.line = t.line();
  sim::IoDeviceSpec& s = d.params;
  t.attempt([&] { d.name = t.string("name").value_or(""); });
  t.attempt([&] { read_device_id(t, s); });
  t.attempt([&] { s.unit_count = static_cast<uint8_t>(t.integer("unit_count", 1, 31, s.unit_count)); });
  t.attempt(
      [&] { s.master_host_link = static_cast<uint8_t>(t.integer("master_host_link", 0, 1, s.master_host_link)); });
  // Pairs each key with the field it sets. The field's present value serves as the default in the
  // loop, so an absent key changes nothing, whichever way the spec starts out.
  const struct {
    const char* key;
    bool* value;
  } switches[] = {
      {"retry_mode", &s.retry_mode},           {"gen3", &s.gen3},
      {"capability_list", &s.capability_list}, {"slave_block", &s.slave_block},
      {"unit_id_sticks", &s.unit_id_sticks},   {"looping_list", &s.looping_list},
      {"leading_block", &s.leading_block},
  };
  for (const auto& sw : switches) {
    t.attempt([&] { *sw.value = t.boolean(sw.key, *sw.value); });
  }
  // Not wrapped in an attempt, because it guards its own steps one by one.
  read_leading_ht_blocks(t, s);
  t.attempt([&] { d.buses_behind = static_cast<unsigned>(t.integer("buses_behind", 0, 255, 0)); });
  const std::vector<std::string> link_keys = {"max_width_in", "max_width_out", "frequencies",
                                              "frequency",    "width_in",      "width_out"};
  t.attempt([&] {
    if (auto link = t.table("link0", link_keys)) read_device_link(*link, s.links[0]);
  });
  t.attempt([&] {
    if (auto link = t.table("link1", link_keys)) read_device_link(*link, s.links[1]);
  });
  return d;
}

}  // namespace

// Works on the link-use record that the coherent links have already filled in, so a chain can't
// take a link that one of them holds, nor one given to an earlier chain.
ChainDesc read_chain(const Table& t, const std::vector<ProcessorDesc>& processors, LinkUse& use) {
  ChainDesc c;
  c.line = t.line();
  t.attempt([&] {
    // The three steps build on one another: the end must be resolved before it can be checked, and
    // it is claimed last, so a link refused by the check is not marked as used.
    c.host = link_end(t, processors, "processor", "link");
    require_connectable(t, "link", c.host, processors, "a chain stands behind a connected link");
    use.claim(t, "link", c.host, "given a chain");
  });
  // The keys a device entry may hold. A key added to read_device has to be listed here too.
  const std::vector<std::string> keys = {"name",
                                         "id",
                                         "vendor",
                                         "device",
                                         "unit_count",
                                         "master_host_link",
                                         "retry_mode",
                                         "gen3",
                                         "capability_list",
                                         "slave_block",
                                         "unit_id_sticks",
                                         "looping_list",
                                         "leading_block",
                                         "leading_ht_blocks",
                                         "buses_behind",
                                         "link0",
                                         "link1"};
  for (const Table& device : t.tables("device", keys)) c.devices.push_back(read_device(device));
  // Counted after the devices are read, so errors inside them are reported along with an overlong
  // chain.
  t.attempt([&] {
    if (c.devices.size() > 31) t.fail("device", "a chain has at most 31 devices (one unit ID each, 1 to 31)");
  });
  return c;
}

}  // namespace reader
}  // namespace fabric_sim
