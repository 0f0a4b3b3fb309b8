// The processors: identification, capabilities and links of each northbridge,
// and the pairing of their coherent links. The chains are read in
// decode_chains.cpp.
#include "dump/decode.h"

#include <cstdio>
#include <set>

#include "dump/capability_list.h"
#include "dump/coherent_pairing.h"
#include "dump/decode_chains.h"
#include "sim/processor_regs.h"

namespace dump {

// The index into processors equals the node number only while no lower node is missing: with nodes
// 0 and 2 shown, node 2 is at position 1. The result is -1 for a node without a processor, so
// callers must test it before indexing.
int ImportedMachine::position_of(uint8_t node) const {
  for (size_t i = 0; i < processors.size(); ++i) {
    if (processors[i].node == node) return static_cast<int>(i);
  }
  return -1;
}

namespace {

namespace nb = sim::nb_regs;
namespace lr = sim::link_regs;

constexpr uint8_t kFirstNorthbridge = 0x18;
constexpr uint8_t kNorthbridges = 8;
// CPUID's family is base plus extended: 0xF + 1 gives 10h and 0xF + 0 gives 0Fh, so the base alone
// cannot tell the two apart.
constexpr uint32_t kExtendedFamily10h = 1;
constexpr uint32_t kBaseFamilyOfBoth = 0xF;

// The digits are a minimum, padded with zeros: hex(3, 2) gives 0x03, while a larger value prints
// in full. The longest result, 0x and eight digits, fits the buffer.
std::string hex(uint32_t value, int digits = 4) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%0*X", digits, value);
  return text;
}

uint8_t northbridge_device(uint8_t node) { return static_cast<uint8_t>(kFirstNorthbridge + node); }

// One northbridge's registers, named by function and offset.
class Northbridge {
 public:
  Northbridge(const ConfigSource& source, uint8_t node) : source_(source), node_(node) {}
  std::optional<uint32_t> read(uint8_t function, uint16_t offset) const {
    return source_.read32(0, northbridge_device(node_), function, offset);
  }
  std::optional<uint32_t> read(nb::Reg reg) const { return read(reg.function, reg.offset); }
  std::optional<uint32_t> field(uint8_t function, uint16_t offset, sim::Field f) const {
    const std::optional<uint32_t> word = read(function, offset);
    if (!word) return std::nullopt;
    return f.get(*word);
  }
  bool present(uint8_t function) const { return source_.present(0, northbridge_device(node_), function); }
  // True when all four bytes at offset lie within what the source holds, which tells a register
  // cut off from one that reads zero.
  bool shows(uint8_t function, uint16_t offset) const {
    return source_.extent(0, northbridge_device(node_), function) >= size_t{offset} + 4;
  }
  const ConfigSource& source() const { return source_; }
  uint8_t node() const { return node_; }

