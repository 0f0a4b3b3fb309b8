// Registers of a HyperTransport IO device: the PCI configuration header and
// the HyperTransport capability blocks in its capability list.
#pragma once

#include "hw/config_space.h"

namespace fabric {
namespace pci {

constexpr uint16_t kIdentification = 0x00;  // vendor ID 15:0, device ID 31:16
constexpr uint32_t kNoDevice = 0xFFFFFFFFu;
constexpr uint16_t kStatusCommand = 0x04;
constexpr Field kCapabilityListPresent{20, 20};
constexpr uint16_t kCapabilityPointer = 0x34;
constexpr Field kCapabilityPointerField{7, 0};
constexpr uint16_t kFirstCapabilityOffset = 0x40;  // blocks lie after the 64-byte header

// Every capability block starts with a header word.
constexpr Field kCapabilityId{7, 0};
constexpr Field kNextCapability{15, 8};

}  // namespace pci

namespace ht_io {

constexpr uint32_t kHtCapabilityId = 0x08;

// Slave/primary interface block: (header AND mask) = match.
constexpr uint32_t kSlavePrimaryMask = 0xE00000FFu;
constexpr uint32_t kSlavePrimaryMatch = 0x00000008u;
constexpr Field kBaseUnitId{20, 16};
constexpr Field kUnitCount{25, 21};
constexpr Field kMasterHost{26, 26};

// Per device link (0 or 1): the link 1 registers lie 4 bytes above link 0's.
constexpr uint16_t kLinkControl0 = 0x04;    // widths, as a processor link's control register
constexpr uint16_t kLinkFrequency0 = 0x0C;  // frequency 11:8, errors 14:12, capability 31:16
constexpr uint16_t kLink1Offset = 0x04;
constexpr Field kLinkErrors{14, 12};  // protocol, overflow, end-of-chain errors; write-1-to-clear
constexpr uint8_t kDeviceLinks = 2;
// Fields of the link control and link frequency registers.
constexpr Field kMaxWidthIn{18, 16};
constexpr Field kMaxWidthOut{22, 20};
constexpr Field kWidthInOut{31, 24};  // width in 26:24, width out 30:28
constexpr Field kFrequency{11, 8};
constexpr Field kFrequencyCapability{31, 16};

// Retry Mode and Gen3 blocks: (header AND mask) = match.
constexpr uint32_t kExtendedTypeMask = 0xF80000FFu;
constexpr uint32_t kRetryModeMatch = 0xC0000008u;
constexpr uint32_t kGen3Match = 0xD0000008u;
constexpr uint16_t kRetryControl = 0x04;  // link retry enable: bit 0 for link 0, bit 16 for link 1
constexpr Field kRetryEnable[kDeviceLinks] = {{0, 0}, {16, 16}};
constexpr uint16_t kGen3LinkControl0 = 0x10;  // per link, 0x10 apart
constexpr uint16_t kGen3LinkStride = 0x10;
constexpr Field kGen3FastEnable{3, 3};

}  // namespace ht_io
}  // namespace fabric
