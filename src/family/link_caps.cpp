// What each end of every link can do: widths and frequencies from its
// HyperTransport capability block, processors held to what the northbridges
// can follow, IO devices adjustable by the host.
#include "family/slots.h"
#include "hw/io_device_regs.h"
#include "hw/northbridge_regs.h"

namespace fabric {
namespace {

struct WidthCode {
  uint8_t code;
  uint8_t bits;
};
constexpr WidthCode kWidthCodes[] = {{0, 8}, {1, 16}, {3, 32}, {4, 2}, {5, 4}};
// Codes 2, 6 and 7 (reserved, not connected) name no width: such an end
// counts as the narrowest width both kinds of end run, so the other end's
// width never exceeds what a sound link of either kind can take.
constexpr uint8_t kNoWidthBits = 8;

// Processors never report code 15 as usable, whatever the capability says.
constexpr uint16_t kProcessorFrequencyCodes = 0x7FFF;

void clear_caps(PortEntry* port) {
  port->width_in_cap = 0;
  port->width_out_cap = 0;
  port->freq_cap = 0;
}

// An IO device's link registers lay out these fields as a processor's do.
constexpr bool same_bits(Field a, Field b) { return a.hi == b.hi && a.lo == b.lo; }
static_assert(same_bits(ht_io::kMaxWidthIn, ht_link::kMaxWidthIn) &&
                  same_bits(ht_io::kMaxWidthOut, ht_link::kMaxWidthOut) &&
                  same_bits(ht_io::kFrequencyCapability, ht_link::kFrequencyCapability),
              "one reader serves both kinds of end");

// Both kinds of end: the widths from the link control register; returns the
// frequency capability as the frequency register holds it.
uint32_t read_caps(PortEntry* port, CfgAddr control, CfgAddr frequency, const FamilyOps* ops) {
  port->width_out_cap = width_from_code(static_cast<uint8_t>(read_field(control, ht_link::kMaxWidthOut)), ops);
  port->width_in_cap = width_from_code(static_cast<uint8_t>(read_field(control, ht_link::kMaxWidthIn)), ops);
  return read_field(frequency, ht_link::kFrequencyCapability);
}

void gather_processor_port(PortEntry* port, const FamilyOps* ops) {
  CfgAddr base = link_cap_base(port->node, port->link);
  port->cfg_addr = base;
  if (base == kCfgNone) {
    // A link the node does not have supports nothing.
    clear_caps(port);
    return;
  }
  uint32_t raw = read_caps(port, base + ht_link::kLinkControl, base + ht_link::kLinkFrequency, ops);
  port->freq_cap = static_cast<uint16_t>(raw & kProcessorFrequencyCodes & ops->frequency_mask(port->node, ops));
}

void report_device_caps(PortEntry* port, const FabricState* state) {
  auto on_device_caps = state->config->on_device_caps;
  if (on_device_caps == nullptr) return;
  uint32_t id = read_reg(function_base(port->cfg_addr) + pci::kIdentification);
  // The entry is packed, so its frequency word may sit at an odd address: the
  // callback gets an aligned copy, written back after the call.
  uint16_t freq_cap = port->freq_cap;
  on_device_caps(port->node, port->host_link, port->host_depth, port->cfg_addr >> 28, cfg_bus(port->cfg_addr),
                 cfg_device(port->cfg_addr), id, port->link, &port->width_in_cap, &port->width_out_cap, &freq_cap);
  port->freq_cap = freq_cap;
}

void gather_io_port(PortEntry* port, const FabricState* state, const FamilyOps* ops) {
  if (port->link >= ht_io::kDeviceLinks) {
    // A device has links 0 and 1 only; no register of another one is known.
    clear_caps(port);
    return;
  }
  CfgAddr base = port->cfg_addr + (port->link == 1 ? ht_io::kLink1Offset : 0);
  port->freq_cap =
      static_cast<uint16_t>(read_caps(port, base + ht_io::kLinkControl0, base + ht_io::kLinkFrequency0, ops));
  report_device_caps(port, state);
}

}  // namespace

uint8_t width_from_code(unsigned code, const FamilyOps*) {
  for (const WidthCode& w : kWidthCodes) {
    if (w.code == code) return w.bits;
  }
  return kNoWidthBits;
}

uint8_t width_to_code(unsigned width, const FamilyOps*) {
  for (const WidthCode& w : kWidthCodes) {
    if (w.bits == width) return w.code;
  }
  return width;
}

void gather_link_caps(FabricState* state, const FamilyOps* ops) {
  uint8_t ports = ports_in_use(state);
  for (uint8_t i = 0; i < ports; ++i) {
    PortEntry* port = &state->ports[i];
    if (port->kind == kPortProcessor) {
      gather_processor_port(port, ops);
    } else {
      gather_io_port(port, state, ops);
    }
  }
}

}  // namespace fabric