 private:
  const ConfigSource& source_;
  uint8_t node_;
};

std::optional<sim::Family> family_of_device_id(uint32_t id) {
  if (nb::kVendorId.get(id) != nb::kNorthbridgeVendorId) return std::nullopt;
  const uint32_t device = nb::kDeviceId.get(id);
  if (device == nb::kDeviceIdFunction0Of0Fh) return sim::Family::k0Fh;
  if (device == nb::kDeviceIdFunction0Of10h) return sim::Family::k10h;
  return std::nullopt;
}

// Device IDs from 0x1100 up of the same vendor on bus 0 devices 0x18 to 0x1F
// are northbridges of this processor line, of one family or another.
bool is_other_northbridge(uint32_t id) {
  // The low byte must be zero as well, so 0x1300 counts as a northbridge's function 0 and 0x1301
  // does not.
  const uint32_t device = nb::kDeviceId.get(id);
  return nb::kVendorId.get(id) == nb::kNorthbridgeVendorId && device >= nb::kDeviceIdFunction0Of0Fh &&
         device < 0x1800 && (device & 0xFF) == 0;
}

const char* family_name(sim::Family family) { return family == sim::Family::k0Fh ? "0Fh" : "10h"; }

struct FoundNorthbridge {
  uint8_t node;
  sim::Family family;
};

// The result is never empty, holds one family and ascends by node; decode_machine and the gap
// check below rely on this. Conditions that leave no machine to describe throw, while a gap in the
// numbering only adds a note.
std::vector<FoundNorthbridge> find_northbridges(const ConfigSource& source, std::vector<std::string>& notes) {
  std::vector<FoundNorthbridge> found;
  for (uint8_t node = 0; node < kNorthbridges; ++node) {
    const std::optional<uint32_t> id = source.read32(0, northbridge_device(node), 0, nb::kIdentification);
    if (!id) continue;
    const std::optional<sim::Family> family = family_of_device_id(*id);
    if (!family) {
      if (is_other_northbridge(*id)) {
        throw ImportError("bus 0 device " + hex(northbridge_device(node), 2) + " function 0 has device ID " +
                          hex(nb::kDeviceId.get(*id)) +
                          ": the northbridge of a processor family other than 0Fh (device IDs 0x1100 to 0x1103) "
                          "and 10h (0x1200 to 0x1204), which this fabric does not cover");
      }
      // Something else answers at this device number, so it is passed over like an absent node.
      continue;
    }
    // Comparing with the first one is enough, since each later entry was let in only after
    // matching it.
    if (!found.empty() && found.front().family != *family) {
      throw ImportError("the dump mixes family " + std::string(family_name(found.front().family)) + " and family " +
                        family_name(*family) + " northbridges; the two families never share a fabric");
    }
    found.push_back({node, *family});
  }
  if (found.empty()) {
    throw ImportError(
        "no northbridge function in the dump: a processor's northbridge answers at bus 0 devices 0x18 to 0x1F with "
        "device ID 0x1100 (family 0Fh) or 0x1200 (family 10h) in function 0; dump them with lspci -xxx as root");
  }
  // As nodes ascend, the first index that differs from its node is the lowest missing node: for
  // nodes 0, 1 and 3 the check stops at i = 2 and names node 2. Nodes absent after the last one
  // found leave no gap and no note.
  for (size_t i = 0; i < found.size(); ++i) {
    if (found[i].node != i) {
      notes.push_back("the northbridges are not at consecutive devices from 0x18: node " + std::to_string(i) +
                      " is missing, and the processors are numbered as the dump shows them");
      break;
    }
  }
  return found;
}

// Family 10h function 3 register 0xFC holds the family in CPUID's layout.
void check_family_register(const Northbridge& n, sim::Family family) {
  if (family != sim::Family::k10h) return;
  const std::optional<uint32_t> word = n.read(3, nb::kCpuIdFamilyModel);
  // A register the dump does not show proves nothing, so the device ID stands. One that is shown
  // but reads 0 fails the test below and throws.
  if (!word) return;
  const uint32_t extended = nb::kExtendedFamily.get(*word);
  const uint32_t base = nb::kBaseFamily.get(*word);
  if (extended != kExtendedFamily10h || base != kBaseFamilyOfBoth) {
    throw ImportError("node " + std::to_string(n.node()) +
                      " has family 10h device IDs, but its function 3 register 0xFC reads family " +
                      hex(base + extended, 2) + " (base " + hex(base, 1) + ", extended " + hex(extended, 2) +
                      "): not a processor of this fabric");
  }
}

uint8_t capacity_from_field(sim::Family family, uint32_t field) {
  // Family 0Fh counts up, with 0 for one node, 1 for two and any other value for eight. Family 10h
  // counts down: 0 gives 8, 1 gives 4, 2 gives 2 and 3 gives 1. Only the two low bits enter the
  // shift, so 4 would give 8 again.
  if (family == sim::Family::k0Fh) return field == 0 ? 1 : field == 1 ? 2 : 8;
  return field == 0 ? 8 : static_cast<uint8_t>(1u << (~field & 3u));
}

void read_identity(const Northbridge& n, ImportedProcessor& p) {
  // Family 10h always holds its CPUID family word there; family 0Fh parts of
  // the later revisions do, the earlier ones read 0.
  if (const std::optional<uint32_t> word = n.read(3, nb::kCpuIdFamilyModel)) {
    const uint32_t extended = p.family == sim::Family::k10h ? kExtendedFamily10h : 0;
    // On a mismatch, such as a register reading 0, model and stepping stay unset instead of being
    // filled from a word that holds no identification.
    if (nb::kBaseFamily.get(*word) == kBaseFamilyOfBoth && nb::kExtendedFamily.get(*word) == extended) {
      // The extended model is the high digit: extended 4 and base 3 give model 0x43.
      p.model = static_cast<uint8_t>(nb::kExtendedModel.get(*word) << 4 | nb::kBaseModel.get(*word));
      p.stepping = static_cast<uint8_t>(nb::kStepping.get(*word));
    }
  }
  if (const std::optional<uint32_t> caps = n.read(3, nb::kNorthbridgeCapabilities)) {
    uint32_t cores_minus_1 = nb::kCoreCountLow.get(*caps);
    // From model 8 on, family 10h has a further part of the core count, placed above the two low
    // bits: low 1 and high 1 give 1 | 4 = 5, so six cores. An unknown model counts as below 8. The
    // model must therefore be set before this step.
    if (p.family == sim::Family::k10h && p.model.value_or(0) >= 8) cores_minus_1 |= nb::kCoreCountHigh.get(*caps) << 2;
    p.cores = static_cast<uint8_t>(cores_minus_1 + 1);
    const sim::Field capacity = p.family == sim::Family::k10h ? nb::kNodeCapacity10h : nb::kNodeCapacity0Fh;
    p.capacity = capacity_from_field(p.family, capacity.get(*caps));
  }
  if (const auto link = n.field(0, nb::kUnitId, nb::kSouthbridgeLink)) p.southbridge_link = static_cast<uint8_t>(*link);
}

// Uses p.model, so read_identity must have run first. Family 0Fh leaves these values as they were.
void read_clock(const Northbridge& n, ImportedProcessor& p) {
  if (p.family != sim::Family::k10h) return;
  if (const auto mask = n.field(3, nb::kDisabledCores, nb::kDisabledCoreMask)) {
    // The mask has one bit per core, six from model 8 on and four before; bits above that are
    // dropped so that they do not count as disabled cores.
    const uint32_t bits = p.model.value_or(0) >= 8 ? 0x3F : 0x0F;
    p.disabled_cores = static_cast<uint8_t>(*mask & bits);
  }
  if (const auto clock = n.field(3, nb::kClockPowerTiming, nb::kNbClockValue)) p.clock = static_cast<uint8_t>(*clock);
  if (const auto off = n.field(3, nb::kPowerControlMisc, nb::kNbClockAddendDisable)) p.addend_disabled = *off != 0;
  if (const std::optional<uint32_t> source = n.read(3, nb::kNbClockSource)) {
    p.from_fuse = nb::kNbClockFromFuse.get(*source) != 0;
    p.fuse_clock = static_cast<uint8_t>(nb::kNbClockFuseValue.get(*source));
    p.fuse_addend = static_cast<uint8_t>(nb::kNbClockFuseAddend.get(*source));
  }
  // The indicator is spread over several registers, 4 bytes apart, and one set bit is enough. If
  // none of them can be read, p.divide is left unset, so that unknown is not mistaken for not
  // divided.
  bool any_shown = false;
  bool divided = false;
  for (uint8_t i = 0; i < nb::kNbDivideRegisters; ++i) {
    if (const auto bit = n.field(4, static_cast<uint16_t>(nb::kNbDivideControl + 4 * i), nb::kNbDivideIndicator)) {
      any_shown = true;
      divided = divided || *bit != 0;
    }
  }
  if (any_shown) p.divide = divided;
}

// The link's block is listed in its function's capability list, or, for a
// source that shows no list (the model's functions have none), its
// registers are shown at the family's fixed offsets.
bool has_link_block(const Northbridge& n, uint8_t link) {
  const nb::Reg block = nb::link_block(link);
  // A dump without the function, or cut before the block, cannot tell: its
  // registers are unknown.
  if (!n.shows(block.function, static_cast<uint16_t>(block.offset + nb::kLinkType))) return true;
  const ConfigSource& source = n.source();
  const uint8_t device = northbridge_device(n.node());
  if (has_capability_list(source, 0, device, block.function)) {
    for (const CapabilityBlock& b : capability_list(source, 0, device, block.function)) {
      // The offset must match too: a HyperTransport block elsewhere in the list belongs to another
      // link and does not show that this one exists.
      if (b.offset == block.offset && b.is_hypertransport()) return true;
    }
    return false;
  }
  return true;
}

// Empty means a code that stands for no usable width; read_link turns that into a note and goes
// on.
std::optional<uint8_t> processor_width(uint32_t code) {
  const unsigned bits = lr::width_bits(code);
  if (bits == 0 || bits == 32) return std::nullopt;  // processor links are 2 to 16 bits wide
  return static_cast<uint8_t>(bits);
}

std::string link_name(const ImportedProcessor& p, uint8_t link) {
  return "node " + std::to_string(p.node) + " link " + std::to_string(link);
}

// Needs p.node set, as the notes name the link by it. Registers the source does not show leave
// their values unset, and one missing register does not stop the others from being read.
ImportedProcessorLink read_link(const Northbridge& n, const ImportedProcessor& p, uint8_t link,
                                std::vector<std::string>& notes) {
  ImportedProcessorLink l;
  l.link = link;
  if (!has_link_block(n, link)) {
    // With no block there, the registers at these offsets are not the link's, so none of them is
    // read.
    l.no_capability_block = true;
    return l;
  }
  const nb::Reg block = nb::link_block(link);
  l.shown = n.shows(block.function, static_cast<uint16_t>(block.offset + nb::kLinkType));
  const std::optional<uint32_t> control = n.read(nb::link_reg(link, nb::kLinkControl));
  if (control) {
    l.max_width_in = processor_width(lr::kMaxWidthIn.get(*control));
    l.max_width_out = processor_width(lr::kMaxWidthOut.get(*control));
    // The link is kept even so; the note gives the raw codes, because the widths themselves stay
    // empty.
    if (!l.max_width_in || !l.max_width_out) {
      notes.push_back(link_name(p, link) + " reports maximum width codes " +
                      std::to_string(lr::kMaxWidthIn.get(*control)) + " in, " +
                      std::to_string(lr::kMaxWidthOut.get(*control)) + " out, no width of a processor link");
    }
  }
  if (const std::optional<uint32_t> frequency = n.read(nb::link_reg(link, nb::kLinkFrequency))) {
    l.frequencies = static_cast<uint16_t>(lr::kFrequencyCapability.get(*frequency));
  }
  if (const std::optional<uint32_t> type = n.read(nb::link_reg(link, nb::kLinkType))) {
    // The flags are compared as a whole, so a combination that fits none of the known ones leaves
    // the kind unchanged and is noted.
    const uint32_t flags = nb::kLinkTypeFlags.get(*type);
    if (flags == nb::kLinkTypeCoherent) {
      l.kind = LinkKind::kCoherent;
    } else if (flags == nb::kLinkTypeNoncoherent) {
      l.kind = LinkKind::kNoncoherent;
    } else if (flags != nb::kLinkTypeUnconnected) {
      notes.push_back(link_name(p, link) + " has link type flags " + hex(flags, 2) +
                      " (neither coherent 0x03 nor non-coherent 0x07): taken as not connected");
    }
  }
  // Asked only of a link whose type did not make it coherent or non-coherent, and only if its
  // control register was read; otherwise the flag keeps its default.
  if (l.kind == LinkKind::kUnconnected && control) {
    // Both directions must read as not connected; one alone does not count. A link failure bit
    // gives the same answer by itself.
    const bool width_not_connected =
        lr::kWidthIn.get(*control) == lr::kWidthNotConnected && lr::kWidthOut.get(*control) == lr::kWidthNotConnected;
    l.not_connected_at_reset = width_not_connected || nb::kLinkFailure.get(*control) != 0;
  }
  return l;
}

// The order matters: node and family are set before anything uses them, the family check can throw
// before more is read, and read_identity supplies the model that read_clock needs.
ImportedProcessor read_processor(const Northbridge& n, sim::Family family, std::vector<std::string>& notes) {
  ImportedProcessor p;
  p.node = n.node();
  p.family = family;
  check_family_register(n, family);
  read_identity(n, p);
  read_clock(n, p);
  const uint8_t links = family == sim::Family::k0Fh ? nb::kLinks0Fh : nb::kLinks10h;
  for (uint8_t link = 0; link < links; ++link) p.links.push_back(read_link(n, p, link, notes));
  const uint8_t functions = family == sim::Family::k0Fh ? nb::kFunctions0Fh : nb::kFunctions10h;
  // An absent function is not an error here, since the reads above have already left its values
  // unset; the note tells the user why.
  for (uint8_t f = 0; f < functions; ++f) {
    if (!n.present(f)) {
      notes.push_back("node " + std::to_string(p.node) + " function " + std::to_string(f) +
                      " is not in the dump: what it holds takes the description's defaults");
    }
  }
  return p;
}

// Works on a processor that read_processor has finished, because the coherent links are picked
// from p.links by kind. The fields of a routing entry sit at different bits in the two families,
// hence the layout. An entry that cannot be read keeps its default masks.
NodeRoutes routes_of(const Northbridge& n, const ImportedProcessor& p) {
  const nb::RouteLayout& layout = p.family == sim::Family::k0Fh ? nb::kRoutes0Fh : nb::kRoutes10h;
  NodeRoutes r;
  r.node = p.node;
  for (uint8_t t = 0; t < nb::kRouteTargets; ++t) {
    if (const std::optional<uint32_t> word = n.read(0, nb::routing_entry(t))) {
      r.entries[t] = RouteMasks{layout.request.get(*word), layout.response.get(*word), layout.broadcast.get(*word)};
    }
  }
  for (const ImportedProcessorLink& l : p.links) {
    if (l.kind == LinkKind::kCoherent) r.coherent_links.push_back(l.link);
  }
  return r;
}

}  // namespace

