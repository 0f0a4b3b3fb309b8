// Processor northbridge registers (bus 0, device 0x18 + node, functions 0 to 4)
// and their fields, in the hardware's own words.
#pragma once

#include "hw/config_space.h"

namespace fabric {
namespace nb {

// ---- Function 0: HyperTransport routing and node identity ----
// Routing table entry for node t: F0 0x40 + 4 x t, written whole.
constexpr NbReg kRoutingTable{0, 0x40};
constexpr NbReg routing_entry(unsigned target) { return nb_reg_at(kRoutingTable, static_cast<uint16_t>(4 * target)); }

constexpr NbReg kNodeId{0, 0x60};
constexpr Field kNodeIdField{2, 0};
constexpr Field kNodeCount{6, 4};             // node count - 1
constexpr Field kDiscoveryToken{19, 16};      // shares its bits with the core total
constexpr Field kCoreTotalLow{20, 16};        // core total - 1, low five bits
constexpr Field kCoreTotalLowNibble{19, 16};  // the same total as the family 0Fh buffer tuning reads it

constexpr NbReg kUnitId{0, 0x64};
constexpr Field kSouthbridgeLink{10, 8};

constexpr NbReg kLinkTransactionControl{0, 0x68};
constexpr Field kConfigLimit{15, 15};

constexpr NbReg kLinkInitControl{0, 0x6C};
constexpr Field kRoutingTableDisable{0, 0};
constexpr Field kDefaultLink{3, 2};
constexpr Field kDefaultSublink{8, 8};

// Per link L (0 to 3 and their sublinks 4 to 7): F0 0x130 + 4 x L.
constexpr NbReg kLinkRetryControl{0, 0x130};
constexpr Field kFastLinkRetryEnable{0, 0};

constexpr NbReg kNodeIdExtension{0, 0x160};
constexpr Field kCoreTotalHigh{18, 16};  // core total - 1, bits 7:5

constexpr NbReg kTrafficDistribution{0, 0x164};
constexpr Field kDistributionLinks{23, 16};
constexpr Field kDistributionControl{15, 0};

// Per link L: F0 0x170 + 4 x L.
constexpr NbReg kLinkExtendedControl{0, 0x170};
constexpr Field kRegangLink{0, 0};
constexpr Field kFastLinkGen3Enable{3, 3};

// Per-link register arrays: link L's register lies 4 x L bytes after link 0's.
constexpr uint16_t kLinkRegisterStride = 4;

// A per-link register of a node. A link the register array has no entry for
// gives kCfgNone, which the access routines refuse, instead of an offset that
// lands on some unrelated register further on. One out-of-line body: the
// inline form only folds the named register into a constant.
FABRIC_INTERNAL_CALL CfgAddr node_link_register(unsigned node, uint32_t register_bits, unsigned link, unsigned links);
FABRIC_FOLDED CfgAddr node_link_reg(unsigned node, NbReg base, unsigned link, unsigned links = kMaxProcessorLinks) {
  return node_link_register(node, nb_register_bits(base), link, links);
}

// ---- Function 1: address maps ----
// Configuration map entry i (0 to 3): F1 0xE0 + 4 x i.
constexpr NbReg kConfigMap{1, 0xE0};
constexpr uint8_t kConfigMapEntries = 4;
constexpr Field kConfigMapEnables{1, 0};   // read enable and write enable
constexpr uint32_t kConfigMapEnabled = 3;  // both enables: the entry is in use
constexpr Field kConfigMapNode{6, 4};
constexpr Field kConfigMapLink{10, 8};
constexpr Field kConfigMapBusBase{23, 16};
constexpr Field kConfigMapBusLimit{31, 24};
constexpr NbReg config_map(unsigned index) { return nb_reg_at(kConfigMap, static_cast<uint16_t>(4 * index)); }

// ---- Function 3: miscellaneous control ----
constexpr NbReg kSriToXbarCommandBuffers{3, 0x70};
constexpr Field kSriCommandBufferField{31, 28};
constexpr NbReg kXbarToSriCommandBuffers{3, 0x78};
constexpr Field kXbarCommandBufferField{14, 8};
constexpr NbReg kPowerControlMisc{3, 0xA0};
constexpr Field kNbClockAddendDisable{8, 8};
constexpr NbReg kClockPowerTimingControl{3, 0xD4};
constexpr Field kNbClockValue{4, 0};
constexpr NbReg kLinkBufferAllocation{3, 0xDC};  // one 6-bit field per link: 8L + 5 : 8L
constexpr uint8_t kLinkBufferAllocationLinks = 4;
constexpr Field link_buffer_allocation(unsigned link) {
  return Field{static_cast<uint8_t>(8 * link + 5), static_cast<uint8_t>(8 * link)};
}
constexpr NbReg kNorthbridgeCapabilities{3, 0xE8};
constexpr Field kNodeCapacity10h{18, 16};
constexpr Field kNodeCapacity0Fh{2, 1};
constexpr Field kCoreCountHigh{15, 15};  // bit 2 of the core field, models 8 and later
constexpr Field kCoreCountLow{13, 12};
constexpr NbReg kCpuIdFamilyModel{3, 0xFC};
constexpr Field kExtendedFamily{27, 20};
constexpr Field kExtendedModel{19, 16};
constexpr Field kBaseFamily{11, 8};
constexpr Field kBaseModel{7, 4};
constexpr Field kModelStepping{7, 0};
// Per link L (0 to 3): F3 0x148 + 4 x L.
constexpr NbReg kLinkBufferTuning{3, 0x148};
constexpr uint8_t kLinkBufferTuningLinks = 4;
constexpr Field kBufferTuningLow{7, 0};
constexpr Field kBufferTuningGanged{15, 14};
constexpr Field kBufferTuningHigh{23, 16};
constexpr NbReg kDisabledCores{3, 0x190};
constexpr Field kDisabledCoreMask6{5, 0};
constexpr Field kDisabledCoreMask4{3, 0};
constexpr NbReg kNbClockSource{3, 0x1FC};
constexpr Field kNbClockFromFuse{0, 0};
constexpr Field kNbClockFuseValue{6, 2};
constexpr Field kNbClockFuseAddend{16, 14};

// ---- Function 4: link power and the divide indicators ----
// F4 0x1E0, 0x1E4, 0x1E8, 0x1EC, 0x1F0.
constexpr NbReg kNbDivideControl{4, 0x1E0};
constexpr uint8_t kNbDivideRegisters = 5;
constexpr Field kNbDivideIndicator{16, 16};

}  // namespace nb

// ---- The HyperTransport capability block of a processor link ----
// Offsets from link_cap_base(node, link).
namespace ht_link {

constexpr uint16_t kLinkControl = 0x04;
constexpr Field kLinkFailure{4, 4};
constexpr Field kEndOfChainTxOff{7, 6};  // End Of Chain bit 6, Transmitter Off bit 7
constexpr Field kCrcError{9, 8};         // write-1-to-clear
constexpr Field kMaxWidthIn{18, 16};
constexpr Field kMaxWidthOut{22, 20};
constexpr Field kWidthInOut{31, 24};  // width in 26:24, width out 30:28

constexpr uint16_t kLinkFrequency = 0x08;
constexpr Field kFrequency{11, 8};
constexpr Field kFrequencyCapability{31, 16};

constexpr uint16_t kBufferCount = 0x10;
// Four 4-bit counts, then three 3-bit counts.
constexpr uint8_t kBufferCountsLow = 4;
constexpr uint8_t kBufferCountsHigh = 3;
constexpr Field kBufferCountFields[kBufferCountsLow + kBufferCountsHigh] = {{3, 0},   {7, 4},   {11, 8}, {15, 12},
                                                                            {18, 16}, {22, 20}, {26, 24}};

constexpr uint16_t kBusNumbers = 0x14;
constexpr Field kSecondaryBus{15, 8};
constexpr Field kSubordinateBus{23, 16};

constexpr uint16_t kLinkType = 0x18;
constexpr Field kLinkTypeFlags{4, 0};
constexpr uint32_t kLinkTypeCoherent = 0x03;     // connected, initialised
constexpr uint32_t kLinkTypeNoncoherent = 0x07;  // connected, initialised, non-coherent

}  // namespace ht_link
}  // namespace fabric
