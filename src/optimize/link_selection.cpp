#include "entry/events.h"
#include "family/family_ops.h"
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
constexpr uint16_t kAllFrequencies = 0xFFFF;
constexpr uint8_t kSublinkOne = 4;  // processor links 4 to 7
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
void run_at_highest(FabricState* state, unsigned pair, uint16_t common) {
  static_assert(kNoBitSet == kKeepFrequency, "an empty mask's highest bit is the code that keeps the frequency");
  uint8_t code = highest_set_bit(common);
  PortEntry& near = near_end(state, pair);
  PortEntry& far = far_end(state, pair);
  near.freq_common = common;
  far.freq_common = common;
  near.sel_freq = code;
  far.sel_freq = code;
}

void choose_frequency(FabricState* state, unsigned pair, uint16_t common) {
  run_at_highest(state, pair, common);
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
  uint16_t selected = static_cast<uint16_t>(near.freq_cap & far.freq_cap & limits.frequencies);
  near.freq_cap = selected;
  far.freq_cap = selected;
  choose_frequency(state, pair, selected);
  uint8_t downstream = smallest(near.width_out_cap, far.width_in_cap, limits.width_near_to_far);
  near.sel_width_out = downstream;
  far.sel_width_in = downstream;
  uint8_t upstream = smallest(near.width_in_cap, far.width_out_cap, limits.width_far_to_near);
  near.sel_width_in = upstream;
  far.sel_width_out = upstream;
}

// ---- sublinks ----

bool is_sublink_one(const PortEntry& port) { return port.kind == kPortProcessor && port.link >= kSublinkOne; }

// `other` is a processor port on the other sublink of `port`'s link.
__attribute__((noinline)) bool is_other_sublink(const PortEntry& port, const PortEntry& other) {
  return other.kind == kPortProcessor && other.node == port.node && other.link == (port.link ^ kSublinkOne);
}

bool may_run_together(unsigned higher, unsigned lower) {
  return higher < kFrequencyCodes && (kLowerCodesAllowed[higher] & bit_or_zero(lower)) != 0;
}

// Takes `code` out of the pair's common mask and re-selects; false when the
// mask did not hold it, so that a pass that cannot lower anything ends. A
// mask that runs out is reported once the fix-up is over. Out of line: both
// holds call it.
__attribute__((noinline)) bool drop_code(FabricState* state, unsigned pair, unsigned code) {
  uint16_t common = near_end(state, pair).freq_common;
  uint16_t lowered = static_cast<uint16_t>(common & ~bit_or_zero(code));
  if (lowered == common) return false;
  run_at_highest(state, pair, lowered);
  return true;
}

// Lowers the pair of port `a`, which runs at `higher` beside a sublink at
// `lower`, when the two may not run together; false when nothing changed.
bool hold_to_partner(FabricState* state, unsigned a, uint8_t higher, uint8_t lower) {
  return !may_run_together(higher, lower) && drop_code(state, a / 2, higher);
}

// A link ganged at this end, by an earlier run whose setting a warm reset
// made real, runs as one: its second sublink does not run beside it.
bool ganged_at(unsigned node, unsigned link) {
  return read_field(nb::node_link_reg(node, nb::kLinkExtendedControl, link & kLinkBits), nb::kRegangLink) != 0;
}

// The port on the other sublink of `port`'s link; null when it has none.
const PortEntry* other_sublink_port(const FabricState* state, const PortEntry& port) {
  const PortEntry* end = state->ports + 2 * state->link_count;
  for (const PortEntry* other = state->ports; other < end; ++other) {
    if (is_other_sublink(port, *other)) return other;
  }
  return nullptr;
}

// The code a processor link's frequency register holds: what it runs at
// until a warm reset applies a new one.
uint8_t running_code(unsigned node, unsigned link) {
  return static_cast<uint8_t>(read_field(link_cap_base(node, link) + ht_link::kLinkFrequency, ht_link::kFrequency));
}

