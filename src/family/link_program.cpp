// Programs the chosen widths and frequency into both ends of every link, with
// the fast-link enables that frequencies above 1000 MHz need. The new values
// take effect at the next link reset, which this step does not make.
#include "entry/events.h"
#include "family/slots.h"
#include "hw/capability.h"
#include "hw/io_device_regs.h"
#include "hw/northbridge_regs.h"

namespace fabric {
namespace {

constexpr uint8_t k1000MHz = 6;  // codes above it need the fast-link enables

uint32_t fast_link(unsigned freq) { return freq > k1000MHz ? 1 : 0; }

// Receive code in bits 2:0, transmit code in bits 6:4 of the width byte.
uint32_t width_byte(const PortEntry& port, const FamilyOps* ops) {
  uint32_t in = width_to_code(port.sel_width_in, ops) & 7u;
  uint32_t out = width_to_code(port.sel_width_out, ops) & 7u;
  return in | out << 4;
}

// The capability block registers of this end: for an IO device's link 1 they
// lie 4 bytes further on. kCfgNone for an end with no such registers.
CfgAddr port_registers(const PortEntry& port) {
  if (port.kind == kPortProcessor) return port.cfg_addr;
  if (port.link >= ht_io::kDeviceLinks) return kCfgNone;
  return port.cfg_addr + (port.link == 1 ? ht_io::kLink1Offset : 0);
}

// An IO device's link control register sits and lays out its widths as a processor's does.
static_assert(ht_io::kLinkControl0 == ht_link::kLinkControl && ht_io::kWidthInOut.hi == ht_link::kWidthInOut.hi &&
                  ht_io::kWidthInOut.lo == ht_link::kWidthInOut.lo,
              "one width write serves both kinds of end");

// The control register's CRC error flags and Link Failure are written as 0,
// so they stay as they are; an IO device's bit 4 is its Link Failure too.
void write_widths(const PortEntry& port, CfgAddr base, const FamilyOps* ops) {
  write_control_field(base + ht_link::kLinkControl, ht_link::kWidthInOut, width_byte(port, ops));
}

void call_override(PortEntry* port, const FabricState* state) {
  const PlatformConfig* config = state->config;
  if (port->kind == kPortProcessor) {
    if (config->on_cpu_port_override != nullptr)
      config->on_cpu_port_override(port->node, port->link, &port->sel_width_in, &port->sel_width_out, &port->sel_freq);
  } else if (config->on_io_port_override != nullptr) {
    config->on_io_port_override(port->node, port->host_link, port->host_depth, port->link, &port->sel_width_in,
                                &port->sel_width_out, &port->sel_freq);
  }
}

// Family 0Fh has no register at 0x100 or above, and no rate that would need
// the fast-link enables.
void program_processor_frequency(const PortEntry& port, CfgAddr base, const FamilyOps* ops) {
  write_field(base + ht_link::kLinkFrequency, ht_link::kFrequency, port.sel_freq);
  if (ops->family_key == kFamilyKey0Fh) return;
  uint32_t fast = fast_link(port.sel_freq);
  write_field(nb::node_link_reg(port.node, nb::kLinkRetryControl, port.link), nb::kFastLinkRetryEnable, fast);
  write_field(nb::node_link_reg(port.node, nb::kLinkExtendedControl, port.link), nb::kFastLinkGen3Enable, fast);
}

// An IO link's two fast-link enables, each in an extended block of its own:
// Retry Mode's link retry enable and bit 3 of the link's register in the
// Gen3 block. A device without the block is reported only when it runs fast.
struct FastLinkEnable {
  uint32_t block_match;
  uint16_t missing_event;
  uint8_t register_offset[ht_io::kDeviceLinks];
  Field enable[ht_io::kDeviceLinks];
};

constexpr FastLinkEnable kFastLinkEnables[] = {
    {ht_io::kRetryModeMatch,
     EV_OPT_RETRY_MISSING,
     {ht_io::kRetryControl, ht_io::kRetryControl},
     {ht_io::kRetryEnable[0], ht_io::kRetryEnable[1]}},
    {ht_io::kGen3Match,
     EV_OPT_GEN3_MISSING,
     {ht_io::kGen3LinkControl0, ht_io::kGen3LinkControl0 + ht_io::kGen3LinkStride},
     {ht_io::kGen3FastEnable, ht_io::kGen3FastEnable}},
};

// The port's link is 0 or 1: an end with another link has no registers to program.
void program_io_fast_link(const PortEntry& port, const FabricState* state) {
  uint32_t fast = fast_link(port.sel_freq);
  for (const FastLinkEnable& enable : kFastLinkEnables) {
    CfgAddr block = find_capability(port.cfg_addr, ht_io::kExtendedTypeMask, enable.block_match);
    if (block != kCfgNone) {
      write_field(block + enable.register_offset[port.link], enable.enable[port.link], fast);
    } else if (fast) {
      post_event(state, EV_CLASS_WARNING, enable.missing_event, port.node, port.host_link, port.host_depth);
    }
  }
}

void program_io_frequency(const PortEntry& port, CfgAddr base, const FabricState* state) {
  write_frequency_field(base + ht_io::kLinkFrequency0, ht_io::kFrequency, port.sel_freq);
  program_io_fast_link(port, state);
}

void program_port(PortEntry* port, const FabricState* state, const FamilyOps* ops) {
  // Written before the host's last word, which therefore cannot undo it.
  if (port->regang) {
    write_field(nb::node_link_reg(port->node, nb::kLinkExtendedControl, port->link), nb::kRegangLink, 1);
  }
  call_override(port, state);

  CfgAddr base = port_registers(*port);
  if (base == kCfgNone) return;
  write_widths(*port, base, ops);

  // Ends that share no frequency keep the one they run at, enables included.
  if (port->sel_freq == kKeepFrequency) return;
  if (port->kind == kPortProcessor) {
    program_processor_frequency(*port, base, ops);
  } else {
    program_io_frequency(*port, base, state);
  }
}

}  // namespace

void program_links(FabricState* state, const FamilyOps* ops) {
  uint8_t ports = ports_in_use(state);
  for (uint8_t i = 0; i < ports; ++i) program_port(&state->ports[i], state, ops);
}

}  // namespace fabric
