// The registers of a PCI function's header and of HyperTransport capability
// blocks that the dump's reader needs beyond those the model names (the model's
// own headers name the northbridge's registers and the IO device's blocks, and
// the reader uses those names).
#pragma once

#include <cstdint>

#include "sim/config_function.h"

namespace dump {
namespace pci_regs {

using sim::Field;

// ---- every function's header ----
constexpr uint16_t kHeaderTypeRegister = 0x0C;
constexpr Field kHeaderLayout{22, 16};  // bits 6:0 of the header type byte; bit 7 is multi-function
constexpr uint32_t kBridgeLayout = 0x01;
constexpr uint16_t kBridgeBusNumbers = 0x18;  // PCI-to-PCI bridges
constexpr Field kBridgeSecondaryBus{15, 8};
constexpr Field kBridgeSubordinateBus{23, 16};
constexpr uint8_t kFirstCapabilityOffset = 0x40;  // no block lies inside the standard header

// ---- a HyperTransport capability block's header ----
constexpr Field kHtCapabilityType{31, 27};  // five bits; slave/primary and host/secondary use only 31:29
constexpr Field kHtInterfaceType{31, 29};
constexpr uint32_t kSlavePrimaryInterface = 0x0;   // 000b in bits 31:29
constexpr uint32_t kHostSecondaryInterface = 0x1;  // 001b in bits 31:29

// The five-bit types of the blocks that are no link interface.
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

}  // namespace pci_regs
}  // namespace dump
