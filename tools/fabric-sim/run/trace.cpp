/*
 * Turns the board's recorded configuration accesses into named entries and prints them as a table.
 * decode_trace splits each address into bus, device, function and register, then sends processor
 * accesses to the per-function name tables and IO accesses to name_io_access. IO naming takes the
 * chain from the configuration map as the run left it, but the unit IDs from a UnitIdReplay that
 * starts at reset and follows the writes, so accesses must be decoded in recorded order. A lookup
 * that knows no name returns an empty string, which decode_trace replaces with the register
 * number.
 */
#include "fabric-sim/run/trace.h"

#include <cstdio>
#include <map>
#include <set>

#include "fabric-sim/description/names.h"
#include "sim/board.h"
#include "sim/io_device_regs.h"
#include "sim/processor_regs.h"

namespace fabric_sim {
namespace {

namespace nb = sim::nb_regs;
namespace io = sim::io_regs;

// On bus 0, device numbers from here up are processors: 0x18 is node 0, and 0x1F, the highest a
// 5-bit device field holds, is node 7.
constexpr uint8_t kNodeDeviceBase = 0x18;

// `link` counts 0 to 7 across functions 0 and 4, and `offset` is relative to that link's own
// block, so one table serves both functions. An offset without a name still tells the link.
std::string link_block_register(unsigned link, uint16_t offset) {
  const std::string name = link_name(link, link >= 4);
  switch (offset) {
    case 0x00:
      return name + " capability header";
    case nb::kLinkControl:
      return name + " link control";
    case nb::kLinkFrequency:
      return name + " link frequency";
    case nb::kLinkBufferCount:
      return name + " buffer count";
    case nb::kLinkBusNumbers:
      return name + " bus numbers";
    case nb::kLinkType:
      return name + " link type";
    default:
      return name + " capability block +" + hex(offset, 2);
  }
}

std::string indexed(const char* what, unsigned index) { return std::string(what) + " " + std::to_string(index); }

// Ranges are half-open and tested before the single registers. The distance from a range's base,
// divided by the 4 bytes of a register, is the index: routing table base + 8 is the entry for node
// 2.
std::string function0_name(uint16_t reg) {
  if (reg >= nb::kRoutingTable && reg < nb::routing_entry(nb::kRouteTargets)) {
    return indexed("routing entry for node", (reg - nb::kRoutingTable) / 4u);
  }
  if (reg >= nb::kLinkBlocks && reg < nb::kLinkBlocks + 4 * nb::kLinkBlockStride) {
    // The quotient by the stride is the link and the remainder the offset in its block: two
    // strides plus kLinkFrequency past the base is link 2's frequency register.
    return link_block_register((reg - nb::kLinkBlocks) / nb::kLinkBlockStride,
                               static_cast<uint16_t>((reg - nb::kLinkBlocks) % nb::kLinkBlockStride));
  }
  if (reg >= nb::kLinkRetryControl && reg < nb::per_link(nb::kLinkRetryControl, 8)) {
    return link_name((reg - nb::kLinkRetryControl) / 4u, false) + " retry control";
  }
  if (reg >= nb::kLinkExtendedControl && reg < nb::per_link(nb::kLinkExtendedControl, 8)) {
    const unsigned link = (reg - nb::kLinkExtendedControl) / 4u;
    return link_name(link, link >= 4) + " extended control";
  }
  switch (reg) {
    case nb::kNodeId:
      return "node ID";
    case nb::kUnitId:
      return "unit ID";
    case nb::kLinkTransactionControl:
      return "link transaction control";
    case nb::kLinkInitControl:
      return "link init control";
    case nb::kNodeIdExtension:
      return "node ID extension";
    case nb::kTrafficDistribution:
      return "traffic distribution";
    default:
      return "";
  }
}

std::string function3_name(uint16_t reg) {
  // One 4-byte register per link: with the base at 0x148, register 0x150 gives (0x150 - 0x148) / 4
  // = link 2.
  if (reg >= nb::kLinkBufferTuning && reg < nb::per_link(nb::kLinkBufferTuning, nb::kBufferTuningLinks)) {
    return link_name((reg - nb::kLinkBufferTuning) / 4u, false) + " buffer tuning";
  }
  switch (reg) {
    case nb::kSriToXbarBuffers:
      return "SRI-to-XBAR buffer counts";
    case nb::kXbarToSriBuffers:
      return "XBAR-to-SRI buffer counts";
    case nb::kPowerControlMisc:
      return "power control miscellaneous";
    case nb::kClockPowerTiming:
      return "clock power/timing control";
    case nb::kLinkBufferAllocation:
      return "link buffer allocation";
    case nb::kNorthbridgeCapabilities:
      return "northbridge capabilities";
    case nb::kCpuIdFamilyModel:
      return "CPUID family and model";
    case nb::kDisabledCores:
      return "disabled cores";
    case nb::kNbClockSource:
      return "northbridge clock source";
    default:
      return "";
  }
}

std::string function4_name(uint16_t reg) {
  if (reg >= nb::kLinkBlocks && reg < nb::kLinkBlocks + 4 * nb::kLinkBlockStride) {
    // Function 4 repeats function 0's block layout for the upper links, hence the 4 added to the
    // quotient.
    return link_block_register(4 + (reg - nb::kLinkBlocks) / nb::kLinkBlockStride,
                               static_cast<uint16_t>((reg - nb::kLinkBlocks) % nb::kLinkBlockStride));
  }
  if (reg >= nb::kNbDivideControl && reg < nb::kNbDivideControl + 4 * nb::kNbDivideRegisters) {
    return indexed("northbridge divide control", (reg - nb::kNbDivideControl) / 4u);
  }
  return "";
}

// `offset` counts from the start of the block. An offset not in `names` keeps the block's name
// with the bare offset, so the result is never empty.
std::string block_register(const char* block, uint16_t offset,
                           std::initializer_list<std::pair<uint16_t, const char*>> names) {
  for (const auto& [at, name] : names) {
    if (at == offset) return std::string(block) + " " + name;
  }
  return std::string(block) + " +" + hex(offset, 2);
}

// The header of a block of the device's capability list other than those
// named above: "capability 0x01 header". Read from the stored registers; a
// list that loops is walked once.
std::string capability_header_name(const sim::IoDevice& device, uint16_t reg) {
  const sim::RegisterFile& f0 = device.f0();
  std::set<uint16_t> seen;
  // The mask clears the pointer's low two bits, a zero pointer ends the list, and a failed insert
  // means the offset was already visited, which ends a loop.
  for (auto at = static_cast<uint16_t>(io::kCapabilityPointerField.get(f0.peek(io::kCapabilityPointer)) & 0xFC);
       at != 0 && seen.insert(at).second; at = static_cast<uint16_t>(io::kNextCapability.get(f0.peek(at)) & 0xFC)) {
    if (at == reg) return "capability " + hex(io::kCapabilityId.get(f0.peek(at)), 2) + " header";
  }
  return "";
}

// Names a device register from the blocks of the device that holds it.
std::string device_register_name(const sim::IoDevice* device, uint16_t reg) {
  switch (reg) {
    case io::kIdentification:
      return "identification";
    case io::kStatusCommand:
      return "status and command";
    case io::kCapabilityPointer:
      return "capabilities pointer";
    default:
      break;
  }
  // The standard header registers above are named even when no device is known to answer;
  // everything below needs the device's own block positions.
  if (!device) return "";
  // A block at 0 is one the device lacks; without that test a missing block would claim registers
  // 0x00 to 0x1F.
  auto inside = [reg](uint16_t block) { return block != 0 && reg >= block && reg < block + 0x20; };
  if (inside(device->slave_block())) {
    return block_register("slave/primary", static_cast<uint16_t>(reg - device->slave_block()),
                          {{0x00, "header"},
                           {io::kLinkControl0, "link 0 control"},
                           {io::kLinkControl1, "link 1 control"},
                           {io::kLinkFrequency0, "link 0 frequency"},
                           {io::kLinkFrequency1, "link 1 frequency"}});
  }
  if (inside(device->retry_block())) {
    return block_register("Retry Mode", static_cast<uint16_t>(reg - device->retry_block()),
                          {{0x00, "header"}, {io::kRetryControl, "retry control"}});
  }
  // The window is 0x30 bytes here, wider than the 0x20 that `inside` allows.
  if (device->gen3_block() != 0 && reg >= device->gen3_block() && reg < device->gen3_block() + 0x30) {
    return block_register(
        "Gen3", static_cast<uint16_t>(reg - device->gen3_block()),
        {{0x00, "header"}, {io::kGen3LinkControl0, "link 0 control"}, {io::kGen3LinkControl1, "link 1 control"}});
  }
  return capability_header_name(*device, reg);
}

// The chain a bus belongs to after the run: the boot processor's map entry
// that covers it names the host node and link.
const sim::IoChain* chain_of_bus(const sim::Board& board, uint8_t bus) {
  for (uint8_t i = 0; i < nb::kConfigMapEntries; ++i) {
    const sim::ConfigMapEntry e = board.config_map_entry(board.boot_position(), i);
    // The first entry that covers the bus decides; when none does, the result is null and the
    // access is named without a device.
    if (!e.covers(bus)) continue;
    const int position = board.position_of_node(e.node);
    return position < 0 ? nullptr : board.chain_at(position, e.link);
  }
  return nullptr;
}

// Which device of a chain answers at which device number as the trace goes:
// every device at unit ID 0 from reset (the trace starts with the board), and
// each write to a device's Base UnitID that the device takes moving it. So an
// access is named by the device that answered it then, not by where the
// devices ended up: after a tunnel has moved, the device behind it answers
// at 0.
class UnitIdReplay {
 public:
  // The chain's device that answers at `number` now, nearest first as the chain routes; -1 for none.
  int device_at(const sim::IoChain& chain, uint8_t number) {
    const std::vector<uint8_t>& ids = unit_ids(chain);
    for (size_t i = 0; i < chain.size(); ++i) {
      // A device answers at unit_count() numbers from its base: at base 1 with two units it takes
      // 1 and 2, so a request to 0 goes on to the next device still at 0.
      if (number >= ids[i] && number < ids[i] + chain.device(i).unit_count()) return static_cast<int>(i);
    }
    return -1;
  }

