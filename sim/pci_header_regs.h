// What every PCI function the model builds shares, processor or IO device:
// the header registers that announce a capability list, the fields every
// capability block begins with, and how a HyperTransport block tells its
// kind. The northbridge's and the IO device's register headers take these
// names from here.
#pragma once

#include <cstdint>

#include "sim/config_function.h"

namespace sim {
namespace pci_header {

using sim::Field;

// ---- configuration header ----
constexpr uint16_t kStatusCommand = 0x04;
constexpr Field kCommand{15, 0};
constexpr Field kCapabilityListPresent{20, 20};
constexpr uint16_t kCapabilityPointer = 0x34;
constexpr Field kCapabilityPointerField{7, 0};
constexpr uint16_t kFirstCapabilityOffset = 0x40;  // no block lies inside the standard header

// ---- every capability block ----
constexpr Field kCapabilityId{7, 0};
constexpr Field kNextCapability{15, 8};
constexpr uint32_t kHtCapabilityId = 0x08;

// ---- a HyperTransport block's header ----
// The link interface blocks use bits 31:29 alone; every other kind has its
// five-bit type in 31:27.
constexpr Field kHtInterfaceType{31, 29};
constexpr uint32_t kSlavePrimaryInterface = 0x0;   // 000b
constexpr uint32_t kHostSecondaryInterface = 0x1;  // 001b
constexpr Field kHtCapabilityType{31, 27};

constexpr uint32_t kTypeSwitch = 0x08;
constexpr uint32_t kTypeInterruptDiscovery = 0x10;
constexpr uint32_t kTypeRevisionId = 0x11;
constexpr uint32_t kTypeUnitIdClumping = 0x12;
constexpr uint32_t kTypeExtendedConfig = 0x13;
constexpr uint32_t kTypeAddressMapping = 0x14;
constexpr uint32_t kTypeMsiMapping = 0x15;
constexpr uint32_t kTypeDirectRoute = 0x16;
constexpr uint32_t kTypeVcSet = 0x17;
constexpr uint32_t kTypeRetryMode = 0x18;
constexpr uint32_t kTypeX86Encoding = 0x19;
constexpr uint32_t kTypeGen3 = 0x1A;
constexpr uint32_t kTypeFunctionLevelExtension = 0x1B;
constexpr uint32_t kTypePowerManagement = 0x1C;

// The HyperTransport blocks that are no link interface, by the names a
// machine description and the dump's reader give them.
struct HtBlockType {
  uint32_t type;  // bits 31:27
  const char* name;
};
constexpr HtBlockType kHtBlockTypes[] = {
    {kTypeSwitch, "switch"},
    {kTypeInterruptDiscovery, "interrupt-discovery"},
    {kTypeRevisionId, "revision-id"},
    {kTypeUnitIdClumping, "unitid-clumping"},
    {kTypeExtendedConfig, "extended-config"},
    {kTypeAddressMapping, "address-mapping"},
    {kTypeMsiMapping, "msi-mapping"},
    {kTypeDirectRoute, "direct-route"},
    {kTypeVcSet, "vcset"},
    {kTypeRetryMode, "retry-mode"},
    {kTypeX86Encoding, "x86-encoding"},
    {kTypeGen3, "gen3"},
    {kTypeFunctionLevelExtension, "function-level-extension"},
    {kTypePowerManagement, "power-management"},
};

// The header of such a block: capability ID 08h, the type, the next pointer.
constexpr uint32_t ht_block_header(uint32_t type, uint32_t next) {
  return kHtCapabilityType.put(kNextCapability.put(kHtCapabilityId, next), type);
}

}  // namespace pci_header
}  // namespace sim
