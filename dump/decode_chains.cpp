/*
 * Finds the devices behind each non-coherent processor link and works out their order along the
 * chain. The link's secondary bus number selects the functions to look at, those with a
 * slave/primary block become candidates, and a search orders them so that facing link ends agree.
 * The buses and unit ranges seen are kept across chains, to settle shared buses and to report
 * leftover functions at the end. Doubtful results become notes in the machine, whose processors
 * and link kinds must already be filled in.
 */
#include "dump/decode_chains.h"

#include <algorithm>
#include <cstdio>
#include <set>

#include "dump/capability_list.h"
#include "dump/pci_regs.h"
#include "sim/io_device_regs.h"
#include "sim/processor_regs.h"

namespace dump {
namespace {

namespace nb = sim::nb_regs;
namespace io = sim::io_regs;
namespace lr = sim::link_regs;
using namespace pci_regs;

constexpr uint8_t kFirstNorthbridge = 0x18;
// Counted in calls of search(), partial orders included, and afresh for each pass of order().
// Without a limit the work could grow with the factorial of the device count.
constexpr long kOrderBudget = 100000;  // orders tried before unit-ID order is taken

std::string hex2(unsigned value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02x", value);
  return text;
}

// A chain may itself have bus 0, where the northbridges answer too, so they are told apart by
// device number.
bool is_northbridge(uint8_t bus, uint8_t device) { return bus == 0 && device >= kFirstNorthbridge; }

// What one end of a link runs at: its widths and frequency as programmed.
struct LinkState {
  uint32_t width_in = 0;
  uint32_t width_out = 0;
  uint32_t frequency = 0;
  bool ends_chain = false;  // End Of Chain, Transmitter Off, or not connected
  bool shown = false;
};

// What one end sends the other receives, so widths are compared crosswise: out 8 and in 16 fit a
// neighbour with in 8 and out 16. An end that was not read fits anything, so that missing
// registers do not rule out an order.
bool joins(const LinkState& a, const LinkState& b) {
  if (!a.shown || !b.shown) return true;
  return a.width_out == b.width_in && a.width_in == b.width_out && a.frequency == b.frequency;
}

LinkState state_of(std::optional<uint32_t> control, std::optional<uint32_t> frequency) {
  LinkState s;
  // Both registers are needed for a comparison; with either missing the state stays not shown.
  if (!control || !frequency) return s;
  s.shown = true;
  s.width_in = lr::kWidthIn.get(*control);
  s.width_out = lr::kWidthOut.get(*control);
  s.frequency = lr::kFrequency.get(*frequency);
  s.ends_chain = lr::kEndOfChain.get(*control) != 0 || lr::kTransmitterOff.get(*control) != 0 ||
                 (s.width_in == lr::kWidthNotConnected && s.width_out == lr::kWidthNotConnected);
  return s;
}

// A device together with the link states that order() needs; only the device goes into the
// finished chain.
struct Candidate {
  ImportedDevice device;
  LinkState up;    // its Master Host link
  LinkState down;  // the other
};

std::optional<uint8_t> device_width(uint32_t code) {
  const unsigned bits = lr::width_bits(code);
  if (bits == 0 || bits == 32) return std::nullopt;  // the description's widths are 2 to 16 bits
  return static_cast<uint8_t>(bits);
}

class ChainReader {
 public:
  ChainReader(const ConfigSource& source, ImportedMachine& machine) : source_(source), machine_(machine) {}

  // Strays come last, since they are judged against the buses and claims of all chains. The order
  // of processors and links also decides which chain keeps a bus that two of them name.
  void read_all() {
    for (const ImportedProcessor& p : machine_.processors) {
      for (const ImportedProcessorLink& l : p.links) {
        if (l.kind == LinkKind::kNoncoherent) read_chain(p, l.link);
      }
    }
    note_strays();
  }

