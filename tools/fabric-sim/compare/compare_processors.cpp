// The processors compared: node identity, buffer registers, and each link
// end's widths, frequency, bus numbers and family 10h link registers, each
// difference classed by why the firmware may have chosen otherwise.
#include <algorithm>

#include "fabric-sim/compare/comparison.h"
#include "fabric-sim/description/names.h"

namespace fabric_sim {
namespace comparing {

// Compares a processor in the dump with the module's node it was matched to, register by register.
// Each register becomes a RegisterPair holding both values, whether the run wrote it and a note on
// why the module may leave it alone; the classifier passed with it gives the verdict on a field. A
// verdict is either policy, mostly with the platform lines that would make the module choose
// likewise, or unexplained. Links go on to compare_processor_link, and family 10h links from there
// to compare_extended_link. The match must already hold a module node, as it is dereferenced
// without a check.
void Comparison::compare_processor(const dump::ImportedProcessor& p, const MatchedNode& m) {
  const uint8_t node = p.node;
  const uint8_t module = *m.module;
  // Three numberings meet here: the machine's registers are looked up by the dump's node number,
  // the module's by its own node number, and the run's writes by position. Mixing them up would
  // compare different processors.
  auto pair = [&](const RegisterSpec& layout, nb::Reg reg, const std::string& untouched = "") {
    RegisterPair r;
    r.where = where_node(node);
    r.layout = &layout;
    r.location = nb_location(node, reg);
    r.machine = machine_nb(node, reg);
    r.module = module_nb(module, reg);
    r.written = run_.wrote_processor(m.position, reg.function, reg.offset);
    r.untouched = untouched;
    return r;
  };
  // No platform setting is offered for these fields, so a disagreement is unexplained whatever the
  // two values are.
  const Classifier identity = [&](const FieldSpec& f, uint32_t, uint32_t) {
    return unexplained(std::string("the module and the machine's firmware disagree on the ") + f.name);
  };
  compare_register(pair(node_id_register(), {0, nb::kNodeId}), identity);
  compare_register(pair(unit_id_register(), {0, nb::kUnitId}), identity);
  compare_register(pair(transaction_control_register(), {0, nb::kLinkTransactionControl}), identity);
  compare_register(pair(init_control_register(), {0, nb::kLinkInitControl}), identity);
  const bool f10h = p.family == sim::Family::k10h;
  if (f10h) {
    compare_register(pair(core_total_high_register(), {0, nb::kNodeIdExtension}), identity);
    compare_register(pair(traffic_distribution_register(), {0, nb::kTrafficDistribution},
                          "it spreads traffic only for two nodes joined by two or more links"),
                     [&](const FieldSpec&, uint32_t, uint32_t) {
                       return policy("the machine's firmware spreads the traffic itself, or not at all",
                                     book_.custom_traffic());
                     });
  }
  for (const dump::ImportedProcessorLink& l : p.links) {
    if (!l.no_capability_block) compare_processor_link(p, m, l);
  }
  const std::string large_fabrics = "it sets these buffer counts only in family 0Fh fabrics of seven or eight nodes";
  compare_register(pair(sri_buffers_register(), {3, nb::kSriToXbarBuffers}, large_fabrics), buffers(m));
  compare_register(pair(xbar_buffers_register(), {3, nb::kXbarToSriBuffers}, large_fabrics), buffers(m));
  // Family 10h is left out here because its buffer tuning is compared link by link in
  // compare_extended_link.
  if (!f10h) {
    compare_register(pair(buffer_allocation_register(), {3, nb::kLinkBufferAllocation}, custom_buffers_note(m)),
                     buffers(m));
  }
}

// Takes the module's node number, not the machine's, since the platform's list is searched with it
// as it stands.
bool Comparison::platform_tunes_buffers(uint8_t module_node) const {
  const std::vector<uint8_t>& nodes = board_.platform.custom_buffers;
  return std::find(nodes.begin(), nodes.end(), module_node) != nodes.end();
}

std::string Comparison::custom_buffers_note(const MatchedNode& m) const {
  // An empty note stands for no reason to give, the same as the default in compare_processor's
  // pair.
  if (!platform_tunes_buffers(*m.module)) return "";
  return "the platform tunes the buffers of the module's " + node_name(*m.module) +
         " itself ([platform] custom_buffers)";
}

// Buffer counts and allocations the firmware chose otherwise: a platform
// that tunes buffers itself says so, with the values it writes.
Classifier Comparison::buffers(const MatchedNode& m) {
  // The match is captured by value because the classifier outlives this call; the Comparison
  // itself is held by pointer and must outlive the classifier.
  return [this, m](const FieldSpec&, uint32_t, uint32_t) {
    const std::string reason = "the machine's firmware allocates the link buffers otherwise than the module's rule";
    // The platform that takes a node's buffers over writes the allocation
    // (or tuning) the machine's firmware left, where the dump shows it.
    if (machine_.family == sim::Family::k0Fh) {
      return policy(reason, book_.custom_allocation(*m.module, machine_allocation(m.machine)));
    }
    // Outside family 0Fh the values are offered only when machine_tuning found them for all its
    // links; otherwise the line below names just the node.
    if (const auto tuning = machine_tuning(m.machine)) return policy(reason, book_.custom_tuning(*m.module, *tuning));
    return policy(reason, book_.custom_buffers(*m.module));
  };
}

// Each link's field of the machine's F3 0xDC, from link 0.
std::vector<uint8_t> Comparison::machine_allocation(uint8_t node) const {
  // A register absent from the dump is read as 0, so the list has one entry for each field of the
  // layout either way.
  const uint32_t word = machine_nb(node, {3, nb::kLinkBufferAllocation}).value_or(0);
  std::vector<uint8_t> fields;
  for (const FieldSpec& f : buffer_allocation_register().fields)
    fields.push_back(static_cast<uint8_t>(f.bits.get(word)));
  return fields;
}

// The machine's F3 0x148 + 4L of links 0 to 3, the fields the module's buffer step writes; none where the dump
// does not show them all.
std::optional<std::vector<uint32_t>> Comparison::machine_tuning(uint8_t node) const {
  std::vector<uint32_t> tuning;
  for (uint8_t link = 0; link < nb::kBufferTuningLinks; ++link) {
    const auto word = machine_nb(node, {3, nb::per_link(nb::kLinkBufferTuning, link)});
    // One absent register discards the whole list: an entry's index is its link number, so leaving
    // a gap out would shift the later links.
    if (!word) return std::nullopt;
    tuning.push_back(*word & nb::kLinkBufferTuningFields);
  }
  return tuning;
}

// The run's view of a processor link: the link it is part of, if the module uses it.
const LinkView* Comparison::run_link(int position, uint8_t link) const {
  for (const LinkView& l : run_.result().links) {
    for (const EndView* e : {&l.a, &l.b}) {
      // A negative depth marks an end on a processor. In a ganged link the second sublink finds
      // the same view through its low two bits: asked for link 5, an end recorded on link 1
      // matches, since 5 & 3 is 1. Without ganging the link numbers must be equal.
      if (e->depth < 0 && e->position == position && (e->link == link || (l.ganged && e->link == (link & 3)))) {
        // The pointer leads into the run's result and is valid only as long as that is.
        return &l;
      }
    }
  }
  return nullptr;
}

// Why the module leaves a processor link alone; empty when it uses it.
std::string Comparison::untouched_link(const dump::ImportedProcessorLink& l, uint8_t node, int position) const {
  const std::string name = node_name(node) + " L" + std::to_string(l.link);
  const LinkView* view = run_link(position, l.link);
  // No view means the run has no link at this end, so the dump's link kind decides whether to say
  // that nothing is joined there or just that the module does not use it.
  if (view == nullptr) {
    return l.kind == dump::LinkKind::kUnconnected ? name + " is joined to nothing: the module does not use it"
                                                  : "the module does not use " + name;
  }
  // A link can be in the run's result and still be left alone; the first recorded cause is the one
  // reported.
  if (!view->left_alone.empty())
    return "the module leaves " + name + " alone: " + cause_text(view->left_alone[0].cause);
  // Callers take the empty string as the sign that the link is in use, so any new reason must
  // return some text.
  return "";
}

// The frequency capability of the far end of a machine's processor link, as the dump shows it.
std::optional<uint16_t> Comparison::far_frequencies(const dump::ImportedProcessor& p,
                                                    const dump::ImportedProcessorLink& l) const {
  // A coherent link is listed once with two ends, so this processor may be either a or b, and the
  // far end is whichever one it is not.
  if (l.kind == dump::LinkKind::kCoherent) {
    for (const dump::ImportedCoherentLink& c : machine_.coherent) {
      const bool from_a = c.node_a == p.node && c.link_a == l.link;
      const bool from_b = c.node_b == p.node && c.link_b == l.link;
      if (!from_a && !from_b) continue;
      const int far = machine_.position_of(from_a ? c.node_b : c.node_a);
      // position_of turns a node number into an index into processors; a negative result must be
      // caught before the cast to size_t makes it a huge index.
      if (far < 0) return std::nullopt;
      const auto& links = machine_.processors[static_cast<size_t>(far)].links;
      const uint8_t far_link = from_a ? c.link_b : c.link_a;
      // The far link number is used as an index, so it is checked against the links the dump holds
      // for that processor.
      return far_link < links.size() ? links[far_link].frequencies : std::nullopt;
    }
    return std::nullopt;
  }
  // Any other link is looked up as the start of a chain, whose first device is the far end. A link
  // with no chain, or with an empty one, has no far frequencies.
  const dump::ImportedChain* chain = machine_chain(p.node, l.link);
  if (chain == nullptr || chain->devices.empty()) return std::nullopt;
  const dump::ImportedDevice& first = chain->devices[0];
  // A device has more than one link end; master_host_link selects the one whose capability counts
  // here.
  return first.links[first.master_host_link].frequencies;
}

// Returns a pointer into machine_.chains, or null when no chain starts at this link, which callers
// must check.
const dump::ImportedChain* Comparison::machine_chain(uint8_t node, uint8_t link) const {
  for (const dump::ImportedChain& c : machine_.chains) {
    if (c.node == node && c.link == link) return &c;
  }
  return nullptr;
}

// The register fields hold width codes, so both are turned into bits before they are compared.
// With the machine at 8 bits and the module at 16, the verdict is policy with a line limiting the
// width to 8. With 16 against 8 it goes on to ask whether the platform caused the module's choice.
Verdict Comparison::width_verdict(const LimitAt& at, bool transmit, uint32_t machine, uint32_t module,
                                  const LinkView* view) {
  const unsigned machine_bits = lr::width_bits(machine);
  const unsigned module_bits = lr::width_bits(module);
  // A code that names no width gives 0 bits, which would look narrower than anything, so it is
  // kept out of this branch and no limit of 0 is proposed.
  if (machine_bits != 0 && machine_bits < module_bits) {
    const std::string reason = "the machine's firmware runs this direction narrower than both ends can";
    if (at.coherent) {
      return policy(reason, transmit ? book_.cpu_width_out(at.node, at.link, machine_bits)
                                     : book_.cpu_width_in(at.node, at.link, machine_bits));
    }
    // Transmit and receive become down and up by way of the end's orientation: where transmit is
    // down, receive is up, and where it is not, the two swap.
    const bool down = transmit == at.transmit_is_down;
    return policy(reason, down ? book_.io_width_down(at.node, at.link, at.depth, machine_bits)
                               : book_.io_width_up(at.node, at.link, at.depth, machine_bits));
  }
  // A platform decision on either direction is enough here, as the check does not work out which
  // of a to b and b to a this field belongs to.
  if (view != nullptr &&
      (view->width_ab_by == Decider::kPlatformLimit || view->width_ba_by == Decider::kPlatformLimit ||
       view->width_ab_by == Decider::kPlatformOverride || view->width_ba_by == Decider::kPlatformOverride)) {
    return {
        DifferenceClass::kPolicy, "the board's own [platform] makes the module choose this width: drop that line", {}};
  }
  return unexplained(machine_bits == 0 ? "the machine's firmware left a width code that names no width"
                                       : "the machine's firmware runs this direction wider than the module chose");
}

// Machine and module are frequency codes, while common has one bit for each code that both ends
// report.
Verdict Comparison::frequency_verdict(const LimitAt& at, uint32_t machine, uint32_t module, uint16_t common,
                                      const LinkView* view) {
  // This comes first so that no limit is proposed for a frequency the ends do not share. With
  // common 0x0021, bits 0 and 5 are set; a machine code of 2 gives 0x0021 >> 2 = 8, whose low bit
  // is 0, so the verdict is unexplained.
  if ((common >> machine & 1) == 0) {
    return unexplained("the machine's firmware runs the link at a frequency one of its ends does not report");
  }
  // The comparison is made in MHz, the unit the platform line takes, so it does not depend on the
  // codes rising with speed.
  if (frequency_mhz(machine) < frequency_mhz(module)) {
    const std::string reason = "the machine's firmware runs the link slower than both ends can";
    const unsigned mhz = frequency_mhz(machine);
    return policy(reason, at.coherent ? book_.cpu_max_frequency(at.node, at.link, mhz)
                                      : book_.io_max_frequency(at.node, at.link, at.depth, mhz));
  }
  if (view != nullptr && view->frequency_by != Decider::kEnds) {
    return {DifferenceClass::kPolicy,
            "the board's own [platform] makes the module choose this frequency: drop that line",
            {}};
  }
  return unexplained("the machine's firmware runs the link faster than the module chose");
}

// A fast-link enable follows the frequency the link runs at.
Verdict Comparison::fast_enable_verdict(uint32_t machine_enable, std::optional<uint32_t> machine_frequency,
                                        std::optional<uint32_t> module_frequency,
                                        const std::function<Verdict()>& frequency) {
  if (!machine_frequency || !module_frequency) return unexplained("the link's frequency is not in the dump");
  // The frequency explains the enable only if the enable agrees with the machine's own frequency
  // and the two frequencies differ. Were they equal, the frequency could not account for a
  // differing enable, and its verdict would mislead.
  if ((machine_enable != 0) == (*machine_frequency > kFastestSlowCode) && *machine_frequency != *module_frequency) {
    // The verdict on the frequency is reused whole, so its class and platform lines carry over and
    // only the reason gains a prefix.
    Verdict v = frequency();
    v.reason = "it follows the link's frequency: " + v.reason;
    return v;
  }
  return unexplained("the fast-link enable does not follow the frequency the machine's firmware runs the link at");
}

void Comparison::compare_processor_link(const dump::ImportedProcessor& p, const MatchedNode& m,
                                        const dump::ImportedProcessorLink& l) {
  const uint8_t node = p.node;
  const uint8_t module = *m.module;
  const std::string untouched = untouched_link(l, node, m.position);
  // The view stays null for a link the module leaves alone, so the width and frequency verdicts do
  // not credit the platform with a choice on it.
  const LinkView* view = untouched.empty() ? run_link(m.position, l.link) : nullptr;
  auto pair = [&](const RegisterSpec& layout, nb::Reg reg) {
    RegisterPair r;
    r.where = where_node(node) + " L" + std::to_string(l.link);
    r.layout = &layout;
    r.location = nb_location(node, reg);
    r.machine = machine_nb(node, reg);
    r.module = module_nb(module, reg);
    // On a link left alone the register counts as not written whatever the run recorded, which
    // keeps this flag in step with the note.
    r.written = untouched.empty() && run_.wrote_processor(m.position, reg.function, reg.offset);
    r.untouched = untouched;
    return r;
  };
  // The place is given in the module's numbering because the platform lines built from it address
  // the module's nodes.
  LimitAt at;
  at.coherent = l.kind == dump::LinkKind::kCoherent;
  at.node = module;
  at.link = l.link;
  // Capabilities missing at either end count as 0, which leaves no common frequency. Before the
  // mask, 0x0061 at one end and 0x0021 at the other leave 0x0021.
  const uint16_t common =
      static_cast<uint16_t>(l.frequencies.value_or(0) & far_frequencies(p, l).value_or(0) & kFrequencyCodes);
  // A coherent link the machine's firmware never programmed: the platform skips it.
  const std::optional<Verdict> left = at.coherent ? left_at_reset(p, l) : std::nullopt;
  // When the link was left at reset, that one verdict replaces the usual classifier for every
  // field. The replacement refers to the local left, so it must be used before this function
  // returns.
  auto unless_left = [&](Classifier classify) {
    return left ? Classifier([&](const FieldSpec&, uint32_t, uint32_t) { return *left; }) : classify;
  };
  compare_register(pair(link_control_register(), nb::link_reg(l.link, nb::kLinkControl)),
                   unless_left([&](const FieldSpec& f, uint32_t machine, uint32_t mod) {
                     // The direction is told by the field's address: the second field of the
                     // layout is transmit. This relies on the classifier getting the layout's own
                     // field and not a copy, and on the order of the fields.
                     return width_verdict(at, &f == &link_control_register().fields[1], machine, mod, view);
                   }));
  const nb::Reg frequency_reg = nb::link_reg(l.link, nb::kLinkFrequency);
  // Kept as a callable because the fast-link enables in compare_extended_link need the same
  // verdict.
  auto frequency = [&]() {
    const auto machine = machine_nb(node, frequency_reg), mod = module_nb(module, frequency_reg);
    return frequency_verdict(at, lr::kFrequency.get(machine.value_or(0)), lr::kFrequency.get(mod.value_or(0)), common,
                             view);
  };
  compare_register(pair(link_frequency_register(), frequency_reg),
                   unless_left([&](const FieldSpec&, uint32_t, uint32_t) { return frequency(); }));
  RegisterPair counts = pair(link_buffer_count_register(), nb::link_reg(l.link, nb::kLinkBufferCount));
  // The note is added only if the run did not write the register and pair gave no reason, so the
  // reason for a link left alone is not overwritten.
  if (!counts.written && counts.untouched.empty()) {
    counts.untouched = platform_tunes_buffers(module) ? custom_buffers_note(m)
                                                      : "it sets a link's buffer counts only in family 0Fh fabrics "
                                                        "of seven or eight nodes and when it spreads the traffic of "
                                                        "two family 0Fh nodes over two links";
  }
  // When two nodes spread their traffic, the buffer sizes follow from that, so the proposed line
  // is the one for traffic and not the one for buffers.
  compare_register(counts, traffic_spread() ? Classifier([&](const FieldSpec&, uint32_t, uint32_t) {
                     return policy("the machine's firmware sizes the buffers of links that share traffic otherwise",
                                   book_.custom_traffic());
                   })
                                            : buffers(m));
  // Bus numbers are compared only on links that lead to a chain, and bus_verdict judges them by
  // the machine's node and link.
  if (l.kind == dump::LinkKind::kNoncoherent) {
    compare_register(pair(link_bus_numbers_register(p.family), nb::link_reg(l.link, nb::kLinkBusNumbers)),
                     [&](const FieldSpec&, uint32_t, uint32_t) { return bus_verdict(node, l.link); });
  }
  compare_register(pair(link_type_register(), nb::link_reg(l.link, nb::kLinkType)),
                   [&](const FieldSpec& f, uint32_t, uint32_t) {
                     return unexplained(std::string("the link's ") + f.name + " differs");
                   });
  if (p.family == sim::Family::k10h) compare_extended_link(p, m, l, pair, left, frequency);
}

void Comparison::compare_extended_link(const dump::ImportedProcessor& p, const MatchedNode& m,
                                       const dump::ImportedProcessorLink& l,
                                       const std::function<RegisterPair(const RegisterSpec&, nb::Reg)>& pair,
                                       const std::optional<Verdict>& left, const std::function<Verdict()>& frequency) {
  const nb::Reg frequency_reg = nb::link_reg(l.link, nb::kLinkFrequency);
  // The words stay optional so that fast_enable_verdict can tell a register missing from the dump
  // from a frequency code of 0.
  const auto machine_word = machine_nb(p.node, frequency_reg), module_word = module_nb(*m.module, frequency_reg);
  const auto machine_frequency =
      machine_word ? std::optional<uint32_t>(lr::kFrequency.get(*machine_word)) : std::nullopt;
  const auto module_frequency = module_word ? std::optional<uint32_t>(lr::kFrequency.get(*module_word)) : std::nullopt;
  auto fast_enable = [&](uint32_t machine) {
    // A link left at reset takes precedence, as its enables follow from the link not having been
    // programmed.
    return left ? *left : fast_enable_verdict(machine, machine_frequency, module_frequency, frequency);
  };
  compare_register(pair(link_retry_control_register(), {0, nb::per_link(nb::kLinkRetryControl, l.link)}),
                   [&](const FieldSpec&, uint32_t machine, uint32_t) { return fast_enable(machine); });
  compare_register(pair(link_extended_control_register(), {0, nb::per_link(nb::kLinkExtendedControl, l.link)}),
                   [&](const FieldSpec& f, uint32_t machine, uint32_t module) {
                     // The first field of the layout is the ganging and is recognised by its
                     // address; the others are judged as fast-link enables.
                     if (&f != &link_extended_control_register().fields[0]) return fast_enable(machine);
                     // Only this direction has a platform line: the module gangs and the machine
                     // does not. The line takes the number of the first sublink, so link 5 and
                     // link 1 both give 1.
                     if (machine == 0 && module != 0) {
                       return policy("the machine's firmware keeps the two sublinks apart",
                                     book_.skip_regang(*m.module, static_cast<uint8_t>(l.link & 3)));
                     }
                     return unexplained("the machine's firmware gangs sublinks the module keeps apart");
                   });
  // Links from this number on have no tuning register to compare; machine_tuning stops at the same
  // bound.
  if (l.link < nb::kBufferTuningLinks) {
    compare_register(pair(buffer_tuning_register(), {3, nb::per_link(nb::kLinkBufferTuning, l.link)}), buffers(m));
  }
}

// Both ends of a coherent link as they come out of reset: 200 MHz, each
// direction at the width its two ends negotiate at cold reset. The
// machine's firmware left the link alone (skipped it, or found it dead);
// the platform's on_skip_link at both ends makes the module do the same.
std::optional<Verdict> Comparison::left_at_reset(const dump::ImportedProcessor& p,
                                                 const dump::ImportedProcessorLink& l) {
  for (const dump::ImportedCoherentLink& c : machine_.coherent) {
    const bool from_a = c.node_a == p.node && c.link_a == l.link;
    if (!from_a && !(c.node_b == p.node && c.link_b == l.link)) continue;
    const uint8_t far = from_a ? c.node_b : c.node_a;
    const uint8_t far_link = from_a ? c.link_b : c.link_a;
    const auto control = machine_nb(p.node, nb::link_reg(l.link, nb::kLinkControl));
    const auto far_control = machine_nb(far, nb::link_reg(far_link, nb::kLinkControl));
    const auto frequency = machine_nb(p.node, nb::link_reg(l.link, nb::kLinkFrequency));
    const auto far_frequency = machine_nb(far, nb::link_reg(far_link, nb::kLinkFrequency));
    const std::optional<uint8_t> module = module_node(p.node), module_far = module_node(far);
    // All four registers are needed to judge both ends, and both module nodes to name them in the
    // platform lines. If one is missing, the usual verdicts apply.
    if (!control || !far_control || !frequency || !far_frequency || !module || !module_far) return std::nullopt;
    // The second sublink of a ganged link keeps its reset values although the link is in use, so
    // those values alone must not be taken for a skipped link.
    if (l.link >= kFirstSecondSublink && sublink_partner_programmed(p.node, l.link, far, far_link)) {
      return std::nullopt;  // the second sublink of a link ganged into one
    }
    // Both ends must still be at 200 MHz and at their reset widths; one programmed end is enough
    // to show that the firmware dealt with the link. The width check runs twice with its arguments
    // swapped because each call covers only the first end's fields.
    if (lr::kFrequency.get(*frequency) != lr::kFrequency200MHz ||
        lr::kFrequency.get(*far_frequency) != lr::kFrequency200MHz || !at_reset_widths(*control, *far_control) ||
        !at_reset_widths(*far_control, *control)) {
      return std::nullopt;
    }
    // Two lines are proposed, one for each end, in the module's node numbers.
    return Verdict{DifferenceClass::kPolicy,
                   "the machine's firmware left this link as it comes out of reset (200 MHz at its reset widths, "
                   "both ends): it skipped the link or found it dead, and the platform skips it",
                   {book_.skip_link(*module, l.link), book_.skip_link(*module_far, far_link)}};
  }
  return std::nullopt;
}

// The first sublinks of the same two links join the same two processors
// and the firmware programmed them: the two sublinks run ganged, and the
// second keeps its reset state.
bool Comparison::sublink_partner_programmed(uint8_t node, uint8_t link, uint8_t far, uint8_t far_link) const {
  // The subtraction needs a link that is already a second sublink, which left_at_reset checks
  // before the call; a smaller number would wrap around.
  const uint8_t partner = static_cast<uint8_t>(link - kFirstSecondSublink);
  // The mask works for a far link of either kind: it takes a second sublink to its first and
  // leaves a first sublink as it is.
  const uint8_t far_partner = static_cast<uint8_t>(far_link & (kFirstSecondSublink - 1));
  const bool joined = std::any_of(machine_.coherent.begin(), machine_.coherent.end(), [&](const auto& c) {
    return (c.node_a == node && c.link_a == partner && c.node_b == far && c.link_b == far_partner) ||
           (c.node_b == node && c.link_b == partner && c.node_a == far && c.link_a == far_partner);
  });
  const auto frequency = machine_nb(node, nb::link_reg(partner, nb::kLinkFrequency));
  // A frequency missing from the dump counts as not programmed, and so does one still at 200 MHz.
  // Only the near end's register is read.
  return joined && frequency && lr::kFrequency.get(*frequency) != lr::kFrequency200MHz;
}

// One end's width fields as cold reset leaves them, given its own and the far end's link control.
bool Comparison::at_reset_widths(uint32_t own, uint32_t far) {
  auto code = [](uint32_t word, const sim::Field& f) { return static_cast<uint8_t>(f.get(word)); };
  // Each direction is negotiated from the sender's widest output and the receiver's widest input,
  // in that order. For the outgoing width this end is the sender, for the incoming width the far
  // end is, which is why the second call takes its arguments the other way round.
  return lr::kWidthOut.get(own) ==
             lr::negotiated_reset_width(code(own, lr::kMaxWidthOut), code(far, lr::kMaxWidthIn)) &&
         lr::kWidthIn.get(own) == lr::negotiated_reset_width(code(far, lr::kMaxWidthOut), code(own, lr::kMaxWidthIn));
}

// Two family 0Fh nodes joined by two or more links: spreading their
// traffic, the module sizes the links' buffers for their new roles.
bool Comparison::traffic_spread() const {
  // The family is read from the machine, but the processors and coherent links are counted in the
  // module's fabric, since it is the module's spreading that matters.
  return machine_.family == sim::Family::k0Fh && module_.processors.size() == 2 && module_.coherent.size() >= 2;
}

}  // namespace comparing
}  // namespace fabric_sim
