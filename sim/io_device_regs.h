// The registers of the model's HyperTransport IO device, named from the
// device's side: its configuration header and the capability blocks it lays
// out in function 0. Offsets inside a block are from the block's header.
#pragma once

#include <cstdint>

#include "sim/config_function.h"
#include "sim/link_regs.h"
#include "sim/pci_header_regs.h"

namespace sim {
namespace io_regs {

using sim::Field;
// The link control and frequency fields and the width codes every end of a
// link shares; the header and capability block fields every function shares.
using namespace link_regs;
using namespace pci_header;

// ---- configuration header ----
constexpr uint16_t kIdentification = 0x00;  // vendor 15:0, device 31:16

// ---- capability blocks ----
constexpr uint32_t kPowerManagementId = 0x01;  // the non-HyperTransport block some devices list first

// ---- fixed layout of function 0 ----
// Without blocks before them the link blocks sit at 0x40, 0x60 and 0x80. A
// leading block takes 0x40, then each HyperTransport block of another type
// takes the next 0x10 bytes (its header and zeros), and every link block
// moves up by as much. The whole list stays in the first 256 bytes, where an
// 8-bit capability pointer reaches.
constexpr uint16_t kFirstBlock = 0x40;
constexpr uint16_t kSlaveBlock = 0x40;
constexpr uint16_t kRetryBlock = 0x60;
constexpr uint16_t kGen3Block = 0x80;
constexpr uint16_t kLeadingBlockShift = 0x10;
constexpr uint16_t kLeadingBlockControl = 0x04;
constexpr uint16_t kOtherHtBlockSize = 0x10;
constexpr uint16_t kCapabilitySpaceEnd = 0x100;

// ---- slave/primary interface block ----
constexpr Field kBaseUnitId{20, 16};
constexpr Field kUnitCount{25, 21};
constexpr Field kMasterHost{26, 26};
constexpr Field kDefaultDirection{27, 27};
constexpr Field kDropOnUninitLink{28, 28};
constexpr Field kCapabilityType{31, 29};  // 000b: slave/primary

// Link control for device link L at block + 0x04 + 4L: the fields beside
// those every end of a link has.
constexpr uint16_t kLinkControl0 = 0x04;
constexpr uint16_t kLinkControl1 = 0x08;
constexpr Field kCrcFloodEnable{1, 1};
constexpr Field kCrcForceError{3, 3};

// Link frequency and error for device link L at block + 0x0C + 4L, likewise.
constexpr uint16_t kLinkFrequency0 = 0x0C;
constexpr uint16_t kLinkFrequency1 = 0x10;
constexpr Field kRevision{7, 0};      // link 1: feature bits; read-only either way
constexpr Field kLinkErrors{14, 12};  // protocol, overflow, end-of-chain; write-1-to-clear

constexpr uint16_t link_control(uint8_t link) { return link == 0 ? kLinkControl0 : kLinkControl1; }
constexpr uint16_t link_frequency(uint8_t link) { return link == 0 ? kLinkFrequency0 : kLinkFrequency1; }

// ---- Retry Mode and Gen3 blocks: (header AND mask) = match ----
constexpr uint32_t kExtendedTypeMask = 0xF80000FFu;
constexpr uint32_t kRetryModeHeader = 0xC0000008u;
constexpr uint32_t kGen3Header = 0xD0000008u;

constexpr uint16_t kRetryControl = 0x04;
constexpr Field retry_enable(uint8_t link) { return link == 0 ? Field{0, 0} : Field{16, 16}; }

constexpr uint16_t kGen3LinkControl0 = 0x10;
constexpr uint16_t kGen3LinkControl1 = 0x20;
constexpr Field kGen3FastEnable{3, 3};
constexpr uint16_t gen3_link_control(uint8_t link) { return link == 0 ? kGen3LinkControl0 : kGen3LinkControl1; }

}  // namespace io_regs
}  // namespace sim
