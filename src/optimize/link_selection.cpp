#include "entry/events.h"
#include "hw/bits.h"
#include "hw/northbridge_regs.h"
#include "optimize/optimize.h"

namespace fabric {
namespace {

constexpr uint8_t kNoWidthLimit = 16;
constexpr uint16_t kNoFrequencyLimit = 0xFFFF;
constexpr uint8_t kFrequencyCodes = 16;
constexpr uint8_t kHighestSlowCode = 6;        // 1000 MHz
constexpr uint16_t kSlowFrequencies = 0x007F;  // codes 0 to 6
constexpr uint8_t kSublinkOne = 4;             // processor links 4 to 7
constexpr uint8_t kLinkBits = 0x3;
constexpr uint8_t kNotInChain = 0xFF;  // depth byte of a processor link's event

constexpr uint16_t code(unsigned c) { return static_cast<uint16_t>(1u << c); }

// The two sublinks of one link may run at different codes only in these
// combinations: for the higher code H, the lower codes allowed with it (all
// of them 7 or below, so a byte holds them).
constexpr uint8_t kLowerCodesAllowed[kFrequencyCodes] = {
    0,
    0,
    code(0),  // H = 2
    0,
    0,
    code(0) | code(2),  // H = 5
    0,
    code(0) | code(4),  // H = 7
    0,
    code(0) | code(2) | code(5),  // H = 9
    0,
    code(6),  // H = 11
    0,
    code(2) | code(4) | code(7),  // H = 13
    0,
    0,
};

struct LinkLimits {
  uint8_t width_near_to_far;
  uint8_t width_far_to_near;
  uint16_t frequencies;
};

uint8_t smallest(unsigned a, unsigned b, unsigned c) {
  uint8_t m = a < b ? a : b;
  return m < c ? m : c;
}

// Processor links are named by both ends; an IO link by its device, the far end.
void report_no_common_frequency(FabricState* state, unsigned pair) {
  const PortEntry& near = near_end(state, pair);
  const PortEntry& far = far_end(state, pair);
  bool processors = is_processor_pair(state, pair);
  uint8_t node = processors ? near.node : far.node;
  uint8_t link = processors ? near.link : far.host_link;
  uint8_t depth = processors ? kNotInChain : far.host_depth;
  post_event(state, EV_CLASS_WARNING, EV_OPT_NO_COMMON_FREQUENCY, node, link, depth);
}

// Both ends run at the highest code of the mask. With no code left the link
// keeps whatever frequency it runs at rather than one an end cannot do.
void choose_frequency(FabricState* state, unsigned pair, uint16_t common) {
  static_assert(kNoBitSet == kKeepFrequency, "an empty mask's highest bit is the code that keeps the frequency");
  uint8_t code = highest_set_bit(common);
  PortEntry& near = near_end(state, pair);
  PortEntry& far = far_end(state, pair);
  near.freq_common = common;
  far.freq_common = common;
  near.sel_freq = code;
  far.sel_freq = code;
  if (common == 0) report_no_common_frequency(state, pair);
}

LinkLimits host_limits(FabricState* state, unsigned pair) {
  LinkLimits limits{kNoWidthLimit, kNoWidthLimit, kNoFrequencyLimit};
  const PlatformConfig* config = state->config;
  const PortEntry& near = near_end(state, pair);
  const PortEntry& far = far_end(state, pair);
  if (is_processor_pair(state, pair)) {
    if (config->on_cpu_link_limits != nullptr) {
      config->on_cpu_link_limits(near.node, near.link, far.node, far.link, &limits.width_near_to_far,
                                 &limits.width_far_to_near, &limits.frequencies);
    }
  } else if (config->on_io_link_limits != nullptr) {
    config->on_io_link_limits(far.node, far.host_link, far.host_depth, &limits.width_near_to_far,
                              &limits.width_far_to_near, &limits.frequencies);
  }
  return limits;
}

void select_pair(FabricState* state, unsigned pair) {
  LinkLimits limits = host_limits(state, pair);
  PortEntry& near = near_end(state, pair);
  PortEntry& far = far_end(state, pair);
  choose_frequency(state, pair, static_cast<uint16_t>(near.freq_cap & far.freq_cap & limits.frequencies));
  uint8_t downstream = smallest(near.width_out_cap, far.width_in_cap, limits.width_near_to_far);
  near.sel_width_out = downstream;
  far.sel_width_in = downstream;
  uint8_t upstream = smallest(near.width_in_cap, far.width_out_cap, limits.width_far_to_near);
  near.sel_width_in = upstream;
  far.sel_width_out = upstream;
}

// ---- sublinks ----

bool is_sublink_one(const PortEntry& port) { return port.kind == kPortProcessor && port.link >= kSublinkOne; }

bool is_sublink_zero_of(const PortEntry& port, const PortEntry& sublink_one) {
  return port.kind == kPortProcessor && port.node == sublink_one.node && port.link == (sublink_one.link & kLinkBits);
}

bool may_run_together(unsigned higher, unsigned lower) {
  return higher < kFrequencyCodes && (kLowerCodesAllowed[higher] & bit_or_zero(lower)) != 0;
}

// Takes `code` out of the pair's common mask and re-selects; false when the
// mask did not hold it, so that a pass that cannot lower anything ends. Out
// of line: both holds call it.
__attribute__((noinline)) bool drop_code(FabricState* state, unsigned pair, unsigned code) {
  uint16_t common = near_end(state, pair).freq_common;
  uint16_t lowered = static_cast<uint16_t>(common & ~bit_or_zero(code));
  if (lowered == common) return false;
  choose_frequency(state, pair, lowered);
  return true;
}

// Lowers the pair of port `a`, which runs at `higher` beside a sublink at
// `lower`, when the two may not run together; false when nothing changed.
bool hold_to_partner(FabricState* state, unsigned a, uint8_t higher, uint8_t lower) {
  return !may_run_together(higher, lower) && drop_code(state, a / 2, higher);
}

// Nothing here changes a sublink that runs but got no port pair: it goes
// on at the code its frequency register holds, the one an earlier run
// programmed or code 0 after a cold reset. Each end of the other sublink
// notes that code, read once. A reganged end has no other sublink.
void note_unpaired_partners(FabricState* state) {
  PortEntry* end = state->ports + 2 * state->link_count;
  for (const PortEntry* port = state->ports; port < end; ++port) {
    if (port->kind == kPortProcessor)
      state->unpaired_links[port->node] &= static_cast<uint8_t>(~bit_or_zero(port->link));
  }
  for (PortEntry* port = state->ports; port < end; ++port) {
    if (port->kind != kPortProcessor) continue;
    uint8_t partner = port->link ^ kSublinkOne;
    bool unpaired = port->regang == 0 && (state->unpaired_links[port->node] & bit_or_zero(partner)) != 0;
    CfgAddr frequency = link_cap_base(port->node, partner) + ht_link::kLinkFrequency;
    port->partner_code =
        unpaired ? static_cast<uint8_t>(read_field(frequency, ht_link::kFrequency)) : kNoUnpairedPartner;
  }
}

// The codes a sublink may run at beside one at `held`: that code, the lower
// ones it allows and the higher ones that allow it.
uint16_t codes_beside(unsigned held) {
  uint16_t codes = static_cast<uint16_t>(code(held) | kLowerCodesAllowed[held]);
  for (uint8_t higher = 0; higher < kFrequencyCodes; ++higher) {
    if ((kLowerCodesAllowed[higher] & code(held)) != 0) codes = static_cast<uint16_t>(codes | code(higher));
  }
  return codes;
}

// Beside an unpaired sublink, the port's pair gives up its code while the
// two may not run together and a lower code of its mask may; a pair with no
// such code keeps its own. False when nothing changed.
bool hold_beside_unpaired(FabricState* state, unsigned a) {
  const PortEntry& port = state->ports[a];
  uint32_t running = code(port.sel_freq);
  uint16_t beside = codes_beside(port.partner_code);
  return (beside & running) == 0 && (port.freq_common & beside & (running - 1)) != 0 &&
         drop_code(state, a / 2, port.sel_freq);
}

// One pass over every port whose other sublink got no pair, and over every
// sublink-1 port against its sublink-0 partners. A port left at
// kKeepFrequency has no code to compare and is passed over.
bool fix_sublinks_once(FabricState* state) {
  bool changed = false;
  unsigned ports = 2u * state->link_count;
  for (unsigned a = 0; a < ports; ++a) {
    const PortEntry& port = state->ports[a];
    if (port.kind == kPortProcessor && port.partner_code != kNoUnpairedPartner && port.sel_freq != kKeepFrequency &&
        hold_beside_unpaired(state, a)) {
      changed = true;
    }
  }
  for (unsigned a = 0; a < ports; ++a) {
    if (!is_sublink_one(state->ports[a])) continue;
    for (unsigned b = 0; b < ports; ++b) {
      const PortEntry& port_a = state->ports[a];
      const PortEntry& port_b = state->ports[b];
      if (!is_sublink_zero_of(port_b, port_a)) continue;
      if (port_a.sel_freq == kKeepFrequency || port_b.sel_freq == kKeepFrequency) continue;
      bool a_higher = port_a.sel_freq >= port_b.sel_freq;
      uint8_t higher = a_higher ? port_a.sel_freq : port_b.sel_freq;
      uint8_t lower = a_higher ? port_b.sel_freq : port_a.sel_freq;
      if (higher == lower) break;
      if (hold_to_partner(state, a_higher ? a : b, higher, lower)) changed = true;
    }
  }
  return changed;
}

// ---- mixed processor frequencies ----

bool is_fast(unsigned code) { return code > kHighestSlowCode; }

bool processor_frequencies_mixed(FabricState* state) {
  bool have_reference = false;
  bool reference_fast = false;
  for (uint8_t pair = 0; pair < state->link_count; ++pair) {
    uint8_t code = near_end(state, pair).sel_freq;
    if (!is_processor_pair(state, pair) || code == kKeepFrequency) continue;
    if (!have_reference) {
      have_reference = true;
      reference_fast = is_fast(code);
    } else if (is_fast(code) != reference_fast) {
      return true;
    }
  }
  return false;
}

}  // namespace

void select_width_frequency(FabricState* state) {
  for (uint8_t pair = 0; pair < state->link_count; ++pair) select_pair(state, pair);
}

// Each lowering removes one code from one mask, so the passes end.
void fix_sublink_frequencies(FabricState* state) {
  note_unpaired_partners(state);
  while (fix_sublinks_once(state)) {
  }
}

// A pair already left at its running frequency has no code to hold down.
bool limit_mixed_frequencies(FabricState* state) {
  if (!processor_frequencies_mixed(state)) return false;
  for (uint8_t pair = 0; pair < state->link_count; ++pair) {
    const PortEntry& near = near_end(state, pair);
    const PortEntry& far = far_end(state, pair);
    if (!is_processor_pair(state, pair) || near.sel_freq == kKeepFrequency) continue;
    choose_frequency(state, pair, static_cast<uint16_t>(near.freq_common & far.freq_common & kSlowFrequencies));
  }
  return true;
}

}  // namespace fabric