  // `device` must be an index device_at returned, not -1. Only a write to the first register of
  // the slave block moves a device, and only if its unit ID sticks.
  void note_write(const sim::IoChain& chain, int device, uint16_t reg, uint32_t value) {
    const sim::IoDevice& d = chain.device(static_cast<size_t>(device));
    if (d.slave_block() == 0 || reg != d.slave_block() || !d.params().unit_id_sticks) return;
    unit_ids(chain)[static_cast<size_t>(device)] = static_cast<uint8_t>(io::kBaseUnitId.get(value));
  }

 private:
  std::vector<uint8_t>& unit_ids(const sim::IoChain& chain) {
    auto [at, added] = unit_ids_.try_emplace(&chain);
    // A chain seen for the first time gets one zero per device, the state at reset.
    if (added) at->second.assign(chain.size(), 0);
    return at->second;
  }

  // Keyed by address, so the board's chains must stay in place while the replay is in use.
  std::map<const sim::IoChain*, std::vector<uint8_t>> unit_ids_;
};

void name_io_access(const sim::Board& board, UnitIdReplay& replay, uint8_t bus, uint8_t device_number, TraceEntry& t) {
  t.target = "bus " + hex(bus, 2) + " dev " + hex(device_number, 2).substr(2);
  const sim::IoChain* chain = chain_of_bus(board, bus);
  const int at = chain ? replay.device_at(*chain, device_number) : -1;
  const sim::IoDevice* device = at < 0 ? nullptr : &chain->device(static_cast<size_t>(at));
  if (device) t.target += " (D" + std::to_string(at) + ")";
  t.register_name = t.function == 0 ? device_register_name(device, t.reg) : "";
  // Noted only after the access is named: the write that moves a device is still answered at its
  // old number, and the new one counts from the next access.
  if (device && t.write && t.function == 0) replay.note_write(*chain, at, t.reg, t.value);
}

}  // namespace

// Empty for a register or function without a name here; callers must supply their own fallback.
std::string northbridge_register_name(uint8_t function, uint16_t reg) {
  switch (function) {
    case 0:
      return function0_name(reg);
    case 1:
      if (reg >= nb::kConfigMap && reg < nb::config_map(nb::kConfigMapEntries)) {
        return indexed("configuration map", (reg - nb::kConfigMap) / 4u);
      }
      return "";
    case 3:
      return function3_name(reg);
    case 4:
      return function4_name(reg);
    default:
      return "";
  }
}

std::vector<TraceEntry> decode_trace(const sim::Board& board) {
  std::vector<TraceEntry> out;
  // One replay for the whole trace, since each entry depends on the unit ID writes before it.
  UnitIdReplay replay;
  for (const sim::Access& a : board.cfg_accesses()) {
    TraceEntry t;
    t.sequence = out.size() + 1;
    t.write = a.kind == sim::AccessKind::CfgWrite;
    t.address = a.where;
    t.value = static_cast<uint32_t>(a.value);
    t.before = static_cast<uint32_t>(a.before);
    // Bus in bits 27:20, device in 19:15, function in 14:12, register in 11:0. Address 0xCB0DC is
    // bus 0, device 0x19, function 3, register 0x0DC: node 1.
    const auto bus = static_cast<uint8_t>(a.where >> 20);
    const auto device = static_cast<uint8_t>((a.where >> 15) & 0x1F);
    t.function = static_cast<uint8_t>((a.where >> 12) & 7);
    t.reg = static_cast<uint16_t>(a.where & 0xFFF);
    // On other buses, device numbers from 0x18 up are ordinary IO unit IDs, so the bus must be
    // tested too.
    if (bus == 0 && device >= kNodeDeviceBase) {
      t.target = "node " + std::to_string(device - kNodeDeviceBase);
      t.register_name = northbridge_register_name(t.function, t.reg);
    } else {
      name_io_access(board, replay, bus, device, t);
    }
    if (t.register_name.empty()) t.register_name = "register " + hex(t.reg, 3);
    out.push_back(t);
  }
  return out;
}

void write_trace(std::ostream& out, const std::vector<TraceEntry>& trace) {
  // The heading's columns match the field widths of the format below; change the two together.
  out << "# Every configuration access of the run, in order.\n"
      << "#     seq  R/W  target                 fn  reg    register                          value\n";
  char line[200];
  for (const TraceEntry& t : trace) {
    // snprintf cuts a row that would overflow `line`; a name longer than its column only pushes
    // the rest to the right.
    std::snprintf(line, sizeof line, "%9zu  %s    %-22s F%u  0x%03X  %-32s  0x%08X", t.sequence, t.write ? "W" : "R",
                  t.target.c_str(), t.function, t.reg, t.register_name.c_str(), t.value);
    out << line;
    // The old value is shown only where a write changed it, so a write that left the register as
    // it was carries no note.
    if (t.write && t.before != t.value) out << "  (was " << hex(t.before, 8) << ")";
    out << "\n";
  }
}

}  // namespace fabric_sim
