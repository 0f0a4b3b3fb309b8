// The registers of a PCI function's header that the dump's reader needs
// beyond those the model names (the model's own headers name the
// northbridge's registers, the IO device's blocks and what every function's
// capability list shares, and the reader uses those names).
#pragma once

#include <cstdint>

#include "sim/config_function.h"
#include "sim/pci_header_regs.h"

namespace dump {
namespace pci_regs {

using sim::Field;
// The capability list and the HyperTransport block types, as the model names them.
using namespace sim::pci_header;

// ---- every function's header ----
constexpr uint16_t kHeaderTypeRegister = 0x0C;
constexpr Field kHeaderLayout{22, 16};  // bits 6:0 of the header type byte; bit 7 is multi-function
constexpr uint32_t kBridgeLayout = 0x01;
constexpr uint16_t kBridgeBusNumbers = 0x18;  // PCI-to-PCI bridges
constexpr Field kBridgeSecondaryBus{15, 8};
constexpr Field kBridgeSubordinateBus{23, 16};

}  // namespace pci_regs
}  // namespace dump