 private:
  std::optional<uint32_t> nb_read(uint8_t node, nb::Reg reg) const {
    return source_.read32(0, static_cast<uint8_t>(kFirstNorthbridge + node), reg.function, reg.offset);
  }
  std::optional<uint32_t> read(const FunctionAddress& a, uint16_t reg) const {
    return source_.read32(a.bus, a.device, a.function, reg);
  }
  void note(const std::string& text) { machine_.notes.push_back(text); }

  static std::string chain_name(uint8_t node, uint8_t link) {
    return "the chain of node " + std::to_string(node) + " link " + std::to_string(link);
  }

  // A configuration map entry of node 0 that sends the bus to (node, link).
  void check_map(uint8_t node, uint8_t link, uint8_t bus) {
    for (uint8_t i = 0; i < nb::kConfigMapEntries; ++i) {
      const std::optional<uint32_t> entry = nb_read(0, nb::Reg{1, nb::config_map(i)});
      // An entry counts only with both of its enable bits set.
      if (!entry || nb::kConfigMapEnables.get(*entry) != 3) continue;
      // Base and limit are both inclusive. An entry that covers the bus but names another link
      // does not end the search, as a later one may still match.
      if (nb::kConfigMapBusBase.get(*entry) > bus || bus > nb::kConfigMapBusLimit.get(*entry)) continue;
      if (nb::kConfigMapNode.get(*entry) == node && nb::kConfigMapLink.get(*entry) == link) return;
    }
    note(chain_name(node, link) + ": no configuration map entry of node 0 sends bus " + hex2(bus) +
         " there; its devices are read on that bus all the same");
  }

  void read_chain(const ImportedProcessor& p, uint8_t link) {
    const std::optional<uint32_t> buses = nb_read(p.node, nb::link_reg(link, nb::kLinkBusNumbers));
    if (!buses) {
      note(chain_name(p.node, link) + ": the link's bus numbers are not in the dump; its devices are not described");
      // Without a bus number no chain is recorded at all, unlike the case of a shared bus below,
      // which records a chain without devices.
      return;
    }
    ImportedChain chain;
    chain.node = p.node;
    chain.link = link;
    chain.bus = static_cast<uint8_t>(nb::kSecondaryBus.get(*buses));
    // The insert fails if the bus is already there, which keeps one device from being described in
    // two chains.
    if (!buses_seen_.insert(chain.bus).second) {
      note(chain_name(p.node, link) + " has bus " + hex2(chain.bus) +
           ", which another chain has too; its devices are given to the first");
      machine_.chains.push_back(chain);
      return;
    }
    check_map(p.node, link, chain.bus);
    std::vector<Candidate> candidates;
    for (const FunctionAddress& a : source_.functions()) {
      if (a.bus != chain.bus || is_northbridge(a.bus, a.device)) continue;
      // Functions without a slave/primary block are passed over here; note_strays reports them
      // later unless a device's unit range covers them.
      if (std::optional<Candidate> c = read_device(a)) candidates.push_back(*c);
    }
    // The processor's end of the link is what the first device's upward link has to match.
    const LinkState host = state_of(nb_read(p.node, nb::link_reg(link, nb::kLinkControl)),
                                    nb_read(p.node, nb::link_reg(link, nb::kLinkFrequency)));
    for (Candidate& c : order(candidates, host, chain_name(p.node, link))) chain.devices.push_back(c.device);
    machine_.chains.push_back(chain);
  }

