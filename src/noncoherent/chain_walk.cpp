#include "entry/events.h"
#include "family/family_ops.h"
#include "hw/bits.h"
#include "hw/capability.h"
#include "hw/io_device_regs.h"
#include "hw/northbridge_regs.h"
#include "noncoherent/noncoherent.h"

namespace fabric {
namespace {

constexpr uint8_t kLastBus = 0xFF;
constexpr uint8_t kFirstUnitId = 1;
// Unit IDs stop below 31; on bus 0 below 24, where devices 0x18 to 0x1F are the processors.
constexpr uint8_t kUnitIdLimit = 31;
constexpr uint8_t kBusZeroUnitIdLimit = 24;
constexpr uint8_t kMaxDeviceNumber = 31;
constexpr uint8_t kNoDepth = 0xFF;  // chain-end depth when no device was numbered

// DeviceList bytes.
constexpr uint8_t kListEnd = 0xFF;
constexpr uint8_t kOrderDeviceNumber = 0x3F;
constexpr uint8_t kOrderLinkGiven = 0x40;
constexpr uint8_t kOrderUpstreamLink1 = 0x80;

// What the walk keeps while it works down one chain.
struct Chain {
  uint8_t node;
  uint8_t link;
  uint8_t secondary;
  uint8_t subordinate;
  uint8_t depth;          // of the next device to number
  uint8_t upstream_link;  // of the device numbered last
  CfgAddr slave_block;    // of the device numbered last, at its new unit ID
};

// ---- bus numbers and the configuration map ----

bool host_numbers_chain(const FabricState* state, Chain* chain) {
  auto on_bus_override = state->config->on_bus_override;
  return on_bus_override != nullptr &&
         on_bus_override(chain->node, chain->link, &chain->secondary, &chain->subordinate);
}

// A bus_increment of 0 reserves no bus: the chain would share the next one.
bool bus_range_left(const FabricState* state, const Chain* chain) {
  if (state->next_bus < state->config->bus_max && state->config->bus_increment != 0) return true;
  post_event(state, EV_CLASS_ERROR, EV_NC_BUS_RANGE_EXHAUSTED, chain->node, chain->link, state->next_bus);
  return false;
}

// Holds for host-numbered chains too: the map has four entries and no more.
bool map_entry_left(const FabricState* state, const Chain* chain) {
  if (state->cfg_maps_used < nb::kConfigMapEntries) return true;
  post_event(state, EV_CLASS_ERROR, EV_NC_CFG_MAPS_FULL, chain->node, chain->link);
  return false;
}

// A block that would run past bus 255 ends there, and the allocator stays
// at 255, which is never below bus_max: later chains are refused rather
// than numbered again from bus 0 onto buses already given.
void reserve_buses(FabricState* state, Chain* chain) {
  unsigned end = unsigned{state->next_bus} + state->config->bus_increment;  // one past the block
  chain->secondary = state->next_bus;
  chain->subordinate = static_cast<uint8_t>(end - 1 > kLastBus ? kLastBus : end - 1);
  state->next_bus = static_cast<uint8_t>(end > kLastBus ? kLastBus : end);
}

bool settle_bus_numbers(FabricState* state, Chain* chain) {
  if (host_numbers_chain(state, chain)) return map_entry_left(state, chain);
  if (!bus_range_left(state, chain) || !map_entry_left(state, chain)) return false;
  reserve_buses(state, chain);
  return true;
}

void open_chain(FabricState* state, const Chain* chain) {
  const FamilyOps* ops = state->ops;
  ops->write_cfg_map(state->cfg_maps_used, chain->secondary, chain->subordinate, chain->node, chain->link, state, ops);
  ++state->cfg_maps_used;
}

// ---- devices and their port pairs ----

CfgAddr device_header(unsigned bus, unsigned device) { return make_cfg_addr(bus, device, 0, 0); }

// The same register of another device number on the same bus.
CfgAddr at_device(CfgAddr addr, unsigned device) {
  return device_header(cfg_bus(addr), device) | (addr & kRegisterMask);
}

// One copy for the places that look the block up.
__attribute__((noinline)) CfgAddr find_slave_block(CfgAddr header) {
  return find_capability(header, ht_io::kSlavePrimaryMask, ht_io::kSlavePrimaryMatch);
}

bool ports_left(const FabricState* state, const Chain* chain) {
  if (state->link_count < kMaxPairs) return true;
  post_event(state, EV_CLASS_ERROR, EV_NC_PORTS_FULL, chain->node, chain->link, chain->depth, state->ops->max_links);
  return false;
}

// Fills the next pair's upstream end and all of the device end but what the
// device itself has to tell; returns the device end.
PortEntry* begin_pair(FabricState* state, const Chain* chain) {
  PortEntry& upstream = near_end(state, state->link_count);
  PortEntry& device = far_end(state, state->link_count);
  upstream.node = chain->node;
  if (chain->depth == 0) {
    upstream.kind = kPortProcessor;
    upstream.link = chain->link;
  } else {
    upstream.kind = kPortIo;
    upstream.link = static_cast<uint8_t>(1 - chain->upstream_link);  // the previous device's other link
    upstream.host_link = chain->link;
    upstream.host_depth = static_cast<uint8_t>(chain->depth - 1);
    upstream.cfg_addr = chain->slave_block;
  }
  device.kind = kPortIo;
  device.node = chain->node;
  device.host_link = chain->link;
  device.host_depth = chain->depth;
  return &device;
}

// Both walks: the device at `header` gets the next pair once one is free.
// Returns its slave block, kCfgNone when the chain ends before it.
__attribute__((noinline)) CfgAddr begin_device(FabricState* state, const Chain* chain, CfgAddr header,
                                               PortEntry** device) {
  if (!ports_left(state, chain)) return kCfgNone;
  *device = begin_pair(state, chain);
  return find_slave_block(header);
}

void record_device(FabricState* state, Chain* chain, PortEntry* device, CfgAddr slave_block, unsigned upstream_link) {
  device->link = upstream_link;
  device->cfg_addr = slave_block;
  chain->upstream_link = upstream_link;
  chain->slave_block = slave_block;
  ++chain->depth;
  ++state->link_count;
}

uint8_t upstream_link_of(CfgAddr slave_block) {
  return static_cast<uint8_t>(read_field(slave_block, ht_io::kMasterHost));
}

// ---- the automatic walk ----

bool unit_ids_fit(const FabricState* state, const Chain* chain, unsigned unit_id, unsigned count) {
  unsigned end = unsigned{unit_id} + count;
  if (end <= kUnitIdLimit && (chain->secondary != 0 || end <= kBusZeroUnitIdLimit)) return true;
  post_event(state, EV_CLASS_ERROR, EV_NC_UNIT_IDS_EXHAUSTED, chain->node, chain->link, chain->depth, unit_id, count);
  return false;
}

// A device reporting no unit at all still answers at its base unit ID:
// counting it as one keeps the next device off that ID.
uint8_t unit_count_of(CfgAddr slave_block) {
  uint8_t count = static_cast<uint8_t>(read_field(slave_block, ht_io::kUnitCount));
  return count == 0 ? 1 : count;
}

bool unit_id_took(const FabricState* state, const Chain* chain, CfgAddr moved_block, unsigned unit_id) {
  if (read_field(moved_block, ht_io::kBaseUnitId) == unit_id) return true;
  post_event(state, EV_CLASS_ERROR, EV_NC_UNIT_ID_MISMATCH, chain->node, chain->link, chain->depth, unit_id);
  return false;
}

// Numbers the device that now answers at device 0, nearest the processor of
// those not yet numbered; false ends the chain.
bool number_next_device(FabricState* state, Chain* chain, uint8_t* unit_id) {
  CfgAddr header = device_header(chain->secondary, 0);
  if (read_reg(header + pci::kIdentification) == pci::kNoDevice) return false;
  PortEntry* device;
  CfgAddr slave_block = begin_device(state, chain, header, &device);
  if (slave_block == kCfgNone) return false;  // no pair, or no unit ID can be given
  uint8_t count = unit_count_of(slave_block);
  if (!unit_ids_fit(state, chain, *unit_id, count)) return false;
  write_field(slave_block, ht_io::kBaseUnitId, *unit_id);
  CfgAddr moved_block = at_device(slave_block, *unit_id);
  if (!unit_id_took(state, chain, moved_block, *unit_id)) return false;
  record_device(state, chain, device, moved_block, upstream_link_of(moved_block));
  *unit_id = static_cast<uint8_t>(*unit_id + count);
  return true;
}

void walk_automatically(FabricState* state, Chain* chain) {
  uint8_t unit_id = kFirstUnitId;
  while (number_next_device(state, chain, &unit_id)) {
  }
  uint8_t last_depth = chain->depth == 0 ? kNoDepth : static_cast<uint8_t>(chain->depth - 1);
  post_event(state, EV_CLASS_INFO, EV_NC_CHAIN_END, chain->node, chain->link, last_depth);
}

// ---- the listed walk ----

// A device number above 31 would spill into the bus field and reach a device
// on another bus: the list is followed no further.
bool is_device_number(unsigned device) { return device <= kMaxDeviceNumber; }

// Section 1; false when the list cannot be followed further. Leaves `at` on the section's end byte.
// A chain has no more unit IDs than kUnitIdLimit to give: a longer section
// is followed no further, so that no list can make the boot take longer.
bool assign_listed_unit_ids(const Chain* chain, const uint8_t** at) {
  for (uint8_t entries = 0; (*at)[0] != kListEnd; *at += 2) {
    if (++entries > kUnitIdLimit) return false;
    uint8_t device = (*at)[0];
    if (!is_device_number(device)) return false;
    CfgAddr slave_block = find_slave_block(device_header(chain->secondary, device));
    if (slave_block == kCfgNone) return false;
    write_field(slave_block, ht_io::kBaseUnitId, (*at)[1]);
  }
  return true;
}

uint8_t listed_upstream_link(unsigned entry, CfgAddr slave_block) {
  if ((entry & kOrderLinkGiven) == 0) return upstream_link_of(slave_block);
  return (entry & kOrderUpstreamLink1) != 0 ? 1 : 0;
}

// Section 2: one pair per device, nearest first.
void record_listed_chain(FabricState* state, Chain* chain, const uint8_t* at) {
  for (; *at != kListEnd; ++at) {
    uint8_t device_number = *at & kOrderDeviceNumber;
    if (!is_device_number(device_number)) return;
    PortEntry* device;
    CfgAddr slave_block = begin_device(state, chain, device_header(chain->secondary, device_number), &device);
    if (slave_block == kCfgNone) return;
    record_device(state, chain, device, slave_block, listed_upstream_link(*at, slave_block));
  }
}

void walk_listed(FabricState* state, Chain* chain, const uint8_t* list) {
  if (list == nullptr) return;  // a list of nothing
  const uint8_t* at = list;
  if (!assign_listed_unit_ids(chain, &at)) return;
  record_listed_chain(state, chain, at + 1);
}

bool host_lists_chain(const FabricState* state, const Chain* chain, const uint8_t** list) {
  auto on_device_list = state->config->on_device_list;
  return on_device_list != nullptr && on_device_list(chain->node, chain->link, list);
}

}  // namespace

void walk_chain(unsigned node, unsigned link, FabricState* state) {
  Chain chain{};
  chain.node = node;
  chain.link = link;
  if (settle_bus_numbers(state, &chain)) {
    open_chain(state, &chain);
    const uint8_t* list = nullptr;
    if (host_lists_chain(state, &chain, &list)) {
      walk_listed(state, &chain, list);
    } else {
      walk_automatically(state, &chain);
    }
  }
}

}  // namespace fabric
