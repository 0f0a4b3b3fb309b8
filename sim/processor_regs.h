// The northbridge registers of the model's processors, named from the
// processor's side: functions 0 to 4 of device 0x18 + node. Offsets inside a
// link's capability block are from the block's base.
#pragma once

#include <cstdint>

#include "sim/config_function.h"
#include "sim/link_regs.h"

namespace sim {
namespace nb_regs {

using sim::Field;
// The link control and frequency fields and the width codes every end of a
// link shares.
using namespace link_regs;

// A register of one function.
struct Reg {
  uint8_t function;
  uint16_t offset;
};

constexpr uint8_t kFunctions10h = 5;  // functions 0 to 4
constexpr uint8_t kFunctions0Fh = 4;  // functions 0 to 3: no second sublinks, no clock-divide registers
constexpr uint8_t kLinks10h = 8;      // links 0 to 3 and their second sublinks 4 to 7
constexpr uint8_t kLinks0Fh = 3;      // links 0 to 2, unsplit
constexpr uint8_t kRouteTargets = 8;

// ---- every function: the identification real northbridges carry ----
constexpr uint16_t kIdentification = 0x00;  // vendor 15:0, device 31:16
constexpr Field kVendorId{15, 0};
constexpr Field kDeviceId{31, 16};
constexpr uint16_t kNorthbridgeVendorId = 0x1022;
// Function F's device ID is the family's function 0 ID + F.
constexpr uint16_t kDeviceIdFunction0Of0Fh = 0x1100;  // functions 0 to 3: 0x1100 to 0x1103
constexpr uint16_t kDeviceIdFunction0Of10h = 0x1200;  // functions 0 to 4: 0x1200 to 0x1204

// ---- function 0: routing and node identity ----
constexpr uint16_t kRoutingTable = 0x40;  // entry for node t at 0x40 + 4t
constexpr uint16_t routing_entry(uint8_t target) { return static_cast<uint16_t>(kRoutingTable + 4 * target); }

// Where the three routes of an entry lie: bit 0 of each is the node itself,
// bit 1 + L link L.
struct RouteLayout {
  Field request;
  Field response;
  Field broadcast;
};
constexpr RouteLayout kRoutes10h{{8, 0}, {17, 9}, {26, 18}};
constexpr RouteLayout kRoutes0Fh{{3, 0}, {11, 8}, {19, 16}};
constexpr uint32_t kRouteSelf = 1;

// The one link a route names, or kNoRouteLink where it names no link, several,
// or the node itself.
constexpr uint8_t kNoRouteLink = 0xFF;
constexpr uint8_t route_link(uint32_t links) {
  if (links == 0 || (links & (links - 1)) != 0 || links == kRouteSelf) return kNoRouteLink;
  return static_cast<uint8_t>(__builtin_ctz(links) - 1);
}

constexpr uint16_t kNodeId = 0x60;
constexpr Field kNodeIdField{2, 0};
constexpr Field kNodeCount{6, 4};       // node count - 1
constexpr Field kCoreTotalLow{20, 16};  // core total - 1, bits 4:0; the discovery token is 19:16
constexpr Field kDiscoveryToken{19, 16};

constexpr uint16_t kUnitId = 0x64;
constexpr Field kSouthbridgeLink{10, 8};

constexpr uint16_t kLinkTransactionControl = 0x68;
constexpr Field kConfigLimit{15, 15};

constexpr uint16_t kLinkInitControl = 0x6C;
constexpr Field kRoutingTableDisable{0, 0};
constexpr Field kDefaultLink{3, 2};     // link number bits 1:0
constexpr Field kDefaultSublink{8, 8};  // link number bit 2

constexpr uint16_t kLinkRetryControl = 0x130;  // + 4L
constexpr Field kFastLinkRetryEnable{0, 0};
constexpr uint16_t kLinkExtendedControl = 0x170;  // + 4L
constexpr Field kRegang{0, 0};
constexpr Field kFastLinkGen3Enable{3, 3};
constexpr uint16_t per_link(uint16_t base, uint8_t link) { return static_cast<uint16_t>(base + 4 * link); }

constexpr uint16_t kNodeIdExtension = 0x160;      // family 10h
constexpr Field kCoreTotalHigh{18, 16};           // core total - 1, bits 7:5
constexpr uint16_t kTrafficDistribution = 0x164;  // family 10h
constexpr Field kDistributionLinks{23, 16};
constexpr Field kDistributionControl{15, 0};

// ---- a link's HyperTransport capability block ----
// Links 0 to 3 at function 0 0x80 + 0x20L; their second sublinks 4 to 7 at
// the same offsets in function 4.
constexpr uint16_t kLinkBlocks = 0x80;
constexpr uint16_t kLinkBlockStride = 0x20;
constexpr Reg link_block(uint8_t link) {
  return Reg{static_cast<uint8_t>(link < 4 ? 0 : 4),
             static_cast<uint16_t>(kLinkBlocks + kLinkBlockStride * (link & 3))};
}
constexpr Reg link_reg(uint8_t link, uint16_t offset) {
  return Reg{link_block(link).function, static_cast<uint16_t>(link_block(link).offset + offset)};
}

// Link control and frequency: the fields beside those every end of a link has.
constexpr uint16_t kLinkControl = 0x04;
constexpr Field kLinkFailure{4, 4};  // write-1-to-clear

constexpr uint16_t kLinkFrequency = 0x08;

constexpr uint16_t kLinkBufferCount = 0x10;
constexpr uint32_t kBufferCountFields = 0x0777FFFFu;  // 3:0, 7:4, 11:8, 15:12, 18:16, 22:20, 26:24

constexpr uint16_t kLinkBusNumbers = 0x14;
constexpr Field kSecondaryBus{15, 8};
constexpr Field kSubordinateBus{23, 16};

constexpr uint16_t kLinkType = 0x18;
constexpr Field kLinkTypeFlags{4, 0};  // bit 0 connected, 1 initialised, 2 non-coherent
constexpr uint32_t kLinkTypeCoherent = 0x03;
constexpr uint32_t kLinkTypeNoncoherent = 0x07;
constexpr uint32_t kLinkTypeUnconnected = 0x00;

// ---- function 1: configuration map entries 0 to 3 at 0xE0 + 4i ----
constexpr uint16_t kConfigMap = 0xE0;
constexpr uint8_t kConfigMapEntries = 4;
constexpr uint16_t config_map(uint8_t index) { return static_cast<uint16_t>(kConfigMap + 4 * index); }
constexpr Field kConfigMapEnables{1, 0};
constexpr Field kConfigMapNode{6, 4};
constexpr Field kConfigMapLink{10, 8};
constexpr Field kConfigMapBusBase{23, 16};
constexpr Field kConfigMapBusLimit{31, 24};

// ---- function 3: miscellaneous control ----
constexpr uint16_t kSriToXbarBuffers = 0x70;
constexpr Field kSriCommandBuffers{31, 28};
constexpr uint16_t kXbarToSriBuffers = 0x78;
constexpr Field kXbarCommandBuffers{14, 8};
constexpr uint16_t kPowerControlMisc = 0xA0;  // family 10h
constexpr Field kNbClockAddendDisable{8, 8};
constexpr uint16_t kClockPowerTiming = 0xD4;  // family 10h
constexpr Field kNbClockValue{4, 0};
constexpr uint16_t kLinkBufferAllocation = 0xDC;
constexpr uint32_t kLinkBufferAllocationFields = 0x3F3F3F3Fu;  // 8L + 5 : 8L for L 0 to 3
constexpr uint16_t kNorthbridgeCapabilities = 0xE8;
constexpr Field kNodeCapacity10h{18, 16};
constexpr Field kNodeCapacity0Fh{2, 1};
constexpr Field kCoreCountHigh{15, 15};  // cores - 1, bit 2 (family 10h model 8 and later)
constexpr Field kCoreCountLow{13, 12};   // cores - 1, bits 1:0
constexpr uint16_t kCpuIdFamilyModel = 0xFC;
constexpr Field kExtendedFamily{27, 20};
constexpr Field kExtendedModel{19, 16};
constexpr Field kBaseFamily{11, 8};
constexpr Field kBaseModel{7, 4};
constexpr Field kStepping{3, 0};
constexpr uint16_t kLinkBufferTuning = 0x148;              // + 4L, L 0 to 3, family 10h
constexpr uint32_t kLinkBufferTuningFields = 0x00FFC0FFu;  // 7:0, 15:14, 23:16
constexpr uint8_t kBufferTuningLinks = 4;
constexpr uint16_t kDisabledCores = 0x190;  // family 10h
constexpr Field kDisabledCoreMask{7, 0};
constexpr uint16_t kNbClockSource = 0x1FC;  // family 10h
constexpr Field kNbClockFromFuse{0, 0};
constexpr Field kNbClockFuseValue{6, 2};
constexpr Field kNbClockFuseAddend{16, 14};

// ---- function 4 (family 10h): northbridge clock divide ----
constexpr uint16_t kNbDivideControl = 0x1E0;  // 0x1E0, 0x1E4, 0x1E8, 0x1EC, 0x1F0
constexpr uint8_t kNbDivideRegisters = 5;
constexpr uint16_t kNbDivideIndicatorReg = 0x1E8;  // the one the model's divided clocks report in
constexpr Field kNbDivideIndicator{16, 16};

}  // namespace nb_regs
}  // namespace sim