// A stopped sublink (End Of Chain or Transmitter Off) does not run, and
// imposes nothing beside it. A Link Failure bit does not tell: one that would
// clear on a write-back leaves the link running, and the module writes no
// link back here (a skipped one is not to be touched), so a sublink showing
// a failure is taken as running, which only ever holds its partner lower.
bool sublink_down(unsigned node, unsigned link) {
  return read_field(link_cap_base(node, link) + ht_link::kLinkControl, ht_link::kEndOfChainTxOff) != 0;
}

// The port's other sublink got no port pair and runs all the same, as its
// own registers show it: connected and initialised, neither failed nor
// stopped, and the link not ganged (a ganged link has no second sublink).
// So whatever the phases made of it (found coherent with nothing answering
// beyond, walked as a chain that got no pair, skipped by the host, cut off
// by a failure elsewhere). A port this run reganged has no other sublink,
// nor has a family 0Fh link.
bool beside_unpaired_sublink(FabricState* state, const PortEntry& port) {
  uint8_t partner = port.link ^ kSublinkOne;
  if (port.regang != 0 || partner >= state->ops->max_links) return false;
  uint32_t type = read_field(link_cap_base(port.node, partner) + ht_link::kLinkType, ht_link::kLinkTypeFlags);
  if (type != ht_link::kLinkTypeCoherent && type != ht_link::kLinkTypeNoncoherent) return false;
  return !sublink_down(port.node, partner) && !ganged_at(port.node, port.link);
}

bool is_io_pair(FabricState* state, unsigned pair) { return far_end(state, pair).kind == kPortIo; }

// The chain port on the other sublink of processor port `a`, when `a`'s own
// pair joins two processors; null otherwise. Such
// a chain is held at its code as an unpaired sublink is, and the processor
// pair gives way to it: on a second call the chain's devices are numbered
// already, the chain gets no pair, and its code is what its register holds,
// so both calls settle the processor pair alike.
const PortEntry* chain_beside(FabricState* state, unsigned a) {
  if (is_io_pair(state, a / 2)) return nullptr;
  unsigned ports = 2u * state->link_count;
  for (unsigned b = 1; b < ports; b += 2) {
    const PortEntry& near = state->ports[b - 1];
    if (state->ports[b].kind == kPortIo && is_other_sublink(state->ports[a], near)) return &near;
  }
  return nullptr;
}

// The code a chain holds the processor link beside it to: the one selected
// for it, or, when its pair shares no frequency, the one its register holds.
uint8_t chain_code(const PortEntry& chain) {
  return chain.sel_freq != kKeepFrequency ? chain.sel_freq : running_code(chain.node, chain.link);
}

