/*
 * Reads the fabric's registers the way the kernel does and collects, as text, each rule they
 * break. derive() finds the first northbridge and then runs its steps in a fixed order, since
 * later ones use what earlier ones left in the View: the family picks how many links are read, the
 * root bus ranges are what chains are checked against, and the chains found are searched for the
 * southbridge. A failure is recorded without ending the run, except that a bus 0 with no
 * northbridge leaves nothing to check.
 */
#include "dump/kernel_view.h"

#include <cstdio>
#include <optional>

#include "dump/pci_regs.h"
#include "sim/processor_regs.h"

namespace dump {
namespace {

namespace nb = sim::nb_regs;
using sim::Field;

constexpr uint8_t kFirstNorthbridge = 0x18;
constexpr uint8_t kDevicesPerBus = 32;
// Node n sits at device 0x18 + n, so eight nodes fill the devices up to 0x1F, the last one a bus
// can have.
constexpr uint8_t kMostNodes = 8;

// The fields as the kernel reads them, which is not always as wide as the hardware has them.
constexpr Field kKernelNodeCount{7, 4};        // function 0 register 0x60: the node count field and bit 7 above it
constexpr Field kSouthbridgeNode{10, 8};       // function 0 register 0x60
// Two bits hold link numbers 0 to 3, so link 5 would read as 1. Comparisons with a chain's full
// link number therefore mask it with 3.
constexpr Field kKernelSouthbridgeLink{9, 8};  // function 0 register 0x64
constexpr Field kKernelMapChecks{2, 0};        // a map entry counts with reads and writes enabled, device compare off
// Bits 0 and 1 set and bit 2 clear: an entry whose low bits read 3 counts, one that reads 7 or 1
// does not.
constexpr uint32_t kKernelMapValid = 0x3;
constexpr Field kKernelMapLink{9, 8};

// Formats may use fewer than four values, as printf ignores surplus arguments, but their
// conversions must all take unsigned. Text beyond 319 characters is cut.
std::string printed(const char* format, unsigned a, unsigned b = 0, unsigned c = 0, unsigned d = 0) {
  char text[320];
  std::snprintf(text, sizeof text, format, a, b, c, d);
  return text;
}

bool is_northbridge_function0(std::optional<uint32_t> id) {
  if (!id || nb::kVendorId.get(*id) != nb::kNorthbridgeVendorId) return false;
  const uint32_t device = nb::kDeviceId.get(*id);
  return device == nb::kDeviceIdFunction0Of0Fh || device == nb::kDeviceIdFunction0Of10h;
}

struct Chain {
  uint8_t node;
  uint8_t link;
  uint8_t first_bus;
  uint8_t last_bus;
};

// The buses of the chain on a link: its secondary bus and every bus behind
// the bridges that sit there.
Chain chain_on(const ConfigSource& source, uint8_t node, uint8_t link, uint8_t secondary) {
  // Starts as the secondary bus alone and grows to the highest subordinate bus found: secondary 0
  // with bridges reaching 2 and 5 gives buses 0 to 5. A bridge's subordinate number already spans
  // bridges nested behind it, so those are not visited.
  Chain chain{node, link, secondary, secondary};
  for (const FunctionAddress& f : source.functions()) {
    // On bus 0 the devices from 0x18 up are the processors' own functions, not part of a chain.
    if (f.bus != secondary || (f.bus == 0 && f.device >= kFirstNorthbridge)) continue;
    const std::optional<uint32_t> type = source.read32(f.bus, f.device, f.function, pci_regs::kHeaderTypeRegister);
    // Bit 7 of the PCI header type marks a multi-function device; masking it off lets a bridge in
    // such a device match too.
    if (!type || (pci_regs::kHeaderLayout.get(*type) & 0x7F) != pci_regs::kBridgeLayout) continue;
    const std::optional<uint32_t> buses = source.read32(f.bus, f.device, f.function, pci_regs::kBridgeBusNumbers);
    if (!buses) continue;
    const auto subordinate = static_cast<uint8_t>(pci_regs::kBridgeSubordinateBus.get(*buses));
    if (subordinate > chain.last_bus) chain.last_bus = subordinate;
  }
  return chain;
}

std::vector<Chain> chains_of(const ConfigSource& source, uint8_t node, bool family_10h) {
  std::vector<Chain> chains;
  const uint8_t device = static_cast<uint8_t>(kFirstNorthbridge + node);
  const uint8_t links = family_10h ? nb::kLinks10h : nb::kLinks0Fh;
  for (uint8_t link = 0; link < links; ++link) {
    const nb::Reg type = nb::link_reg(link, nb::kLinkType);
    const std::optional<uint32_t> flags = source.read_bits(0, device, type.function, type.offset, 4, 0);
    // Coherent and unconnected links, and those whose type the source does not show, carry no
    // chain to check.
    if (!flags || *flags != nb::kLinkTypeNoncoherent) continue;
    const nb::Reg buses = nb::link_reg(link, nb::kLinkBusNumbers);
    const std::optional<uint32_t> word = source.read32(0, device, buses.function, buses.offset);
    if (!word) continue;
    chains.push_back(chain_on(source, node, link, static_cast<uint8_t>(nb::kSecondaryBus.get(*word))));
  }
  return chains;
}

class View {
 public:
  explicit View(const ConfigSource& source) : source_(source) {}

