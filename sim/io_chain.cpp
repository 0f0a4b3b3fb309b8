// IO chains and the travel of configuration requests to them: the boot
// processor's configuration map picks the node and link, the coherent fabric
// carries the request there, and the link passes it down its chain only when
// the request's bus is the link's secondary bus. On the chain the nearest
// device whose unit range holds the device number takes it; a request no
// device claims is how the end of a chain is found, so it is no fault.
#include <optional>
#include <stdexcept>
#include <string>

#include "sim/board.h"
#include "sim/format.h"
#include "sim/io_device_regs.h"
#include "sim/processor_regs.h"

namespace sim {
namespace {

// The first entry of the boot processor's map that covers the bus: the
// processor takes the first match.
std::optional<ConfigMapEntry> map_entry_for(const Board& board, uint8_t bus) {
  for (uint8_t i = 0; i < nb_regs::kConfigMapEntries; ++i) {
    const ConfigMapEntry entry = board.config_map_entry(board.boot_position(), i);
    if (entry.covers(bus)) return entry;
  }
  return std::nullopt;
}

uint8_t secondary_bus(const Processor& processor, uint8_t link) {
  const nb_regs::Reg bus_numbers = nb_regs::link_reg(link, nb_regs::kLinkBusNumbers);
  return static_cast<uint8_t>(nb_regs::kSecondaryBus.get(processor.f(bus_numbers.function).peek(bus_numbers.offset)));
}

}  // namespace

IoDevice& IoChain::add_device(const IoDeviceSpec& params) {
  const std::string name = format("device %u behind processor %u link %u", static_cast<unsigned>(devices_.size()),
                                  static_cast<unsigned>(position_), link_);
  devices_.push_back(std::make_unique<IoDevice>(machine_, params, name));
  negotiate_reset_widths(*devices_.back());
  return *devices_.back();
}

// A processor's end and a device's lay out link control alike, so one
// negotiation serves the first link of a chain and every link after it.
void IoChain::negotiate_reset_widths(IoDevice& added) {
  using namespace io_regs;
  if (board_ == nullptr || added.slave_block() == 0) return;
  RegisterFile* up_regs;
  uint16_t up_control;
  IoDevice* previous = nullptr;
  if (devices_.size() == 1) {
    const nb_regs::Reg control = nb_regs::link_reg(link_, nb_regs::kLinkControl);
    up_regs = &board_->processor(position_).f(control.function);
    up_control = control.offset;
  } else {
    previous = devices_[devices_.size() - 2].get();
    if (previous->slave_block() == 0) return;
    up_regs = &previous->f0();
    up_control = static_cast<uint16_t>(previous->slave_block() + link_control(1 - previous->upstream_link()));
  }
  const uint16_t down_control = static_cast<uint16_t>(added.slave_block() + link_control(added.upstream_link()));
  link_regs::set_negotiated_widths(link_regs::reported_end(*up_regs, up_control),
                                   link_regs::reported_end(added.f0(), down_control));
  // Ends that start warm keep the widths an earlier boot left.
  if (previous == nullptr) {
    board_->processor(position_).restore_start_widths(link_);
  } else {
    previous->restore_start_widths(static_cast<uint8_t>(1 - previous->upstream_link()));
  }
  added.restore_start_widths(added.upstream_link());
}

IoChain& Board::add_chain(int position, uint8_t link) {
  if (peer(position, link).kind != LinkPeer::kNone) {
    throw std::logic_error(format("processor %u link %u is already connected", static_cast<unsigned>(position), link));
  }
  processor(position).require_connectable(link, "given a chain");
  ProcessorLinkSpec link_spec = processor(position).params().links.at(link);
  link_spec.type = LinkType::kNoncoherent;
  processor(position).set_link(link, link_spec);
  peers_.at(position).at(link) = LinkPeer{LinkPeer::kChain, -1, 0};
  ++routing_changes_;
  chains_.push_back(std::make_unique<IoChain>(this, position, link));
  chains_.back()->board_ = this;
  return *chains_.back();
}

IoChain* Board::chain_at(int position, uint8_t link) {
  for (auto& chain : chains_) {
    if (chain->position() == position && chain->link() == link) return chain.get();
  }
  return nullptr;
}

const IoChain* Board::chain_at(int position, uint8_t link) const {
  return const_cast<Board*>(this)->chain_at(position, link);
}

ConfigMapEntry Board::config_map_entry(int position, uint8_t index) const {
  using namespace nb_regs;
  const uint32_t word = processor(position).f(1).peek(config_map(index));
  ConfigMapEntry entry;
  entry.index = index;
  entry.enabled = (word & kConfigMapEnables.mask()) == kConfigMapEnables.mask();
  entry.node = static_cast<uint8_t>(kConfigMapNode.get(word));
  entry.link = static_cast<uint8_t>(kConfigMapLink.get(word));
  entry.bus_base = static_cast<uint8_t>(kConfigMapBusBase.get(word));
  entry.bus_limit = static_cast<uint8_t>(kConfigMapBusLimit.get(word));
  return entry;
}

ConfigFunction* Board::route_io(const CfgRequest& request) {
  if (processors_.empty()) return nullptr;
  if (boot_position_ < 0 || boot_position_ >= processor_count()) {
    fault(format("routing: the boot processor position %d holds no processor", boot_position_));
    return nullptr;
  }
  const auto what = [&request] { return "routing: configuration request to " + describe_cfg(request.addr()); };
  const std::optional<ConfigMapEntry> entry = map_entry_for(*this, request.bus);
  if (!entry) {
    fault(what() + format(": no configuration map entry of the boot processor (position %u) covers bus 0x%02X",
                          static_cast<unsigned>(boot_position()), request.bus));
    return nullptr;
  }
  Processor* host = deliver_to_node(entry->node);
  if (host == nullptr) return nullptr;  // the coherent travel has told why

  int position = 0;
  while (processors_.at(position).get() != host) ++position;
  const auto via = [&] {
    return format(": map entry %u sends bus 0x%02X to processor %u link %u", entry->index, request.bus,
                  static_cast<unsigned>(position), entry->link);
  };
  IoChain* chain = chain_at(position, entry->link);
  if (chain == nullptr) {
    fault(what() + via() + ", which leads to no IO chain");
    return nullptr;
  }
  const uint8_t secondary = secondary_bus(*host, entry->link);
  if (secondary != request.bus) {
    fault(what() + via() + format(", whose secondary bus number is 0x%02X", secondary));
    return nullptr;
  }
  for (size_t i = 0; i < chain->size(); ++i) {
    IoDevice& device = chain->device(i);
    if (device.claims(request.device)) return device.function(request.function);
  }
  return nullptr;
}

}  // namespace sim
