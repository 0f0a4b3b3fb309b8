// Bus numbers, configuration maps and the IO chains compared: each map
// entry by the chain it names, each device by its place in its chain.
#include <algorithm>

#include "dump/capability_list.h"
#include "fabric-sim/compare/comparison.h"
#include "fabric-sim/description/names.h"

namespace fabric_sim {
namespace comparing {

// The buses the machine's firmware gave the chain on (node, link): from
// node 0's configuration map entry that names it, else from the link.
std::optional<std::pair<uint8_t, uint8_t>> Comparison::machine_buses(uint8_t node, uint8_t link) const {
  // The first enabled entry that names the chain wins. Entries the dump does not show, or whose
  // enables are all clear, are passed over.
  for (uint8_t i = 0; i < nb::kConfigMapEntries; ++i) {
    const auto entry = machine_nb(0, {1, nb::config_map(i)});
    if (!entry || nb::kConfigMapEnables.get(*entry) == 0) continue;
    if (nb::kConfigMapNode.get(*entry) != node || nb::kConfigMapLink.get(*entry) != link) continue;
    return std::make_pair(static_cast<uint8_t>(nb::kConfigMapBusBase.get(*entry)),
                          static_cast<uint8_t>(nb::kConfigMapBusLimit.get(*entry)));
  }
  // The fallback reads the bus-number register of the link on `node` itself, not on node 0. When
  // that is not shown either, the chain's buses stay unknown.
  const auto buses = machine_nb(node, nb::link_reg(link, nb::kLinkBusNumbers));
  if (!buses) return std::nullopt;
  return std::make_pair(static_cast<uint8_t>(nb::kSecondaryBus.get(*buses)),
                        static_cast<uint8_t>(nb::kSubordinateBus.get(*buses)));
}

// Called once a first or last bus is known to differ. With both the buses and a matching node at
// hand the verdict is policy: the override pairs the module's node number with the buses the
// machine's firmware chose.
Verdict Comparison::bus_verdict(uint8_t node, uint8_t link) {
  const std::optional<uint8_t> module = module_node(node);
  const auto buses = machine_buses(node, link);
  if (!module || !buses) return unexplained("the machine's bus numbers for this chain are not in the dump");
  return policy("the machine's firmware numbers the chain's buses itself",
                book_.bus_override(*module, link, buses->first, buses->second));
}

// `shown` is cleared when an entry cannot be read and is not set to true here. The caller has to
// start it at true and can then pass the same flag through several calls.
std::vector<Comparison::MapEntry> Comparison::map_entries(const dump::ConfigSource& source, uint8_t node,
                                                          bool* shown) const {
  std::vector<MapEntry> entries;
  for (uint8_t i = 0; i < nb::kConfigMapEntries; ++i) {
    // The map read is the copy held by `node`, whose northbridge is the device `node` places after
    // node 0's on bus 0.
    const auto word = source.read32(0, static_cast<uint8_t>(kFirstNorthbridge + node), 1, nb::config_map(i));
    if (!word) {
      *shown = false;
      continue;
    }
    if (nb::kConfigMapEnables.get(*word) != 0) entries.push_back({i, *word});
  }
  return entries;
}

// Node 0's map entries, matched by the chain they name; then whether every
// node of the machine holds node 0's map, as the fabric needs.
void Comparison::compare_maps() {
  bool shown = true;
  const std::vector<MapEntry> machine = map_entries(machine_source_, 0, &shown);
  const std::vector<MapEntry> module = map_entries(module_source_, 0, &shown);
  // One flag covers both maps, so the count rises by one however many entries are missing, on
  // either side.
  if (!shown) ++result_.not_in_dump;
  // Marks the module's entries that some machine entry has claimed; the loop at the end reports
  // the rest.
  std::vector<bool> module_matched(module.size(), false);
  for (const MapEntry& e : machine) {
    // The two sides may number the same processor differently, so the node is translated before
    // entries are compared. If the machine's node 1 is the module's node 2, its entry for node 1
    // link 0 is looked up as node 2 link 0. Without a matching node `found` stays at
    // module.size(), and the entry is reported as having no counterpart.
    const std::optional<uint8_t> node = module_node(e.node());
    size_t found = module.size();
    for (size_t j = 0; j < module.size(); ++j) {
      if (node && module[j].node() == *node && module[j].link() == e.link()) found = j;
    }
    const std::string where = "configuration map entry " + std::to_string(e.index) + " (" + node_name(e.node()) + " L" +
                              std::to_string(e.link()) + ")";
    const std::string location = nb_location(0, {1, nb::config_map(e.index)});
    if (found == module.size()) {
      add({DifferenceClass::kUnexplained,
           where,
           "chain",
           location,
           "maps buses " + bus_value(e.first_bus()) + "-" + bus_value(e.last_bus()),
           "no entry names the chain",
           "the module maps no chain on this node and link",
           {}});
      continue;
    }
    module_matched[found] = true;
    compare_map_entry(e, module[found], where, location);
  }
  for (size_t j = 0; j < module.size(); ++j) {
    if (module_matched[j]) continue;
    add({DifferenceClass::kUnexplained,
         "configuration map entry " + std::to_string(module[j].index),
         "chain",
         nb_location(0, {1, nb::config_map(module[j].index)}),
         "no entry names the chain",
         "maps the module's " + node_name(module[j].node()) + " L" + std::to_string(module[j].link()),
         "the machine's firmware maps no chain there",
         {}});
  }
  compare_map_copies();
}

// Takes two entries already known to name the same chain. Enables, first bus, last bus and entry
// index are compared separately, so one pair can yield up to four differences. Node numbers that
// differ are not reported here, because the pairing has already translated them.
void Comparison::compare_map_entry(const MapEntry& machine, const MapEntry& module, const std::string& where,
                                   const std::string& location) {
  auto difference = [&](const std::string& what, const std::string& bits, const std::string& m, const std::string& r,
                        Verdict v) {
    // An empty `bits` leaves the location naming the whole register. The policy lines travel as
    // add's second argument, and the Difference's own list is passed empty.
    add({v.kind, where, what, location + (bits.empty() ? "" : " " + bits), m, r, v.reason, {}}, v.policy);
  };
  if (nb::kConfigMapEnables.get(machine.word) != nb::kConfigMapEnables.get(module.word)) {
    difference("read and write enables", bits_text(nb::kConfigMapEnables), hex(nb::kConfigMapEnables.get(machine.word)),
               hex(nb::kConfigMapEnables.get(module.word)),
               unexplained("the machine's firmware enables the entry for reads or writes only"));
  }
  if (machine.first_bus() != module.first_bus()) {
    difference("first bus", bits_text(nb::kConfigMapBusBase), bus_value(machine.first_bus()),
               bus_value(module.first_bus()), bus_verdict(machine.node(), machine.link()));
  }
  if (machine.last_bus() != module.last_bus()) {
    difference("last bus", bits_text(nb::kConfigMapBusLimit), bus_value(machine.last_bus()),
               bus_value(module.last_bus()), bus_verdict(machine.node(), machine.link()));
  }
  if (machine.index != module.index) {
    difference("entry", "", "entry " + std::to_string(machine.index), "entry " + std::to_string(module.index),
               {DifferenceClass::kEquivalent,
                "the module hands out map entries in the order it walks the chains (the southbridge chain "
                "first, then by node and link); every node holds the same map either way",
                {}});
  }
}

// Every node holds node 0's map on the machine too: a node whose copy
// differs routes configuration requests otherwise, which is a finding
// about the machine's firmware.
void Comparison::compare_map_copies() {
  for (const dump::ImportedProcessor& p : machine_.processors) {
    if (p.node == 0) continue;
    for (uint8_t i = 0; i < nb::kConfigMapEntries; ++i) {
      const auto own = machine_nb(p.node, {1, nb::config_map(i)});
      const auto node0 = machine_nb(0, {1, nb::config_map(i)});
      // An entry missing from either node's copy is passed over, and not_in_dump does not count
      // it.
      if (!own || !node0 || *own == *node0) continue;
      add({DifferenceClass::kUnexplained,
           node_name(p.node) + " configuration map entry " + std::to_string(i),
           "copy of node 0's map",
           nb_location(p.node, {1, nb::config_map(i)}),
           hex(*own, 8),
           "every node holds N0's entry, " + hex(*node0, 8),
           "the machine's firmware left this node a map that differs from node 0's (a finding about that "
           "firmware)",
           {}});
    }
  }
}

// The result points into module_.chains, so it holds only while that list is left unchanged; null
// means that the run has no chain at this node and link.
const dump::ImportedChain* Comparison::module_chain(uint8_t node, uint8_t link) const {
  for (const dump::ImportedChain& c : module_.chains) {
    if (c.node == node && c.link == link) return &c;
  }
  return nullptr;
}

// Looks up the module's chain for the same place, compares the device counts and then pairs the
// devices by depth. Addresses play no part in the pairing, since the two sides may have numbered
// buses and devices differently.
void Comparison::compare_chain(const dump::ImportedChain& chain) {
  const std::optional<uint8_t> module = module_node(chain.node);
  const std::string where = where_node(chain.node) + " L" + std::to_string(chain.link);
  // The node is translated to the module's number, but the link number is taken over as it is.
  const dump::ImportedChain* run = module ? module_chain(*module, chain.link) : nullptr;
  if (run == nullptr) {
    add({DifferenceClass::kUnexplained,
         where,
         "IO chain",
         nb_location(chain.node, nb::link_reg(chain.link, nb::kLinkType)),
         count_text(chain.devices.size(), "device", "devices"),
         "no chain read back from the run",
         "the module numbers no chain there, or the board has none",
         {}});
    return;
  }
  if (run->devices.size() != chain.devices.size()) {
    add({DifferenceClass::kUnexplained,
         where,
         "IO chain",
         function_location(chain.bus, 0, 0, 0),
         count_text(chain.devices.size(), "device", "devices"),
         count_text(run->devices.size(), "device", "devices"),
         "the board's chain is not the machine's, or the module numbered only part of it",
         {}});
  }
  // With three devices on the machine and two in the run, depth is 2: devices 0 and 1 are
  // compared, and the third shows up only in the count difference above. The limit also keeps
  // compare_device's index valid in both lists.
  const size_t depth = std::min(chain.devices.size(), run->devices.size());
  for (size_t k = 0; k < depth; ++k) compare_device(chain, *run, k);
}

// Walks the function's capability list and notes where the blocks start that the comparison needs.
// An offset stays empty when the list holds no such block, and callers must test it before adding
// a register offset to it.
Comparison::Blocks Comparison::blocks_of(const dump::ConfigSource& source, const dump::FunctionAddress& at) {
  Blocks b;
  for (const dump::CapabilityBlock& block : dump::capability_list(source, at.bus, at.device, at.function)) {
    // Once a slave block is found, later ones in the list do not replace it.
    if (block.is_slave_primary() && !b.slave) b.slave = block.offset;
    if ((block.header & io::kExtendedTypeMask) == io::kRetryModeHeader) b.retry = block.offset;
    if ((block.header & io::kExtendedTypeMask) == io::kGen3Header) b.gen3 = block.offset;
  }
  return b;
}

// Whether the module programs the link that reaches device `depth` of the chain.
bool Comparison::io_link_used(int position, uint8_t link, size_t depth) const {
  for (const ChainView& c : run_.result().chains) {
    if (c.position != position || c.link != link) continue;
    const size_t offset = io_link_offset(c);
    const std::vector<LinkView>& links = run_.result().links;
    // A link counts as used when the run lists it and gives no left_alone reason for it. The
    // bounds test turns a depth past the listed links into "not used".
    return offset + depth < links.size() && links[offset + depth].left_alone.empty();
  }
  return false;
}

// The run's links list the coherent links, then every chain's links in chain order, one per device.
size_t Comparison::io_link_offset(const ChainView& chain) const {
  size_t offset = 0;
  for (const LinkView& l : run_.result().links) offset += l.coherent ? 1 : 0;
  for (const ChainView& c : run_.result().chains) {
    // The chain is recognised by its address, so the argument must be a reference into the run's
    // own list; a copy would match nothing and the sum would cover every chain. With three
    // coherent links and a first chain of two devices, the second chain starts at 3 + 2 = 5.
    if (&c == &chain) break;
    offset += c.devices.size();
  }
  return offset;
}

// Compares one pair of devices at the same depth: first the slave command register, then both
// links. `k` must be within both device lists, which compare_chain ensures.
void Comparison::compare_device(const dump::ImportedChain& chain, const dump::ImportedChain& run, size_t k) {
  DeviceAt d;
  d.chain = &chain;
  d.depth = k;
  d.machine = &chain.devices[k];
  d.module = &run.devices[k];
  d.machine_blocks = blocks_of(machine_source_, d.machine->at);
  d.module_blocks = blocks_of(module_source_, d.module->at);
  // Dereferenced without a test because compare_chain gets this far only when module_node has
  // given a number for the same node.
  d.module_node = *module_node(chain.node);
  d.position = matched(chain.node)->position;
  d.where = where_node(chain.node) + " L" + std::to_string(chain.link) + " D" + std::to_string(k) + " (" +
            dump::to_string(d.machine->at) + ")";
  // The registers below are addressed relative to the slave block, so without one on both sides
  // nothing can be compared; the whole device counts as one register not in the dump.
  if (!d.machine_blocks.slave || !d.module_blocks.slave) {
    ++result_.not_in_dump;
    return;
  }
  // The policy line describes the chain's device list as a whole, so a difference in one device
  // still needs the unit IDs of all of them, in chain order.
  std::vector<uint8_t> unit_ids;
  for (const dump::ImportedDevice& device : chain.devices) unit_ids.push_back(device.unit_id);
  compare_register(
      device_pair(d, slave_command_register(), d.where, *d.machine_blocks.slave, *d.module_blocks.slave, true, ""),
      [&](const FieldSpec&, uint32_t, uint32_t) {
        return policy("the machine's firmware numbers the chain's devices itself",
                      book_.device_list(d.module_node, chain.link, unit_ids));
      });
  for (uint8_t l = 0; l < 2; ++l) compare_device_link(d, l);
}

// Reads the same logical register on both sides, each at its own bus, device and offset. The
// location shown is the machine's. The pair keeps a pointer to `layout`, so the layout has to
// outlive it.
RegisterPair Comparison::device_pair(const DeviceAt& d, const RegisterSpec& layout, const std::string& where,
                                     uint16_t machine_reg, uint16_t module_reg, bool used,
                                     const std::string& untouched) const {
  const dump::FunctionAddress& m = d.machine->at;
  const dump::FunctionAddress& r = d.module->at;
  RegisterPair pair;
  pair.where = where;
  pair.layout = &layout;
  pair.location = function_location(m.bus, m.device, m.function, machine_reg);
  pair.machine = machine_source_.read32(m.bus, m.device, m.function, machine_reg);
  pair.module = module_source_.read32(r.bus, r.device, r.function, module_reg);
  // The run's writes are looked up by the module's offset, since the machine's capability block
  // may sit elsewhere. A link that is not used counts as not written.
  pair.written = used && run_.wrote_device(d.position, d.chain->link, d.depth, module_reg);
  pair.untouched = untouched;
  return pair;
}

// One link of a device: the one towards the host reaches this device, the
// other the next one, if there is one.
void Comparison::compare_device_link(const DeviceAt& d, uint8_t l) {
  const dump::ImportedChain& chain = *d.chain;
  const dump::ImportedDevice& md = *d.machine;
  const bool upstream = l == md.master_host_link;
  const bool has_next = d.depth + 1 < chain.devices.size();
  // For the device at depth 1 the link towards the host reaches depth 1, the device itself, and
  // the other link reaches depth 2. In a chain of two devices that second link has no next device,
  // so `used` is false for it.
  const size_t reaches = upstream ? d.depth : d.depth + 1;
  const bool used = (upstream || has_next) && io_link_used(d.position, chain.link, reaches);
  const std::string where = d.where + " link " + std::to_string(l);
  const std::string untouched = used       ? ""
                                : upstream ? "the module leaves the link to this device alone"
                                           : "this link leads to no further device: the module does not use it";
  LimitAt at;
  at.node = d.module_node;
  at.link = chain.link;
  at.depth = static_cast<uint8_t>(reaches);
  // Directions are seen from this device: on the link away from the host, what it transmits
  // travels down the chain.
  at.transmit_is_down = !upstream;
  const dump::ImportedDevice* next = has_next ? &chain.devices[d.depth + 1] : nullptr;
  // The far end is the host or the previous device when looking up, and the next device's
  // host-facing link when looking down. At the end of the chain there is none.
  const std::optional<uint16_t> far = upstream ? upstream_far_frequencies(chain, d.depth)
                                      : next   ? next->links[next->master_host_link].frequencies
                                               : std::nullopt;
  // The frequencies both ends support. Ends with 0x0070 and 0x0030 share 0x0030 before the final
  // mask. If either end's capability is missing it counts as 0, and nothing is common.
  const uint16_t common =
      static_cast<uint16_t>(md.links[l].frequencies.value_or(0) & far.value_or(0) & kFrequencyCodes);
  const uint16_t machine_slave = *d.machine_blocks.slave, module_slave = *d.module_blocks.slave;
  auto pair = [&](const RegisterSpec& layout, uint16_t machine_reg, uint16_t module_reg) {
    return device_pair(d, layout, where, machine_reg, module_reg, used, untouched);
  };
  const uint16_t control = io::link_control(l), frequency = io::link_frequency(l);
  // Each side adds the same offset to its own slave block, so the registers correspond even where
  // the blocks lie at different addresses.
  compare_register(pair(device_link_control_register(), static_cast<uint16_t>(machine_slave + control),
                        static_cast<uint16_t>(module_slave + control)),
                   [&](const FieldSpec& f, uint32_t machine, uint32_t module) {
                     // The field is recognised by its address, which works only if
                     // compare_register passes on the layout's own element and not a copy. The
                     // order of the fields matters too: the second one is what sets this flag.
                     return width_verdict(at, &f == &device_link_control_register().fields[1], machine, module,
                                          nullptr);
                   });
  const RegisterPair frequency_pair =
      pair(device_link_frequency_register(), static_cast<uint16_t>(machine_slave + frequency),
           static_cast<uint16_t>(module_slave + frequency));
  // Both codes stay optional because fast_enable_verdict takes them that way and can tell a
  // missing register from code 0; frequency_here replaces a missing code with 0.
  const std::optional<uint32_t> machine_code =
      frequency_pair.machine ? std::optional<uint32_t>(lr::kFrequency.get(*frequency_pair.machine)) : std::nullopt;
  const std::optional<uint32_t> module_code =
      frequency_pair.module ? std::optional<uint32_t>(lr::kFrequency.get(*frequency_pair.module)) : std::nullopt;
  // Shared by the frequency comparison and the fast_enable classifier, so both draw on the same
  // verdict with the same inputs.
  auto frequency_here = [&]() {
    return frequency_verdict(at, machine_code.value_or(0), module_code.value_or(0), common, nullptr);
  };
  compare_register(frequency_pair, [&](const FieldSpec&, uint32_t, uint32_t) { return frequency_here(); });
  const Classifier fast_enable = [&](const FieldSpec&, uint32_t machine, uint32_t) {
    return fast_enable_verdict(machine, machine_code, module_code, frequency_here);
  };
  if (d.machine_blocks.retry && d.module_blocks.retry) {
    RegisterPair r = pair(device_retry_register(), static_cast<uint16_t>(*d.machine_blocks.retry + io::kRetryControl),
                          static_cast<uint16_t>(*d.module_blocks.retry + io::kRetryControl));
    // Only this link's field of the register.
    const RegisterSpec one{device_retry_register().name, {device_retry_register().fields[l]}};
    // The shared layout has one field for each link, indexed by link number. Comparing it whole on
    // both passes would report the other link's field here as well. `one` lives until the end of
    // this block, so the pointer is valid throughout the comparison.
    r.layout = &one;
    compare_register(r, fast_enable);
  }
  if (d.machine_blocks.gen3 && d.module_blocks.gen3) {
    // Here each link has its own register, chosen by gen3_link_control, so the layout needs no
    // narrowing as it did for retry.
    compare_register(
        pair(device_gen3_register(), static_cast<uint16_t>(*d.machine_blocks.gen3 + io::gen3_link_control(l)),
             static_cast<uint16_t>(*d.module_blocks.gen3 + io::gen3_link_control(l))),
        fast_enable);
  }
}

// The frequency capability of the end the device's upstream link faces:
// the host processor's link, or the previous device's other link.
std::optional<uint16_t> Comparison::upstream_far_frequencies(const dump::ImportedChain& chain, size_t k) const {
  if (k > 0) {
    const dump::ImportedDevice& previous = chain.devices[k - 1];
    // A device has links 0 and 1, so 1 - master_host_link is the one facing away from the host: 0
    // gives 1, and 1 gives 0.
    return previous.links[1 - previous.master_host_link].frequencies;
  }
  // The first device faces the processor. A node that is not among the machine's processors, or a
  // link number past that processor's list, gives nothing, which the caller treats as no common
  // frequency.
  const int position = machine_.position_of(chain.node);
  if (position < 0) return std::nullopt;
  const auto& links = machine_.processors[static_cast<size_t>(position)].links;
  return chain.link < links.size() ? links[chain.link].frequencies : std::nullopt;
}

}  // namespace comparing
}  // namespace fabric_sim