// Nothing here changes a sublink that runs but got no port pair: it goes
// on at the code its frequency register holds, the one an earlier run
// programmed or code 0 after a cold reset. Each end of the other sublink
// notes that code, read once.
void note_unpaired_partners(FabricState* state) {
  unsigned ports = 2u * state->link_count;
  for (unsigned a = 0; a < ports; ++a) {
    PortEntry* port = &state->ports[a];
    if (port->kind != kPortProcessor) continue;
    const PortEntry* other = other_sublink_port(state, *port);
    if (other == nullptr) {
      port->partner_code = beside_unpaired_sublink(state, *port) ? running_code(port->node, port->link ^ kSublinkOne)
                                                                 : kNoUnpairedPartner;
    } else if (!is_io_pair(state, static_cast<unsigned>(other - state->ports) / 2)) {
      port->partner_code = kNoUnpairedPartner;
    } else if (sublink_down(other->node, other->link)) {
      // The southbridge chain is walked whatever its link shows.
      port->partner_code = kStoppedChain;
    } else if (!is_io_pair(state, a / 2)) {
      port->partner_code = kChainPartner;
    } else {
      port->partner_code = kNoUnpairedPartner;
    }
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

// Beside a sublink held at `held`, the port's pair gives up its code while
// the two may not run together and a lower code of its mask may. A pair with
// no code allowed beside it keeps the frequency it runs at (it ran beside
// that sublink before), as a pair with no common code does; beside a chain,
// a processor link lowers the chain instead, and `chain_lowered` says so.
// False when nothing changed.
bool hold_beside(FabricState* state, unsigned a, uint8_t held, const PortEntry* chain, bool* chain_lowered) {
  const PortEntry& port = state->ports[a];
  uint32_t running = code(port.sel_freq);
  uint16_t beside = codes_beside(held);
  if ((beside & running) != 0) return false;
  if ((port.freq_common & beside) != 0) return drop_code(state, a / 2, port.sel_freq);
  if (chain != nullptr) {
    *chain_lowered = drop_code(state, static_cast<unsigned>(chain - state->ports) / 2, held);
    return *chain_lowered;
  }
  run_at_highest(state, a / 2, 0);
  return true;
}

bool may_pair(unsigned a, unsigned b) { return a == b || (a > b ? may_run_together(a, b) : may_run_together(b, a)); }

// Whether the pair may run at `c` beside every sublink it shares a link
// with: an unpaired one at its register's code, and the other sublink's
// pairs at theirs.
bool allowed_beside_sublinks(FabricState* state, unsigned pair, unsigned c) {
  unsigned ports = 2u * state->link_count;
  for (unsigned a = 2 * pair; a < 2 * pair + 2; ++a) {
    const PortEntry& port = state->ports[a];
    if (port.kind != kPortProcessor) continue;
    bool unpaired = port.partner_code < kFrequencyCodes;
    if (unpaired && (codes_beside(port.partner_code) & code(c)) == 0) return false;
    for (unsigned b = 0; b < ports; ++b) {
      const PortEntry& other = state->ports[b];
      if (!is_other_sublink(port, other)) continue;
      uint8_t at = other.sel_freq;
      if (is_io_pair(state, b / 2)) {
        // A chain beside the pair counts only while its link runs.
        if (port.partner_code != kChainPartner) continue;
        at = chain_code(other);
      }
      if (at != kKeepFrequency && !may_pair(c, at)) return false;
    }
  }
  return true;
}

// Lowering one code at a time can leave a processor link lower than its
// sublinks need (a partner lowered after it): it goes back up to the highest
// code of its selection (within `allowed`) that every sublink beside it
// allows, so that the result does not hang on the order of the lowerings.
// False when none is higher.
bool raise_pair(FabricState* state, unsigned pair, uint16_t allowed) {
  const PortEntry& near = near_end(state, pair);
  if (near.sel_freq == kKeepFrequency || !is_processor_pair(state, pair)) return false;
  for (unsigned c = kFrequencyCodes - 1; c > near.sel_freq; --c) {
    if ((near.freq_cap & allowed & code(c)) != 0 && allowed_beside_sublinks(state, pair, c)) {
      run_at_highest(state, pair, static_cast<uint16_t>(near.freq_common | code(c)));
      return true;
    }
  }
  return false;
}

bool raise_sublinks_once(FabricState* state, uint16_t allowed) {
  bool changed = false;
  for (uint8_t pair = 0; pair < state->link_count; ++pair) {
    if (raise_pair(state, pair, allowed)) changed = true;
  }
  return changed;
}

// The sublink-1 ports against their sublink-0 partners of the same kind:
// two chains, or two processor links. The higher gives up its code until
// the two may run together.
bool hold_sublinks_apart(FabricState* state, bool chains) {
  bool changed = false;
  unsigned ports = 2u * state->link_count;
  for (unsigned a = 0; a < ports; ++a) {
    if (!is_sublink_one(state->ports[a]) || is_io_pair(state, a / 2) != chains) continue;
    for (unsigned b = 0; b < ports; ++b) {
      const PortEntry& port_a = state->ports[a];
      const PortEntry& port_b = state->ports[b];
      if (!is_other_sublink(port_a, port_b) || is_io_pair(state, b / 2) != chains) continue;
      if (port_a.sel_freq == kKeepFrequency || port_b.sel_freq == kKeepFrequency) continue;
      if (port_a.partner_code == kStoppedChain || port_b.partner_code == kStoppedChain) continue;
      bool a_higher = port_a.sel_freq >= port_b.sel_freq;
      uint8_t higher = a_higher ? port_a.sel_freq : port_b.sel_freq;
      uint8_t lower = a_higher ? port_b.sel_freq : port_a.sel_freq;
      if (higher == lower) break;
      if (hold_to_partner(state, a_higher ? a : b, higher, lower)) changed = true;
    }
  }
  return changed;
}

// One pass over the chains: beside an unpaired sublink, and beside each
// other. A port left at kKeepFrequency has no code to compare.
bool settle_chains_once(FabricState* state) {
  bool changed = false;
  bool unused = false;
  unsigned ports = 2u * state->link_count;
  for (unsigned a = 0; a < ports; ++a) {
    const PortEntry& port = state->ports[a];
    if (port.kind != kPortProcessor || port.sel_freq == kKeepFrequency || !is_io_pair(state, a / 2)) continue;
    if (port.partner_code < kFrequencyCodes && hold_beside(state, a, port.partner_code, nullptr, &unused))
      changed = true;
  }
  return hold_sublinks_apart(state, true) || changed;
}

// One pass over the processor links: beside an unpaired sublink or a chain,
// and beside each other. True in `chain_lowered` when a processor link had
// no code allowed beside a chain and the chain gave one up.
bool hold_processor_links_once(FabricState* state, bool* chain_lowered) {
  bool changed = false;
  unsigned ports = 2u * state->link_count;
  for (unsigned a = 0; a < ports && !*chain_lowered; ++a) {
    const PortEntry& port = state->ports[a];
    if (port.kind != kPortProcessor || port.sel_freq == kKeepFrequency || is_io_pair(state, a / 2)) continue;
    const PortEntry* chain = port.partner_code == kChainPartner ? chain_beside(state, a) : nullptr;
    uint8_t held = chain != nullptr ? chain_code(*chain) : port.partner_code;
    if (held < kFrequencyCodes && hold_beside(state, a, held, chain, chain_lowered)) changed = true;
  }
  if (*chain_lowered) return true;
  return hold_sublinks_apart(state, false) || changed;
}

// The processor links start from their selection (within `allowed`) and
// are held beside the chains as they stand and beside each other, then go
// back up where they may. False when a chain had to give up a code: the
// processor links start again beside it.
bool hold_processor_links(FabricState* state, uint16_t allowed) {
  for (uint8_t pair = 0; pair < state->link_count; ++pair) {
    const PortEntry& near = near_end(state, pair);
    if (is_processor_pair(state, pair) && near.freq_cap != 0) {
      run_at_highest(state, pair, static_cast<uint16_t>(near.freq_cap & allowed));
    }
  }
  bool chain_lowered = false;
  while (hold_processor_links_once(state, &chain_lowered)) {
    if (chain_lowered) return false;
  }
  while (raise_sublinks_once(state, allowed)) {
  }
  return true;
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

// The chains settle first, beside unpaired sublinks and each other; then
// the processor links are held beside them, and held to codes 0 to 6 when
// some run above 1000 MHz and others not. Whenever a processor link finds
// no code allowed beside a chain, the chain gives up a code and the
// processor links start again, so that in the end they are settled beside
// the chains as they stay, exactly as a second call settles them: there the
// chains' devices keep their unit IDs, the chains get no pair and run at
// what their registers hold. Each lowering removes a code and each raise
// takes a pair higher, so the passes end; a chain only ever goes down, so
// the rounds end. A pair whose mask ran out is reported at the end.
void fix_sublink_frequencies(FabricState* state) {
  note_unpaired_partners(state);
  while (settle_chains_once(state)) {
  }
  for (;;) {
    if (!hold_processor_links(state, kAllFrequencies)) continue;
    if (!processor_frequencies_mixed(state) || hold_processor_links(state, kSlowFrequencies)) break;
  }
  for (uint8_t pair = 0; pair < state->link_count; ++pair) {
    if (near_end(state, pair).sel_freq == kKeepFrequency && near_end(state, pair).freq_cap != 0)
      report_no_common_frequency(state, pair);
  }
}

}  // namespace fabric