  KernelView derive() {
    const std::optional<uint8_t> first = first_northbridge();
    if (!first) {
      fail("no northbridge on bus 0: the kernel finds no node and leaves the fabric's buses unknown");
      return view_;
    }
    count_nodes(*first);
    check_order();
    read_root_buses();
    check_chains();
    check_southbridge();
    return view_;
  }

 private:
  void fail(const std::string& text) { view_.failures.push_back(text); }

  // Scans all of bus 0 instead of looking at 0x18 directly, so that a misplaced northbridge is
  // still found and check_order() can report it.
  std::optional<uint8_t> first_northbridge() const {
    for (uint8_t device = 0; device < kDevicesPerBus; ++device) {
      if (is_northbridge_function0(source_.read32(0, device, 0, nb::kIdentification))) return device;
    }
    return std::nullopt;
  }

  void count_nodes(uint8_t device) {
    // The dereference relies on first_northbridge() having just read this same register
    // successfully.
    family_10h_ = nb::kDeviceId.get(*source_.read32(0, device, 0, nb::kIdentification)) == nb::kDeviceIdFunction0Of10h;
    const std::optional<uint32_t> node_id = source_.read32(0, device, 0, nb::kNodeId);
    if (!node_id) {
      fail(printed("00:%02x.0 shows no register 0x60: the kernel's node count is not in the dump", device));
      return;
    }
    // The field holds the count less one. If bits 7:4 read 9, the kernel counts 10 nodes, while
    // bits 6:4 read 1 and mean 2; the two differ when bit 7 is set.
    view_.node_count = kKernelNodeCount.get(*node_id) + 1;
    const unsigned programmed = nb::kNodeCount.get(*node_id) + 1;
    if (view_.node_count != programmed) {
      fail(
          printed("00:%02x.0 register 0x60 bits 7:4 read %u: the kernel counts %u nodes, the node count field 6:4 "
                  "says %u",
                  device, kKernelNodeCount.get(*node_id), view_.node_count, programmed));
    }
  }

  // Northbridges in enumeration order are nodes 0, 1, ...: device 0x18 + n
  // must be there for every n below the count and hold node ID n.
  void check_order() {
    for (uint8_t device = 0; device < kDevicesPerBus; ++device) {
      if (!is_northbridge_function0(source_.read32(0, device, 0, nb::kIdentification))) continue;
      // The number is the order of discovery. With northbridges at 0x18 and 0x1A the second
      // becomes node 1, which belongs at 0x19, so it is reported.
      const unsigned node = view_.northbridges++;
      if (device != kFirstNorthbridge + node) {
        fail(
            printed("the northbridge at 00:%02x.0 is the kernel's node %u, but node %u's northbridge answers at "
                    "device 0x%02x",
                    device, node, node, kFirstNorthbridge + node));
      }
      const std::optional<uint32_t> id = source_.read32(0, device, 0, nb::kNodeId);
      if (id && nb::kNodeIdField.get(*id) != node) {
        fail(printed("the northbridge at 00:%02x.0 holds node ID %u, but the kernel takes it for node %u", device,
                     nb::kNodeIdField.get(*id), node));
      }
    }
    // A count of 0 means that count_nodes() could not read the register and has already said so.
    if (view_.northbridges != view_.node_count && view_.node_count != 0) {
      fail(
          printed("the kernel counts %u nodes, but bus 0 holds %u northbridges", view_.node_count, view_.northbridges));
    }
  }