  std::optional<Candidate> read_device(const FunctionAddress& a) {
    const std::vector<CapabilityBlock> blocks = capability_list(source_, a.bus, a.device, a.function);
    const auto slave =
        std::find_if(blocks.begin(), blocks.end(), [](const CapabilityBlock& b) { return b.is_slave_primary(); });
    if (slave == blocks.end()) return std::nullopt;
    Candidate c;
    ImportedDevice& d = c.device;
    d.at = a;
    d.id = read(a, io::kIdentification).value_or(0);
    d.unit_id = static_cast<uint8_t>(io::kBaseUnitId.get(slave->header));
    d.unit_count = static_cast<uint8_t>(io::kUnitCount.get(slave->header));
    d.master_host_link = static_cast<uint8_t>(io::kMasterHost.get(slave->header));
    // Looks only at blocks listed before the slave/primary one. Retry mode and Gen3 blocks are
    // left out of the leading ones because the loop after this records them as flags, wherever
    // they stand in the list.
    for (auto b = blocks.begin(); b != slave; ++b) {
      if (!b->is_hypertransport()) {
        d.leading_block = true;
      } else if ((b->header & io::kExtendedTypeMask) != io::kRetryModeHeader &&
                 (b->header & io::kExtendedTypeMask) != io::kGen3Header) {
        d.leading_ht_blocks.push_back(hypertransport_block_name(b->header));
      }
    }
    for (const CapabilityBlock& b : blocks) {
      d.retry_mode = d.retry_mode || (b.header & io::kExtendedTypeMask) == io::kRetryModeHeader;
      d.gen3 = d.gen3 || (b.header & io::kExtendedTypeMask) == io::kGen3Header;
    }
    LinkState states[2];
    for (uint8_t link = 0; link < 2; ++link) {
      const std::optional<uint32_t> control = read(a, static_cast<uint16_t>(slave->offset + io::link_control(link)));
      const std::optional<uint32_t> frequency =
          read(a, static_cast<uint16_t>(slave->offset + io::link_frequency(link)));
      ImportedIoLink& l = d.links[link];
      if (control) {
        l.max_width_in = device_width(lr::kMaxWidthIn.get(*control));
        l.max_width_out = device_width(lr::kMaxWidthOut.get(*control));
      }
      if (frequency) l.frequencies = static_cast<uint16_t>(lr::kFrequencyCapability.get(*frequency));
      states[link] = state_of(control, frequency);
    }
    // The Master Host value names the link that faces the processor: with 1, up is link 1 and down
    // is link 0. It must be 0 or 1 to index the two states.
    c.up = states[d.master_host_link];
    c.down = states[1 - d.master_host_link];
    d.buses_behind = buses_behind(a.bus, d.unit_id, d.unit_count);
    // Recorded for note_strays, so that the device's other functions and units are not reported as
    // strays.
    claimed_.push_back({a.bus, d.unit_id, d.unit_count});
    return c;
  }

  // The buses the bridges among the device's functions take.
  unsigned buses_behind(uint8_t bus, uint8_t first_unit, uint8_t count) const {
    unsigned total = 0;
    for (const FunctionAddress& f : source_.functions()) {
      // A device with first unit 6 and count 2 owns device numbers 6 and 7.
      if (f.bus != bus || f.device < first_unit || f.device >= first_unit + count) continue;
      const std::optional<uint32_t> type = read(f, kHeaderTypeRegister);
      // Bit 7 of the header type only marks a multi-function device, so it is masked off before
      // the layout is compared.
      if (!type || (kHeaderLayout.get(*type) & 0x7F) != kBridgeLayout) continue;
      const std::optional<uint32_t> numbers = read(f, kBridgeBusNumbers);
      if (!numbers) continue;
      const uint32_t secondary = kBridgeSecondaryBus.get(*numbers);
      const uint32_t subordinate = kBridgeSubordinateBus.get(*numbers);
      // The range is inclusive: secondary 2 and subordinate 4 are three buses. A reversed range
      // adds nothing, where the unsigned subtraction would wrap.
      if (subordinate >= secondary) total += subordinate - secondary + 1;
    }
    return total;
  }

