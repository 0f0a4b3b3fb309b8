/*
 * Follows the chain of capability headers in a function's configuration space and classifies the
 * HyperTransport ones. The walk starts only if the status register announces a list, and each
 * header read supplies both the block that is kept and the pointer to the next one. The predicates
 * and the naming function work on that stored header alone and need no further access to the
 * source.
 */
#include "dump/capability_list.h"

#include <set>

#include "dump/pci_regs.h"
#include "sim/io_device_regs.h"

namespace dump {

using namespace pci_regs;
namespace io = sim::io_regs;

bool CapabilityBlock::is_hypertransport() const { return io::kCapabilityId.get(header) == io::kHtCapabilityId; }
// The interface type bits have this meaning only in a HyperTransport block, so the capability ID
// is tested first.
bool CapabilityBlock::is_slave_primary() const {
  return is_hypertransport() && kHtInterfaceType.get(header) == kSlavePrimaryInterface;
}
bool CapabilityBlock::is_host_secondary() const {
  return is_hypertransport() && kHtInterfaceType.get(header) == kHostSecondaryInterface;
}

bool has_capability_list(const ConfigSource& source, uint8_t bus, uint8_t device, uint8_t function) {
  const std::optional<uint32_t> status = source.read32(bus, device, function, io::kStatusCommand);
  // A status register the source does not show counts as no list.
  return status && io::kCapabilityListPresent.get(*status) != 0;
}

std::vector<CapabilityBlock> capability_list(const ConfigSource& source, uint8_t bus, uint8_t device,
                                             uint8_t function) {
  std::vector<CapabilityBlock> blocks;
  if (!has_capability_list(source, bus, device, function)) return blocks;
  const std::optional<uint32_t> pointer = source.read_bits(bus, device, function, io::kCapabilityPointer, 7, 0);
  if (!pointer) return blocks;
  std::set<uint32_t> seen;
  uint32_t at = *pointer;
  // The insert comes last, so only usable offsets are recorded, and it fails on a repeat. A list
  // 0x40, 0x60, 0x40 therefore yields two blocks and ends.
  while (at >= kFirstCapabilityOffset && at % 4 == 0 && seen.insert(at).second) {
    const std::optional<uint32_t> header = source.read32(bus, device, function, static_cast<uint16_t>(at));
    // Blocks found so far are still returned, so a partly shown function gives a shortened list.
    if (!header) break;
    blocks.push_back(CapabilityBlock{static_cast<uint16_t>(at), *header});
    at = io::kNextCapability.get(*header);
  }
  return blocks;
}

// The capability ID is not looked at here, so the name has meaning only for a header that
// is_hypertransport accepts. The interface type field decides first; the capability type field is
// consulted only when neither interface matches.
std::string hypertransport_block_name(uint32_t header) {
  switch (kHtInterfaceType.get(header)) {
    case kSlavePrimaryInterface:
      return "slave-primary";
    case kHostSecondaryInterface:
      return "host-secondary";
    default:
      break;
  }
  switch (kHtCapabilityType.get(header)) {
    case kTypeSwitch:
      return "switch";
    case kTypeInterruptDiscovery:
      return "interrupt-discovery";
    case kTypeRevisionId:
      return "revision-id";
    case kTypeUnitIdClumping:
      return "unitid-clumping";
    case kTypeExtendedConfig:
      return "extended-config";
    case kTypeAddressMapping:
      return "address-mapping";
    case kTypeMsiMapping:
      return "msi-mapping";
    case kTypeDirectRoute:
      return "direct-route";
    case kTypeVcSet:
      return "vcset";
    case kTypeRetryMode:
      return "retry-mode";
    case kTypeX86Encoding:
      return "x86-encoding";
    case kTypeGen3:
      return "gen3";
    case kTypeFunctionLevelExtension:
      return "function-level-extension";
    case kTypePowerManagement:
      return "power-management";
    default:
      return "reserved";
  }
}

}  // namespace dump