// Runs in stages that build on each other: processors and links, then the pairing of coherent
// links, then the chains. The notes gather in that same order.
ImportedMachine decode_machine(const ConfigSource& source) {
  ImportedMachine m;
  const std::vector<FoundNorthbridge> found = find_northbridges(source, m.notes);
  // Taking the front relies on find_northbridges throwing when it finds none.
  m.family = found.front().family;
  std::vector<NodeRoutes> routes;
  for (const FoundNorthbridge& f : found) {
    const Northbridge n(source, f.node);
    m.processors.push_back(read_processor(n, f.family, m.notes));
    routes.push_back(routes_of(n, m.processors.back()));
  }
  // Pairing compares the nodes' routing tables with one another, so it has to wait until the loop
  // has collected them all.
  Pairing pairing = pair_coherent_links(routes);
  m.coherent = std::move(pairing.links);
  m.notes.insert(m.notes.end(), pairing.notes.begin(), pairing.notes.end());
  // The chains start from the non-coherent links found above, so they come last.
  read_chains(source, m);
  return m;
}

ImportedMachine import_dump(const std::string& text, const std::string& source_name) {
  const ParsedDump parsed = parse_dump(text, source_name);
  // The DumpSource points into parsed, which stays alive until the function returns.
  ImportedMachine m = decode_machine(DumpSource(parsed));
  m.notes.insert(m.notes.begin(), parsed.notes.begin(), parsed.notes.end());
  return m;
}

}  // namespace dump