  void read_root_buses() {
    for (uint8_t i = 0; i < nb::kConfigMapEntries; ++i) {
      const std::optional<uint32_t> entry = source_.read32(0, kFirstNorthbridge, 1, nb::config_map(i));
      if (!entry) {
        fail(printed("node 0's configuration map entry %u (function 1 register 0x%02X) is not in the dump", i,
                     nb::config_map(i)));
        continue;
      }
      if (kKernelMapChecks.get(*entry) != kKernelMapValid) continue;
      RootBusRange range;
      range.first = static_cast<uint8_t>(nb::kConfigMapBusBase.get(*entry));
      range.last = static_cast<uint8_t>(nb::kConfigMapBusLimit.get(*entry));
      range.node = static_cast<uint8_t>(nb::kConfigMapNode.get(*entry));
      range.link = static_cast<uint8_t>(kKernelMapLink.get(*entry));
      // Ranges and printed lines are added in pairs, so both lists keep the order of the map
      // entries.
      view_.root_buses.push_back(range);
      view_.lines.push_back(
          printed("bus: [bus %02x-%02x] on node %x link %x", range.first, range.last, range.node, range.link));
    }
  }

  void check_chains() {
    // Probes all eight places and not just the nodes counted, so a chain on a node the count
    // leaves out is still checked.
    for (uint8_t node = 0; node < kMostNodes; ++node) {
      if (!source_.present(0, static_cast<uint8_t>(kFirstNorthbridge + node), 0)) continue;
      for (const Chain& c : chains_of(source_, node, family_10h_)) {
        chains_.push_back(c);
        bool covered = false;
        for (const RootBusRange& r : view_.root_buses) {
          // One range must hold the whole chain: ranges 00-01 and 02-03 together do not cover a
          // chain on buses 00-03.
          covered =
              covered || (r.node == c.node && r.link == (c.link & 3) && r.first <= c.first_bus && c.last_bus <= r.last);
        }
        if (!covered) {
          fail(
              printed("the chain of node %u link %u (buses %02x-%02x) lies in no configuration map the kernel "
                      "takes that names that node and link",
                      c.node, c.link, c.first_bus, c.last_bus));
        }
      }
    }
  }

  // The southbridge answers on bus 0: its chain is the one that holds bus 0.
  void check_southbridge() {
    const std::optional<uint32_t> node_id = source_.read32(0, kFirstNorthbridge, 0, nb::kNodeId);
    const std::optional<uint32_t> unit_id = source_.read32(0, kFirstNorthbridge, 0, nb::kUnitId);
    if (!node_id || !unit_id) {
      fail(
          "node 0's function 0 registers 0x60 and 0x64 are not in the dump: the southbridge's node and link are "
          "unknown");
      return;
    }
    view_.southbridge_node = static_cast<uint8_t>(kSouthbridgeNode.get(*node_id));
    view_.southbridge_link = static_cast<uint8_t>(kKernelSouthbridgeLink.get(*unit_id));
    for (const Chain& c : chains_) {
      // A chain's range starts at its secondary bus and bus numbers have no negative values, so it
      // holds bus 0 exactly when it starts there.
      if (c.first_bus != 0) continue;
      if (c.node != view_.southbridge_node || (c.link & 3) != view_.southbridge_link) {
        fail(
            printed("the southbridge's chain is node %u link %u (it holds bus 00), but node 0 names node %u link %u "
                    "as the southbridge's (function 0 register 0x60 bits 10:8, 0x64 bits 9:8)",
                    c.node, c.link, view_.southbridge_node, view_.southbridge_link));
      }
      // The first chain that holds bus 0 settles the question, whether it matched or not; the
      // failure below is for when there is none.
      return;
    }
    fail("no chain holds bus 00, where the southbridge answers");
  }

  const ConfigSource& source_;
  KernelView view_;
  bool family_10h_ = false;
  std::vector<Chain> chains_;
};

}  // namespace

KernelView kernel_view(const ConfigSource& source) { return View(source).derive(); }

}  // namespace dump