  // Depth-first over the devices not yet placed, nearest first.
  void search(const std::vector<Candidate>& all, const LinkState& previous, std::vector<size_t>& placed,
              std::vector<bool>& used, bool require_end) {
    if (++tried_ > kOrderBudget) return;
    if (placed.size() == all.size()) {
      if (!require_end || all.empty() || all[placed.back()].down.ends_chain || !all[placed.back()].down.shown) {
        // Only the first solution is kept. As candidates are tried in ascending unit ID, it is the
        // one with the lowest IDs nearest the processor; later ones are merely counted.
        if (solutions_ == 0) best_ = placed;
        ++solutions_;
      }
      return;
    }
    for (size_t i = 0; i < all.size(); ++i) {
      if (used[i] || !joins(previous, all[i].up)) continue;
      const bool last = placed.size() + 1 == all.size();
      // A device that ends the chain can have nothing beyond it, so in the strict pass it may only
      // be placed last.
      if (require_end && !last && all[i].down.ends_chain) continue;
      used[i] = true;
      placed.push_back(i);
      search(all, all[i].down, placed, used, require_end);
      placed.pop_back();
      used[i] = false;
    }
  }

  std::vector<Candidate> order(std::vector<Candidate> all, const LinkState& host, const std::string& name) {
    // Must precede the search, whose preference for low unit IDs comes from the index order. Equal
    // IDs keep the source's order.
    std::stable_sort(all.begin(), all.end(),
                     [](const Candidate& a, const Candidate& b) { return a.device.unit_id < b.device.unit_id; });
    if (all.size() < 2) return all;
    // The first pass insists that the last device ends the chain, or that its outward link is
    // unknown. Only if that yields nothing does the second pass accept any order whose link ends
    // agree.
    for (bool require_end : {true, false}) {
      std::vector<size_t> placed;
      std::vector<bool> used(all.size(), false);
      solutions_ = 0;
      tried_ = 0;
      search(all, host, placed, used, require_end);
      if (solutions_ == 0) continue;
      // One solution in the strict pass is the only result taken without a note.
      if (solutions_ > 1 || !require_end) {
        note(name + ": the links' widths and frequencies " +
             (solutions_ > 1 ? "fit " + std::to_string(solutions_) + " orders of its devices"
                             : std::string("do not show which device ends it")) +
             "; the order taken puts unit IDs ascending outward");
      }
      std::vector<Candidate> ordered;
      for (size_t i : best_) ordered.push_back(all[i]);
      return ordered;
    }
    note(name +
         ": no order of its devices fits the links' widths and frequencies; taken in unit ID order, the "
         "device whose link ends the chain last");
    // Devices that end the chain move to the back and the rest keep their order: units 1, 2 and 3
    // with 1 ending the chain become 2, 3, 1.
    std::stable_partition(all.begin(), all.end(), [](const Candidate& c) { return !c.down.ends_chain; });
    return all;
  }

  // Functions on a chain's bus that no device's unit range holds.
  void note_strays() {
    for (const FunctionAddress& f : source_.functions()) {
      if (buses_seen_.count(f.bus) == 0 || is_northbridge(f.bus, f.device)) continue;
      // Ranges are half-open, matching the test in buses_behind. The bus is compared too, because
      // the same unit IDs can recur on other chains.
      const bool held = std::any_of(claimed_.begin(), claimed_.end(), [&](const Claim& c) {
        return c.bus == f.bus && f.device >= c.first && f.device < c.first + c.count;
      });
      if (!held) {
        note(to_string(f) +
             " lies on a chain's bus outside the unit range of every device with a slave/primary "
             "block: not described");
      }
    }
  }

  struct Claim {
    uint8_t bus;
    uint8_t first;
    uint8_t count;
  };

  // Both are references held for the length of one read_all() call, and the machine is written to
  // in place.
  const ConfigSource& source_;
  ImportedMachine& machine_;
  std::set<uint8_t> buses_seen_;
  std::vector<Claim> claimed_;
  std::vector<size_t> best_;
  long solutions_ = 0;
  long tried_ = 0;
};

}  // namespace

void read_chains(const ConfigSource& source, ImportedMachine& machine) { ChainReader(source, machine).read_all(); }

}  // namespace dump
