// The IO chains: the devices behind a processor link, in chain order.
#include "fabric-sim/description/sections.h"
#include "fabric-sim/description/value_forms.h"

namespace fabric_sim {
namespace reader {

namespace {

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
}

// Vendor 0xFAB5, device 0x0001: the identification word of a described device that gives none.
constexpr uint32_t kDefaultDeviceId = 0x0001FAB5;

// The identification word: 'id', or 'vendor' and 'device', never both forms.
void read_device_id(const Table& t, sim::IoDeviceSpec& s) {
  s.id = kDefaultDeviceId;
  if (t.has("id") && (t.has("vendor") || t.has("device"))) t.fail("id", "give either 'id' or 'vendor' and 'device'");
  t.attempt([&] {
    if (auto id = t.integer("id", 0, 0xFFFFFFFFll)) s.id = static_cast<uint32_t>(*id);
  });
  if (t.has("vendor") || t.has("device")) {
    uint32_t vendor = s.id & 0xFFFF, device = s.id >> 16;
    t.attempt([&] { vendor = static_cast<uint32_t>(t.integer("vendor", 0, 0xFFFF, vendor)); });
    t.attempt([&] { device = static_cast<uint32_t>(t.integer("device", 0, 0xFFFF, device)); });
    s.id = device << 16 | vendor;
  }
  if ((s.id & 0xFFFF) == 0xFFFF) t.fail(t.has("id") ? "id" : "vendor", "vendor ID 0xFFFF reads as no device at all");
}

DeviceDesc read_device(const Table& t) {
  DeviceDesc d;
  d.line = t.line();
  sim::IoDeviceSpec& s = d.params;
  t.attempt([&] { d.name = t.string("name").value_or(""); });
  t.attempt([&] { read_device_id(t, s); });
  t.attempt([&] { s.unit_count = static_cast<uint8_t>(t.integer("unit_count", 1, 31, s.unit_count)); });
  t.attempt(
      [&] { s.master_host_link = static_cast<uint8_t>(t.integer("master_host_link", 0, 1, s.master_host_link)); });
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
  const std::vector<std::string> link_keys = {"max_width_in", "max_width_out", "frequencies"};
  t.attempt([&] {
    if (auto link = t.table("link0", link_keys)) read_device_link(*link, s.links[0]);
  });
  t.attempt([&] {
    if (auto link = t.table("link1", link_keys)) read_device_link(*link, s.links[1]);
  });
  return d;
}

}  // namespace

ChainDesc read_chain(const Table& t, const std::vector<ProcessorDesc>& processors, LinkUse& use) {
  ChainDesc c;
  c.line = t.line();
  t.attempt([&] {
    c.host = link_end(t, processors, "processor", "link");
    use.claim(t, "link", c.host, "given a chain");
  });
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
                                         "link0",
                                         "link1"};
  for (const Table& device : t.tables("device", keys)) c.devices.push_back(read_device(device));
  t.attempt([&] {
    if (c.devices.size() > 31) t.fail("device", "a chain has at most 31 devices (one unit ID each, 1 to 31)");
  });
  return c;
}

}  // namespace reader
}  // namespace fabric_sim
