/*
 * Answers configuration-space queries straight from the simulator's register files. Each public
 * query goes through find, which turns an address into a register file or null, and then reads it,
 * measures it or lists it. On bus 0, devices 0x18 to 0x1F go to northbridge; other addresses go to
 * io_device, which routes by the boot processor's configuration map. No result is cached, so an
 * answer reflects the board as it stands at the call.
 */
#include "dump/board_source.h"

#include "sim/processor_regs.h"

namespace dump {
namespace {

constexpr uint8_t kFirstNorthbridge = 0x18;
constexpr uint8_t kNorthbridges = 8;
constexpr uint16_t kExtendedRegisters = 0x100;

size_t extent_of(const sim::RegisterFile& f) {
  for (uint16_t reg = kExtendedRegisters; reg < kConfigSpaceBytes; reg += 4) {
    if (f.declared(reg)) return kConfigSpaceBytes;
  }
  return kStandardBytes;
}

uint8_t secondary_bus(const sim::Processor& processor, uint8_t link) {
  const sim::nb_regs::Reg bus_numbers = sim::nb_regs::link_reg(link, sim::nb_regs::kLinkBusNumbers);
  return static_cast<uint8_t>(
      sim::nb_regs::kSecondaryBus.get(processor.f(bus_numbers.function).peek(bus_numbers.offset)));
}

}  // namespace

const sim::Processor* BoardSource::northbridge(uint8_t node) const {
  if (board_.processor_count() == 0) return nullptr;
  // The boot processor answers for node 0 whatever its node ID register holds. The loop below
  // skips it, so it cannot show up a second time under another number.
  if (node == 0) return &board_.processor(board_.boot_position());
  for (int position = 0; position < board_.processor_count(); ++position) {
    if (position != board_.boot_position() && board_.processor(position).node_id() == node) {
      return &board_.processor(position);
    }
  }
  return nullptr;
}

const sim::IoDevice* BoardSource::io_device(uint8_t bus, uint8_t device) const {
  if (board_.processor_count() == 0) return nullptr;
  for (uint8_t i = 0; i < sim::nb_regs::kConfigMapEntries; ++i) {
    const sim::ConfigMapEntry entry = board_.config_map_entry(board_.boot_position(), i);
    if (!entry.covers(bus)) continue;
    // The processor takes the first entry that covers the bus.
    const sim::Processor* host = northbridge(entry.node);
    if (host == nullptr) return nullptr;
    // The search needs no bound: host came from northbridge, so it is the address of one of this
    // board's processors.
    int position = 0;
    while (&board_.processor(position) != host) ++position;
    const sim::IoChain* chain = board_.chain_at(position, entry.link);
    // Covering the bus is not enough; the chain must sit on exactly that bus. If an entry covers
    // buses 0 to 3 and the secondary bus is 0, a query for bus 2 finds no device.
    if (chain == nullptr || secondary_bus(*host, entry.link) != bus) return nullptr;
    for (size_t d = 0; d < chain->size(); ++d) {
      const sim::IoDevice& candidate = chain->device(d);
      // A device may claim several numbers but shows its registers at its base alone. With base 1
      // and a claim on 2, a query for 2 gives null and devices further down are not tried.
      if (candidate.claims(device)) return candidate.base_unit_id() == device ? &candidate : nullptr;
    }
    return nullptr;
  }
  return nullptr;
}

const sim::RegisterFile* BoardSource::find(uint8_t bus, uint8_t device, uint8_t function) const {
  if (bus == 0 && device >= kFirstNorthbridge && device < kFirstNorthbridge + kNorthbridges) {
    const sim::Processor* p = northbridge(static_cast<uint8_t>(device - kFirstNorthbridge));
    if (p == nullptr || function >= (p->params().family == sim::Family::k10h ? 5 : 4)) return nullptr;
    return &p->f(function);
  }
  const sim::IoDevice* d = function == 0 ? io_device(bus, device) : nullptr;
  return d == nullptr ? nullptr : &d->f0();
}

std::optional<uint32_t> BoardSource::read32(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg) const {
  const sim::RegisterFile* f = find(bus, device, function);
  // With an extent of 256 the last readable register is 0xFC, since 0xFC + 4 = 256; 0x100 gives no
  // value.
  if (f == nullptr || reg % 4 != 0 || size_t{reg} + 4 > extent_of(*f)) return std::nullopt;
  return f->peek(reg);
}

size_t BoardSource::extent(uint8_t bus, uint8_t device, uint8_t function) const {
  const sim::RegisterFile* f = find(bus, device, function);
  return f == nullptr ? 0 : extent_of(*f);
}

std::vector<FunctionAddress> BoardSource::functions() const {
  std::vector<FunctionAddress> out;
  auto add_if_present = [&](uint8_t bus, uint8_t device, uint8_t function) {
    if (find(bus, device, function) == nullptr) return;
    FunctionAddress a;
    a.bus = bus;
    a.device = device;
    a.function = function;
    out.push_back(a);
  };
  // Buses in order: a chain's devices, then the northbridges on bus 0.
  for (unsigned bus = 0; bus < 256; ++bus) {
    for (uint8_t device = 0; device < 32; ++device) {
      if (bus == 0 && device >= kFirstNorthbridge && device < kFirstNorthbridge + kNorthbridges) {
        for (uint8_t function = 0; function < 8; ++function) add_if_present(0, device, function);
      } else {
        add_if_present(static_cast<uint8_t>(bus), device, 0);
      }
    }
  }
  return out;
}

}  // namespace dump
