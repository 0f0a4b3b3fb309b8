/*
 * Runs a described machine through fabric_init on a simulated board and reads back what the module
 * left there. run_machine builds the board; run_boot calls the module once under a fresh
 * PlatformPolicy, stores the policy's events and call counts, and only then lets read_back fill
 * the RunResult from the board, those events and the description. The readers share that result
 * and depend on their order: processors come before routes and tuning, chains before I/O links,
 * and links before the platform's decisions. With two or more boots the same steps are repeated on
 * the same board across a warm reset, and the second result hangs off the first.
 */
#include "fabric-sim/run/run.h"

#include <algorithm>
#include <optional>

#include "dump/board_source.h"
#include "dump/lspci_writer.h"
#include "fabric-sim/description/board_builder.h"
#include "fabric-sim/description/names.h"
#include "fabric-sim/run/northbridge.h"
#include "fabric-sim/run/policy.h"
#include "fabric/fabric_init.h"
#include "sim/boot.h"
#include "sim/module_watch.h"
#include "sim/processor_regs.h"

namespace fabric_sim {
namespace {

namespace nb = sim::nb_regs;

// A register that the processor's model does not declare reads as 0, so callers can ask for one
// without testing first. A 0 therefore does not tell an absent register from a cleared one.
uint32_t peek(const sim::Processor& p, nb::Reg reg) {
  const sim::RegisterFile& f = p.f(reg.function);
  return f.declared(reg.offset) ? f.peek(reg.offset) : 0;
}

// Flipping bit 2 moves between the two sublinks of a link: 1 gives 5, and 5 gives 1. The answer
// means something only where link_count() is 8, and the callers use it only there.
uint8_t partner_sublink(uint8_t link) { return static_cast<uint8_t>(link ^ 4); }

// The range test must stay ahead of board.peer, which is then asked only about links 0 to 7.
bool connected(const sim::Board& board, int position, uint8_t link) {
  return link < 8 && board.peer(position, link).kind != sim::LinkPeer::kNone;
}

// Both sublinks of a processor link in use and not ganged: they are named apart.
bool split(const sim::Board& board, int position, uint8_t link) {
  const sim::Processor& p = board.processor(position);
  // Both sublinks share one regang bit, numbered 0 to 3, hence the mask: links 2 and 6 both ask
  // for bit 2.
  return p.link_count() == 8 && connected(board, position, partner_sublink(link)) && !p.regang_bit(link & 3);
}

// Gives -1 for a processor whose routing is not enabled, whatever its node ID register reads. Code
// that narrows the result to uint8_t must rule out -1 first, or it would turn into 255.
int node_of(const sim::Board& board, int position) {
  const sim::Processor& p = board.processor(position);
  return p.routing_enabled() ? p.node_id() : -1;
}

// Takes one end of a link from the processor's registers as they stand now. Programmed and maximum
// widths are register codes that width_bits turns into bits, so later comparisons between ends are
// in bits. usable_frequencies also takes in the northbridge limit, while frequency_cap stays as
// the register has it.
EndView processor_end(const sim::Board& board, int position, uint8_t link, uint16_t northbridge_limit) {
  const sim::Processor& p = board.processor(position);
  const uint32_t control = peek(p, nb::link_reg(link, nb::kLinkControl));
  const uint32_t frequency = peek(p, nb::link_reg(link, nb::kLinkFrequency));
  EndView e;
  e.label = processor_name(position) + " " + link_name(link, split(board, position, link));
  e.position = position;
  e.node = node_of(board, position);
  e.link = link;
  e.width_in = width_bits(p.width_in_code(link));
  e.width_out = width_bits(p.width_out_code(link));
  e.max_width_in = width_bits(nb::kMaxWidthIn.get(control));
  e.max_width_out = width_bits(nb::kMaxWidthOut.get(control));
  e.frequency = p.frequency_code(link);
  e.frequency_cap = static_cast<uint16_t>(nb::kFrequencyCapability.get(frequency));
  e.usable_frequencies = processor_link_frequencies(e.frequency_cap, northbridge_limit);
  return e;
}

// Here link is one of the device's own two links, not the processor link the chain hangs on. The
// label carries both: the host's name and chain link, then for example D1.0 for link 0 of the
// device at depth 1. Position and node are the host processor's.
EndView device_end(const sim::Board& board, const sim::IoChain& chain, size_t depth, uint8_t link) {
  const sim::IoDevice& d = chain.device(depth);
  EndView e;
  e.label = processor_name(chain.position()) + " " +
            link_name(chain.link(), split(board, chain.position(), chain.link())) + " D" + std::to_string(depth) + "." +
            std::to_string(link);
  e.position = chain.position();
  e.node = node_of(board, chain.position());
  e.link = link;
  e.depth = static_cast<int>(depth);
  e.width_in = width_bits(d.width_in_code(link));
  e.width_out = width_bits(d.width_out_code(link));
  e.max_width_in = width_bits(d.max_width_in_code(link));
  e.max_width_out = width_bits(d.max_width_out_code(link));
  e.frequency = d.frequency_code(link);
  e.frequency_cap = d.frequency_capability(link);
  e.usable_frequencies = e.frequency_cap;  // the module takes a device's capability whole
  return e;
}

// ---- what the module left alone, and why ----

bool platform_skips(const MachineDescription& d, int node, uint8_t link) {
  // Skips are given by node number, not by board position, so an entry can match only after the
  // processor has its number.
  return std::any_of(d.platform.skip_links.begin(), d.platform.skip_links.end(),
                     [&](const NodeLink& s) { return s.node == node && s.link == link; });
}

// Why the module, asking about this processor link, leaves it alone: the
// platform's on_skip_link first, then what the link's control register shows.
std::optional<LeftAloneCause> processor_end_cause(const sim::Board& board, const MachineDescription& d,
                                                  const RunResult& r, int position, uint8_t link) {
  const int node = node_of(board, position);
  if (node < 0) return LeftAloneCause::kNotNumbered;
  // A reduced fabric rules out only nodes other than 0; a link of node 0 still goes through the
  // tests below.
  if (!r.fabric_reduced_by.empty() && node != 0) return LeftAloneCause::kFabricReduced;
  // The southbridge chain is walked without either test.
  const sim::Processor& p = board.processor(position);
  if (position == board.boot_position() && link == p.params().southbridge_link) return std::nullopt;
  if (platform_skips(d, node, link)) return LeftAloneCause::kSkippedByPlatform;
  // The link as the model now describes it: the description's faults, moved
  // on by a warm reset (a failure that appeared, or was due, now sticks).
  if (p.link_failure_stuck(link)) return LeftAloneCause::kLinkFailure;  // stuck, or appeared and stuck since
  const sim::ProcessorLinkSpec& f = p.params().links.at(link);
  if (f.end_of_chain) return LeftAloneCause::kEndOfChain;
  if (f.transmitter_off) return LeftAloneCause::kTransmitterOff;
  return std::nullopt;
}

// The module posted EV_COH_NO_ANSWER for a probe from this end.
bool nothing_answered(const RunResult& r, int node, uint8_t link) {
  // Payload byte 0 is the node and byte 1 the link that the probe left from. The size test must
  // stay ahead of the indexing, as a shorter payload has no byte 1 to read.
  return std::any_of(r.events.begin(), r.events.end(), [&](const Event& e) {
    return e.code == EV_COH_NO_ANSWER && e.payload.size() >= 2 && e.payload[0] == node && e.payload[1] == link;
  });
}

// Why the module, asking about this end of a coherent link, does not probe
// across it: the tests of processor_end_cause, a Link Failure raised by its
// own check (one that appears once written), then a link type that does not
// read coherent.
std::optional<LeftAloneCause> coherent_end_cause(const sim::Board& board, const MachineDescription& d,
                                                 const RunResult& r, const LinkEnd& end) {
  const auto cause = processor_end_cause(board, d, r, end.position, end.link);
  if (cause) return cause;
  const sim::Processor& p = board.processor(end.position);
  if (p.link_failure_stuck(end.link)) return LeftAloneCause::kLinkFailure;
  if (nb::kLinkTypeFlags.get(peek(p, nb::link_reg(end.link, nb::kLinkType))) != nb::kLinkTypeCoherent) {
    return LeftAloneCause::kNotCoherent;
  }
  return std::nullopt;
}

// A coherent link is explored from either end: the module uses it when, from
// one end it did not leave alone, its probe was answered (or the link was
// recorded from the other end already). Otherwise it leaves the link alone,
// for the cause at each end: its own, or nothing answering its probe. A
// processor never reached leaves the link alone too.
std::vector<LeftAloneEnd> coherent_left_alone(const sim::Board& board, const MachineDescription& d, const RunResult& r,
                                              const CoherentLinkDesc& c, const LinkView& link) {
  // With the fabric reduced to node 0 no coherent link is programmed.
  if (!r.fabric_reduced_by.empty()) {
    return {{link.a.label, LeftAloneCause::kFabricReduced}, {link.b.label, LeftAloneCause::kFabricReduced}};
  }
  auto a = coherent_end_cause(board, d, r, c.a);
  auto b = coherent_end_cause(board, d, r, c.b);
  // A cause found at the end itself wins. The unanswered probe is looked up only for an end that
  // the module had no other cause to leave alone.
  if (!a && nothing_answered(r, link.a.node, c.a.link)) a = LeftAloneCause::kNoAnswer;
  if (!b && nothing_answered(r, link.b.node, c.b.link)) b = LeftAloneCause::kNoAnswer;
  // An empty optional compares unequal to kNotNumbered, so an end without a cause does not count
  // as unreached.
  const bool unreached = a == LeftAloneCause::kNotNumbered || b == LeftAloneCause::kNotNumbered;
  // One end free of causes is enough for the link to be in use: with a skipped by the platform and
  // b empty, the result is an empty list. With a empty and b not numbered, the code goes on and
  // reports b alone.
  if (!unreached && (!a || !b)) return {};
  // A processor not reached: the ends that say why, its own and the other's.
  std::vector<LeftAloneEnd> ends;
  if (a) ends.push_back({link.a.label, *a});
  if (b) ends.push_back({link.b.label, *b});
  return ends;
}

// Names a device as a whole, ending in D1, where device_end names one of its links, ending in
// D1.0.
std::string device_label(const ChainView& chain, unsigned depth) {
  return processor_name(chain.position) + " " + chain.link_name + " D" + std::to_string(depth);
}

// The module's event about this chain (or this device of it) that explains a gap, if any.
std::string chain_event_reason(const RunResult& r, const ChainView& chain, unsigned depth) {
  // Events are taken in the order they were posted, and the first one that explains the gap is
  // returned.
  for (const Event& e : r.events) {
    std::map<std::string, unsigned> f;
    // Gathering the fields by name lets events of different layouts go through the same tests. A
    // field that the event lacks reads as 0 through operator[].
    for (const EventField& field : e.fields()) f[field.name] = field.value;
    if (static_cast<int>(f["node"]) != chain.node || f["link"] != chain.link) continue;
    // The count must be tested before f["depth"] is read: operator[] inserts a 0 for a missing
    // field, and that would match the device at depth 0.
    const bool this_device = f.count("depth") && f["depth"] == depth;
    switch (e.code) {
      case EV_NC_BUS_RANGE_EXHAUSTED:
        // Running out of bus numbers or of configuration maps concerns the whole chain, so neither
        // case looks at the depth.
        return "the bus numbers ran out (" + e.name() + ")";
      case EV_NC_CFG_MAPS_FULL:
        return "the configuration maps were full (" + e.name() + ")";
      case EV_NC_UNIT_IDS_EXHAUSTED:
        // Once the IDs run out at some depth, the devices beyond go without as well. An event at
        // depth 2 explains the gaps at depths 2 and 3, but not one at depth 1.
        if (f["depth"] <= depth) return "the unit IDs ran out (" + e.name() + ")";
        break;
      case EV_NC_PORTS_FULL:
        if (f["depth"] <= depth) return "the port table was full (" + e.name() + ")";
        break;
      case EV_NC_UNIT_ID_MISMATCH:
        // A mismatch explains only the device it was posted for; other depths go on to the next
        // event.
        if (this_device) return "its unit ID did not take (" + e.name() + ")";
        break;
      default:
        break;
    }
  }
  // An empty string means that no event explains a gap here. kept_at_zero relies on this as its
  // sign that the walk got as far as the device.
  return "";
}

// The chain order of the device list the platform hands out for the chain on
// (node, link): the bytes after the first 0xFF, up to the second; none when
// the platform has no list for the chain.
std::optional<std::vector<uint8_t>> listed_order(const PlatformDesc& p, int node, uint8_t link) {
  for (const DeviceListPolicy& l : p.device_lists) {
    if (l.chain.node != node || l.chain.link != link) continue;
    // For the bytes 01 02 FF 03 04 FF the order is 03 04; what stands before the first 0xFF is
    // passed over.
    const auto first_end = std::find(l.bytes.begin(), l.bytes.end(), 0xFF);
    // An empty order is not the same as no list: the chain has a list, but it names no device, so
    // each depth lies past its end.
    if (first_end == l.bytes.end()) return std::vector<uint8_t>{};
    // Without a second 0xFF the search stops at the end of the bytes, and all that follows the
    // first one is the order.
    return std::vector<uint8_t>(first_end + 1, std::find(first_end + 1, l.bytes.end(), 0xFF));
  }
  return std::nullopt;
}

constexpr uint8_t kListedDeviceNumber = 0x3F;  // a chain-order byte's bits 5:0

// The range is half open: a device at unit ID 6 with a count of 2 answers at 6 and 7, but not at
// 8.
bool claims(const DeviceView& d, unsigned number) { return number >= d.unit_id && number < d.unit_id + d.unit_count; }

// A device left at unit ID 0 that the walk of the platform's list recorded
// there: the list names, at the device's place in the chain order, a number
// the device answers at (no device nearer the processor answering there
// first), and the walk got that far.
bool kept_at_zero(const RunResult& r, const ChainView& chain, const std::vector<uint8_t>& order, unsigned depth) {
  const DeviceView& device = chain.devices[depth];
  // The depth must be checked against the order before order[depth] is read below. read_chains
  // stores an index from 0 up in map_entry when it finds the chain's enabled map entry, so a
  // negative value rules the device out.
  if (device.unit_id != 0 || depth >= order.size() || chain.map_entry < 0) return false;
  // The two upper bits of the byte are dropped: 0x86 names device number 6.
  const unsigned number = order[depth] & kListedDeviceNumber;
  // With the unit ID at 0 this holds only for numbers below unit_count: a device with a count of 2
  // answers at 0 and 1.
  if (!claims(device, number)) return false;
  for (unsigned nearer = 0; nearer < depth; ++nearer) {
    // A nearer device that was not numbered rules this one out too, even when it does not claim
    // the number.
    if (!chain.devices[nearer].numbered() || claims(chain.devices[nearer], number)) return false;
  }
  return chain_event_reason(r, chain, depth).empty();
}

// Tries the causes from the outside in and returns the first that holds: the host processor, the
// chain's link, an event, the device itself, the device before it, then the platform's list. The
// order matters, as a later test can also be true when an earlier cause is the real one: behind a
// link left alone, the device before is not numbered either.
std::string not_numbered_reason(const RunResult& r, const MachineDescription& d, size_t chain_index,
                                const std::optional<LeftAloneCause>& host_cause,
                                const std::optional<std::vector<uint8_t>>& order, unsigned depth) {
  const ChainView& chain = r.chains[chain_index];
  if (chain.node < 0) return "its host processor was not numbered";
  if (host_cause) return "the chain's link was left alone: " + cause_text(*host_cause);
  const std::string event = chain_event_reason(r, chain, depth);
  if (!event.empty()) return event;
  // This comes from the description, not from the board: the device was described as one that does
  // not keep a unit ID written to it.
  if (!d.chains.at(chain_index).devices.at(depth).params.unit_id_sticks) return "it ignores its unit ID write";
  if (depth > 0 && !chain.devices[depth - 1].numbered()) return "the device before it was not numbered";
  if (order && depth >= order->size()) return "the platform's device list stops before it";
  if (order) {
    // The size test above has made this index valid. As an example, a device at unit ID 0 with a
    // count of 1, for which the list names number 6, is reported as not answering there.
    const unsigned number = (*order)[depth] & kListedDeviceNumber;
    return "the platform's device list names device number " + std::to_string(number) + " for it, where " +
           (claims(chain.devices[depth], number) ? "a device nearer the processor answers" : "it does not answer");
  }
  // Empty means that none of the known causes fits; the device still counts as not numbered.
  return "";
}

// Adds one view per processor in position order, pairing each board processor with the
// description's entry at the same index. The two must list the processors in the same order.
void read_processors(const sim::Board& board, const MachineDescription& d, RunResult& r) {
  const size_t kept = nodes_kept(board);
  for (int position = 0; position < board.processor_count(); ++position) {
    const sim::Processor& p = board.processor(position);
    const ProcessorDesc& desc = d.processors.at(static_cast<size_t>(position));
    ProcessorView v;
    v.position = position;
    v.name = desc.name;
    v.boot = position == board.boot_position();
    v.numbered = p.routing_enabled();
    // The node ID is copied even when routing is not enabled, so readers must look at numbered
    // before they use it, as by_node does.
    v.node = p.node_id();
    // A number alone is not enough; it must also lie below the node count that the boot processor
    // holds. With a count of 1, node 0 came up, while a processor numbered 1 is numbered but did
    // not.
    v.came_up = v.numbered && v.node < kept;
    v.family = p.params().family;
    v.model = p.params().model;
    v.stepping = p.params().stepping;
    v.cores = p.params().cores;
    v.disabled_cores = p.params().disabled_cores;
    v.capacity = desc.capacity;
    v.southbridge_link = p.params().southbridge_link;
    r.processors.push_back(v);
  }
}

// Numbered processors in node order.
std::vector<const ProcessorView*> by_node(const RunResult& r) {
  // The pointers lead into r.processors and stay valid only while that vector does not grow. The
  // callers add to other vectors of the result while they hold them.
  std::vector<const ProcessorView*> out;
  for (const ProcessorView& p : r.processors) {
    if (p.numbered) out.push_back(&p);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const ProcessorView* a, const ProcessorView* b) { return a->node < b->node; });
  return out;
}

// Adds where the link leads: ">IO" for a chain, the node name for a processor with a number, or
// its processor name when it has none. A link without a peer keeps its bare name.
std::string route_label(const sim::Board& board, int position, uint8_t link) {
  std::string name = link_name(link, split(board, position, link));
  const sim::LinkPeer peer = board.peer(position, link);
  if (peer.kind == sim::LinkPeer::kChain) return name + ">IO";
  if (peer.kind != sim::LinkPeer::kProcessor) return name;
  const int far = node_of(board, peer.position);
  return name + ">" + (far < 0 ? processor_name(peer.position) : node_name(static_cast<unsigned>(far)));
}

void read_routes(const sim::Board& board, RunResult& r) {
  const auto nodes = by_node(r);
  for (const ProcessorView* v : nodes) {
    const sim::Processor& p = board.processor(v->position);
    NodeRoutes routes;
    routes.node = v->node;
    routes.position = v->position;
    // Labels are made for all eight link numbers, connected or not, so a link number serves as the
    // index into link_labels.
    for (uint8_t link = 0; link < 8; ++link) routes.link_labels.push_back(route_label(board, v->position, link));
    for (size_t i = 0; i < nodes.size(); ++i) {
      // The target is a plain counter over the numbered processors. It matches their node numbers
      // as long as these run from 0 without gaps.
      const auto target = static_cast<uint8_t>(i);
      routes.entries.push_back(
          RouteView{target, p.request_links(target), p.response_links(target), p.broadcast_links(target)});
    }
    r.routes.push_back(routes);
  }
}

// Adds the chains in the order of board.chains(), which must also be the order of d.chains.
// read_io_links and not_numbered_reason later use the same index for all of them.
void read_chains(const sim::Board& board, const MachineDescription& d, RunResult& r) {
  for (size_t c = 0; c < board.chains().size(); ++c) {
    const sim::IoChain& chain = *board.chains()[c];
    const sim::Processor& host = board.processor(chain.position());
    ChainView v;
    v.position = chain.position();
    v.node = node_of(board, chain.position());
    v.link = chain.link();
    v.link_name = link_name(chain.link(), split(board, chain.position(), chain.link()));
    v.secondary_bus =
        static_cast<uint8_t>(nb::kSecondaryBus.get(peek(host, nb::link_reg(chain.link(), nb::kLinkBusNumbers))));
    // A chain whose host has no number is not looked up at all. For the others the boot
    // processor's map is read, and the first enabled entry with this node and link gives the bus
    // range.
    for (uint8_t i = 0; i < nb::kConfigMapEntries && v.node >= 0; ++i) {
      const sim::ConfigMapEntry e = board.config_map_entry(board.boot_position(), i);
      if (e.enabled && e.node == v.node && e.link == chain.link()) {
        v.map_entry = i;
        v.bus_base = e.bus_base;
        v.bus_limit = e.bus_limit;
        break;
      }
    }
    for (size_t depth = 0; depth < chain.size(); ++depth) {
      const sim::IoDevice& device = chain.device(depth);
      DeviceView dv;
      dv.depth = static_cast<unsigned>(depth);
      dv.name = d.chains.at(c).devices.at(depth).name;
      dv.id = device.params().id;
      dv.unit_id = device.base_unit_id();
      dv.unit_count = device.unit_count();
      dv.upstream_link = device.upstream_link();
      v.devices.push_back(dv);
    }
    r.chains.push_back(v);
  }
}

void read_coherent_links(const sim::Board& board, const MachineDescription& d, uint16_t northbridge_limit,
                         RunResult& r) {
  for (const CoherentLinkDesc& c : d.coherent) {
    const sim::Processor& a = board.processor(c.a.position);
    const bool ganged = a.link_count() == 8 && a.regang_bit(c.a.link & 3);
    // A ganged link shows once, by its sublink 0 registers.
    const sim::LinkPeer partner = board.peer(c.a.position, partner_sublink(c.a.link));
    // The link counts as joined only if both sublinks of one end lead to the two sublinks of the
    // same far link. Links 1 and 5 that meet links 2 and 6 of one processor pass; if link 5 leads
    // to another processor, they do not.
    const bool partner_joined = a.link_count() == 8 && partner.kind == sim::LinkPeer::kProcessor &&
                                partner.position == c.b.position && partner.link == partner_sublink(c.b.link);
    // With links 1 and 5 ganged, the entry that starts at link 5 is dropped and the one at link 1
    // stands for both.
    if (ganged && partner_joined && c.a.link >= 4) continue;
    LinkView link;
    link.coherent = true;
    link.ganged = ganged && partner_joined;
    const uint8_t a_link = link.ganged ? static_cast<uint8_t>(c.a.link & 3) : c.a.link;
    // The b end has to be moved to sublink 0 as well, since a link may be joined crosswise: where
    // link 1 meets link 6 and link 5 meets link 2, the view must read link 2 rather than 6.
    const uint8_t b_link = link.ganged ? static_cast<uint8_t>(c.b.link & 3) : c.b.link;
    link.a = processor_end(board, c.a.position, a_link, northbridge_limit);
    link.b = processor_end(board, c.b.position, b_link, northbridge_limit);
    link.left_alone = coherent_left_alone(board, d, r, c, link);
    r.links.push_back(link);
  }
}

// A chain's links: all left alone with its host link; otherwise each one up
// to a device the module did not number.
void read_io_links(const sim::Board& board, const MachineDescription& d, uint16_t northbridge_limit, RunResult& r) {
  // Adds exactly one link per device, in chain order and then by depth, including links left
  // alone. read_platform_decisions counts on this to find the device of each link again.
  for (size_t c = 0; c < board.chains().size(); ++c) {
    const sim::IoChain& chain = *board.chains()[c];
    ChainView& view = r.chains[c];
    const auto host_cause = processor_end_cause(board, d, r, chain.position(), chain.link());
    const auto order = listed_order(d.platform, view.node, view.link);
    for (size_t depth = 0; depth < chain.size(); ++depth) {
      DeviceView& device = view.devices[depth];
      const auto at = static_cast<unsigned>(depth);
      // kept_at_zero is stored before numbered() is asked about this device. Nearer devices were
      // settled in earlier turns of the loop, so the helpers can look back along the chain; the
      // rising order of depth must be kept.
      device.kept_at_zero = !host_cause && order && kept_at_zero(r, view, *order, at);
      if (!device.numbered()) device.not_numbered_reason = not_numbered_reason(r, d, c, host_cause, order, at);
      LinkView link;
      // The near end is the host processor for the first device, and for the rest the device
      // before, seen at the link it does not use upstream. If D0 has upstream link 0, the link to
      // D1 leaves it at link 1.
      link.a = depth == 0 ? processor_end(board, chain.position(), chain.link(), northbridge_limit)
                          : device_end(board, chain, depth - 1,
                                       static_cast<uint8_t>(1 - chain.device(depth - 1).upstream_link()));
      link.b = device_end(board, chain, depth, chain.device(depth).upstream_link());
      if (host_cause) {
        // The cause belongs to the chain's host link, yet it is repeated on each link of the
        // chain, because nothing behind the host link was reached.
        link.left_alone.push_back({link.a.label, *host_cause});
      } else if (!device.numbered()) {
        link.left_alone.push_back({device_label(view, at), LeftAloneCause::kNotNumbered});
      }
      r.links.push_back(link);
    }
  }
}

// ---- what the platform decided ----

// Below what both ends can do, and the platform's answer is what was chosen.
Decider frequency_decider(const LinkView& l, uint16_t platform_allowed, bool overridden) {
  // An override is reported even when its value equals what the ends would have chosen.
  if (overridden) return Decider::kPlatformOverride;
  const int capable = highest_frequency_code(l.common_frequencies());
  const int allowed = highest_frequency_code(static_cast<uint16_t>(l.common_frequencies() & platform_allowed));
  // Suppose the ends share frequencies up to code 9 and the platform's mask stops at 6. A link
  // running at 6 was limited by the platform; one running at 5 is put down to its ends, since the
  // mask does not account for it.
  if (l.a.frequency < capable && allowed == l.a.frequency) return Decider::kPlatformLimit;
  return Decider::kEnds;
}

// Judges one direction of a link, in bits. Chosen 8 where the ends can do 16 is the platform's
// doing if its limit is 8. A limit still at kUnset is 255 and matches no real width.
Decider width_decider(unsigned chosen, unsigned capable, unsigned platform_limit, bool overridden) {
  if (overridden) return Decider::kPlatformOverride;
  if (chosen < capable && platform_limit == chosen) return Decider::kPlatformLimit;
  return Decider::kEnds;
}

// Start value for each width and frequency code passed to a policy; an answer that differs from it
// afterwards shows that the policy wrote one.
constexpr uint8_t kUnset = 0xFF;

// Asks the description's policies what they tell the module about each link
// it programmed, as the callbacks answered during the run.
void read_platform_decisions(const MachineDescription& d, RunResult& r) {
  // A second policy made from the same description. run_boot has already copied the counts and
  // events of its own, so the questions asked here do not show up in them.
  PlatformPolicy policy(d.platform);
  // The place of the next I/O link in r.chains. The links carry no chain index, so it is counted
  // along in the order in which read_io_links added them.
  size_t chain = 0, depth = 0;
  for (LinkView& l : r.links) {
    if (!l.coherent) {
      // A loop rather than a single test, so that chains without devices, which added no links,
      // are passed over too.
      while (chain < r.chains.size() && depth >= r.chains[chain].devices.size()) {
        ++chain;
        depth = 0;
      }
    }
    // The place is noted and moved on before the continue below. If a link left alone did not move
    // it, the links after it would be matched with the wrong devices.
    const size_t at_depth = depth;
    if (!l.coherent) ++depth;
    if (!l.left_alone.empty() || l.a.node < 0) continue;
    const auto node = static_cast<uint8_t>(l.a.node);
    uint8_t ab = kUnset, ba = kUnset;
    // Each bit allows one frequency code, so starting with all bits set means no limit until a
    // policy narrows it.
    uint16_t allowed = 0xFFFF;
    uint8_t a_in = kUnset, a_out = kUnset, a_freq = kUnset, b_in = kUnset, b_out = kUnset, b_freq = kUnset;
    if (l.coherent) {
      // The far node needs no test for -1: an end without a number always gives
      // coherent_left_alone a cause to report, and such links were passed over above.
      const auto far = static_cast<uint8_t>(l.b.node);
      policy.cpu_link_limits(node, l.a.link, far, l.b.link, &ab, &ba, &allowed);
      policy.cpu_port_override(node, l.a.link, &a_in, &a_out, &a_freq);
      policy.cpu_port_override(far, l.b.link, &b_in, &b_out, &b_freq);
    } else {
      const ChainView& c = r.chains[chain];
      const auto d_depth = static_cast<uint8_t>(at_depth);
      policy.io_link_limits(node, c.link, d_depth, &ab, &ba, &allowed);
      uint16_t caps = 0xFFFF;
      const DeviceView& device = c.devices[at_depth];
      policy.device_caps(node, c.link, d_depth, device.id, device.upstream_link, &ba, &ab, &caps);
      // Beyond depth 0 the near end is a device, so its policies are asked about the link leading
      // away from the processor. At depth 0 the near end is the processor's own port.
      if (at_depth > 0) {
        const DeviceView& before = c.devices[at_depth - 1];
        policy.device_caps(node, c.link, static_cast<uint8_t>(at_depth - 1), before.id,
                           static_cast<uint8_t>(1 - before.upstream_link), &ba, &ab, &caps);
        policy.io_port_override(node, c.link, static_cast<uint8_t>(at_depth - 1),
                                static_cast<uint8_t>(1 - before.upstream_link), &a_in, &a_out, &a_freq);
      } else {
        policy.cpu_port_override(node, c.link, &a_in, &a_out, &a_freq);
      }
      policy.io_port_override(node, c.link, d_depth, device.upstream_link, &b_in, &b_out, &b_freq);
      // A frequency counts as allowed only if both the link limits and the device capabilities
      // leave its bit set.
      allowed = static_cast<uint16_t>(allowed & caps);
    }
    // A link runs at one frequency, so an override at either end decides it for both.
    l.frequency_by = frequency_decider(l, allowed, a_freq != kUnset || b_freq != kUnset);
    // Width is judged per direction: from a to b it is a's output and b's input that count, and an
    // override of either one decides it.
    l.width_ab_by = width_decider(l.a.width_out, l.width_cap_ab(), ab, a_out != kUnset || b_in != kUnset);
    l.width_ba_by = width_decider(l.b.width_out, l.width_cap_ba(), ba, b_out != kUnset || a_in != kUnset);
  }
}

// A coherent failure (no matching graph, an incompatible or surplus
// processor) reduces the fabric to node 0 for every later phase.
std::string fabric_reduced_by(const RunResult& r) {
  // Returns the name of the first event that reduces the fabric. An empty result stands for a
  // fabric that was not reduced, and the tests for left-alone links read it that way.
  for (const Event& e : r.events) {
    if (e.code == EV_COH_UNMATCHED || e.code == EV_COH_PORTS_FULL || e.code == EV_COH_INCOMPATIBLE ||
        e.code == EV_COH_OVER_CAPACITY)
      return e.name();
  }
  return "";
}

std::string unmatched_of(const MachineDescription& d, const RunResult& r) {
  for (const Event& e : r.events) {
    // Adding 1 turns payload byte 0 into a number of nodes: a payload of 3 gives the text for 4
    // nodes.
    if (e.code == EV_COH_UNMATCHED && !e.payload.empty()) return unmatched_text(d, e.payload[0] + 1u);
  }
  return "";
}

void read_faults(const MachineDescription& d, RunResult& r) { r.faults = fault_views(d); }

void read_tuning(const sim::Board& board, RunResult& r) {
  for (const ProcessorView* v : by_node(r)) {
    const sim::Processor& p = board.processor(v->position);
    if (v->family == sim::Family::k10h) {
      r.traffic.push_back(TrafficView{v->node, v->position, v->family, peek(p, nb::Reg{0, nb::kTrafficDistribution})});
    }
    for (uint8_t link = 0; link < p.link_count(); ++link) {
      if (!connected(board, v->position, link)) continue;
      // The second sublink of a ganged link is part of its sublink 0.
      if (link >= 4 && p.regang_bit(link & 3)) continue;
      BufferView b;
      b.node = v->node;
      b.position = v->position;
      b.link = link;
      b.link_name = link_name(link, split(board, v->position, link));
      b.counts = peek(p, nb::link_reg(link, nb::kLinkBufferCount));
      // The tuning registers are read only for links below kBufferTuningLinks. For the rest
      // has_tuning is not set here, which keeps a missing value apart from a tuning of 0.
      if (v->family == sim::Family::k10h && link < nb::kBufferTuningLinks) {
        b.has_tuning = true;
        b.tuning = peek(p, nb::Reg{3, nb::per_link(nb::kLinkBufferTuning, link)});
      }
      if (v->family == sim::Family::k0Fh) {
        b.has_allocation = true;
        // One register holds a byte for each link, of which the low six bits are used: for link 2
        // the shift is 16, which leaves bits 21:16.
        b.allocation = static_cast<uint8_t>((peek(p, nb::Reg{3, nb::kLinkBufferAllocation}) >> (8 * link)) & 0x3F);
      }
      r.buffers.push_back(b);
    }
  }
}

}  // namespace

// A direction can be no wider than the sender's output and the receiver's input: 16 out into 8 in
// gives 8. A ganged link joins two sublinks, while its view holds the registers of sublink 0
// alone, so its cap is 16 without asking them.
unsigned LinkView::width_cap_ab() const { return ganged ? 16 : std::min(a.max_width_out, b.max_width_in); }
unsigned LinkView::width_cap_ba() const { return ganged ? 16 : std::min(b.max_width_out, a.max_width_in); }

// A run with a second boot is clean only if both boots pass their checks and the two converge. The
// recursion ends after one step, because run_boot gives its results no second boot of their own.
// Without a second boot, convergence is not looked at.
bool RunResult::clean() const {
  const bool passed = std::all_of(checks.begin(), checks.end(), [](const sim::CheckResult& c) { return c.ok(); });
  return passed && (!second_boot || (second_boot->clean() && convergence.ok()));
}

size_t RunResult::nodes_found() const {
  return static_cast<size_t>(
      std::count_if(processors.begin(), processors.end(), [](const ProcessorView& p) { return p.numbered; }));
}

// Can be lower than nodes_found: four numbered processors with a node count of 1 give four found
// and one up.
size_t RunResult::nodes_up() const {
  return static_cast<size_t>(
      std::count_if(processors.begin(), processors.end(), [](const ProcessorView& p) { return p.came_up; }));
}

size_t RunResult::io_devices() const {
  size_t devices = 0;
  for (const ChainView& c : chains) devices += c.devices.size();
  return devices;
}

size_t RunResult::devices_numbered() const {
  size_t numbered = 0;
  for (const ChainView& c : chains) {
    numbered += static_cast<size_t>(
        std::count_if(c.devices.begin(), c.devices.end(), [](const DeviceView& d) { return d.numbered(); }));
  }
  return numbered;
}

// Counts links, not ends: a coherent link with a cause at both ends counts once.
size_t RunResult::links_left_alone() const {
  return static_cast<size_t>(
      std::count_if(links.begin(), links.end(), [](const LinkView& l) { return !l.left_alone.empty(); }));
}

namespace {

struct CauseNames {
  LeftAloneCause cause;
  const char* key;   // for programs
  const char* text;  // for people
};

constexpr CauseNames kCauseNames[] = {
    {LeftAloneCause::kSkippedByPlatform, "skipped_by_platform", "skipped by the platform"},
    {LeftAloneCause::kLinkFailure, "link_failure", "a Link Failure that does not clear"},
    {LeftAloneCause::kEndOfChain, "end_of_chain", "end of chain"},
    {LeftAloneCause::kTransmitterOff, "transmitter_off", "transmitter off"},
    {LeftAloneCause::kNotNumbered, "not_numbered", "not numbered"},
    {LeftAloneCause::kFabricReduced, "fabric_reduced", "the fabric was reduced to node 0"},
    {LeftAloneCause::kNotCoherent, "not_coherent", "the link type does not read coherent"},
    {LeftAloneCause::kNoAnswer, "no_answer", "nothing answered its probe"},
};

// A cause without a row in the table falls back to the first row and would be shown as skipped by
// the platform, so a new LeftAloneCause needs its own row.
const CauseNames& names_of(LeftAloneCause cause) {
  for (const CauseNames& n : kCauseNames) {
    if (n.cause == cause) return n;
  }
  return kCauseNames[0];
}

}  // namespace

std::string cause_text(LeftAloneCause cause) { return names_of(cause).text; }
std::string cause_key(LeftAloneCause cause) { return names_of(cause).key; }

std::string decider_key(Decider decider) {
  // Without a default case the compiler can warn when a new Decider is not handled; the return
  // after the switch serves values outside the enumeration.
  switch (decider) {
    case Decider::kEnds:
      return "ends";
    case Decider::kPlatformLimit:
      return "platform_limit";
    case Decider::kPlatformOverride:
      return "platform_override";
  }
  return "";
}

// Expects r.events to be filled already, since several causes are worked out from them. The
// vectors are appended to, not cleared, so r must come in with no views from an earlier reading.
void read_back(const sim::Board& board, const MachineDescription& d, RunResult& r) {
  r.machine = d.name;
  r.file = d.file;
  r.summary = d.summary;
  // Must be set before the links are read: processor_end_cause and coherent_left_alone test this
  // string to see whether the fabric was reduced.
  r.fabric_reduced_by = fabric_reduced_by(r);
  r.unmatched = unmatched_of(d, r);
  read_processors(board, d, r);
  read_routes(board, r);
  read_chains(board, d, r);
  const uint16_t northbridge_limit = northbridge_frequencies(board);
  read_coherent_links(board, d, northbridge_limit, r);
  read_io_links(board, d, northbridge_limit, r);
  read_platform_decisions(d, r);
  read_faults(d, r);
  read_tuning(board, r);
  // This assigns the whole list, so checks added earlier would be lost; read_kernel_view adds its
  // own check afterwards.
  r.checks = board_checks(board);
  r.dependencies = board.check_channel_dependencies();
  r.cost = board.access_counts();
  r.config_accesses = r.cost.config_accesses();
}

namespace {

// The kinds of fault a description gives a link, as its views name them.
constexpr const char* kLinkFailureClears = "link_failure_clears";
constexpr const char* kLinkFailureSticks = "link_failure_sticks";
constexpr const char* kLinkFailureAppears = "link_failure_appears";
constexpr const char* kLinkFailureAfterWarmReset = "link_failure_after_warm_reset";
constexpr const char* kCrcError = "crc_error";
constexpr const char* kEndOfChain = "end_of_chain";
constexpr const char* kTransmitterOff = "transmitter_off";

}  // namespace

// The list must hold each kind that fault_views can add. One left out here would still be shown as
// a fault but not be recognised as one of the board's.
bool is_board_fault_kind(const std::string& kind) {
  for (const char* k : {kLinkFailureClears, kLinkFailureSticks, kLinkFailureAppears, kLinkFailureAfterWarmReset,
                        kCrcError, kEndOfChain, kTransmitterOff}) {
    if (kind == k) return true;
  }
  return false;
}

// One description entry can give several views: a sticking Link Failure with CRC error bits gives
// two. An entry holds a single failure value, so at most one of its views is a Link Failure.
std::vector<FaultView> fault_views(const MachineDescription& d) {
  std::vector<FaultView> views;
  for (const LinkFaultDesc& f : d.faults) {
    // There is no board here to tell whether the sublinks are ganged, so the name goes by the
    // number alone: link 5 is named as a sublink, link 1 as a whole link.
    const std::string where = processor_name(f.where.position) + " " + link_name(f.where.link, f.where.link >= 4);
    auto add = [&](const char* kind, const std::string& what) { views.push_back(FaultView{kind, where, what}); };
    if (f.failure == sim::LinkFailure::kClears) add(kLinkFailureClears, "a Link Failure that clears when written back");
    if (f.failure == sim::LinkFailure::kSticks) add(kLinkFailureSticks, "a Link Failure that does not clear");
    if (f.failure == sim::LinkFailure::kAppearsLater)
      add(kLinkFailureAppears, "a Link Failure that appears once the register is written");
    if (f.failure == sim::LinkFailure::kAfterWarmReset)
      add(kLinkFailureAfterWarmReset, "a Link Failure that appears at the first warm reset and stays");
    if (f.crc_errors) add(kCrcError, "CRC error bits " + hex(f.crc_errors, 1) + " set");
    if (f.end_of_chain) add(kEndOfChain, "End Of Chain set");
    if (f.transmitter_off) add(kTransmitterOff, "Transmitter Off set");
  }
  return views;
}

// What the module's built-in catalogue holds, by shape.
constexpr const char* kCatalogueFits =
    "every connected shape of 1 to 4 nodes, the fully connected ones of 5 to 8, and two more of 8: a ladder, and two "
    "end rungs with four processors cross-linked between";

// Tells which list failed to fit before it suggests a remedy: the board's own graphs when the
// description supplies them, and otherwise just the catalogue. Counts of 1 are written in the
// singular, as in "1 node" against "4 nodes".
std::string unmatched_text(const MachineDescription& d, unsigned nodes) {
  std::string text =
      "no graph of the list fits this fabric of " + std::to_string(nodes) + " node" + (nodes == 1 ? "" : "s") + " (";
  if (d.platform.host_topologies) {
    const size_t graphs = d.platform.topologies.size();
    text += "the list is the board's [[platform.topology]], " + std::to_string(graphs) + " graph" +
            (graphs == 1 ? "" : "s") + ", in place of the catalogue; ";
  }
  // The explicit std::string is needed because both operands would otherwise be character
  // pointers, which cannot be added.
  text += std::string("the catalogue fits ") + kCatalogueFits + "): `fabric-sim graph " + d.file +
          "` makes one, and with --tolerate 1 or 2 a list that also fits what lost links leave";
  return text;
}

size_t nodes_kept(const sim::Board& board) {
  const sim::Processor& boot = board.processor(board.boot_position());
  // The register field holds the count less one: 0 means one node, 7 means eight.
  return nb::kNodeCount.get(peek(boot, nb::Reg{0, nb::kNodeId})) + size_t{1};
}

// Has to run after read_back, which replaces r.checks as a whole and would drop the result added
// here.
void read_kernel_view(const sim::Board& board, RunResult& r) {
  r.kernel = dump::kernel_view(dump::BoardSource(board));
  r.checks.push_back(sim::CheckResult{kKernelViewCheck, r.kernel.failures});
}

// Folds equal problems of a check into one line with a count, in the order they were first seen:
// A, B, A, A becomes "A (3 times)" and "B". A check without problems keeps its empty list.
std::vector<sim::CheckResult> board_checks(const sim::Board& board) {
  std::vector<sim::CheckResult> checks = board.check_all();
  for (sim::CheckResult& c : checks) {
    std::vector<std::string> lines;
    std::vector<size_t> times;
    for (const std::string& problem : c.problems) {
      const auto seen = std::find(lines.begin(), lines.end(), problem);
      if (seen == lines.end()) {
        lines.push_back(problem);
        times.push_back(1);
      } else {
        ++times[static_cast<size_t>(seen - lines.begin())];
      }
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      // The count is appended only after all problems are gathered; adding it earlier would keep
      // the next equal problem from matching its line.
      if (times[i] > 1) lines[i] += " (" + std::to_string(times[i]) + " times)";
    }
    c.problems = lines;
  }
  return checks;
}

namespace {

// One call of fabric_init on the board as it stands, with fresh platform
// callbacks (their counts and events are this boot's), and what it left.
RunResult run_boot(sim::Board& board, const MachineDescription& description, const RunOptions& options) {
  RunResult result;
  {
    // The config block is valid only while this object lives, so the events, the call counts and
    // the presence of on_event are copied out before the scope closes. The policy is gone by the
    // time read_back makes its own.
    PlatformPolicy policy(description.platform);
    if (options.watch_module) {
      result.module = sim::run_module_watched(&policy.config());
    } else {
      fabric_init(&policy.config());
    }
    result.events = policy.events();
    result.on_event = policy.config().on_event != nullptr;
    result.callback_calls = policy.calls();
  }
  read_back(board, description, result);
  read_kernel_view(board, result);
  if (options.lspci) result.lspci = dump::write_lspci(dump::BoardSource(board));
  // Needs the board's log, which run_machine turns on under this same option before the board is
  // built.
  if (options.trace) result.trace = decode_trace(board);
  return result;
}

}  // namespace

RunResult run_machine(const MachineDescription& description, const RunOptions& options) {
  sim::Board board;
  // Only the trace reads the log; the cost and the checks need none.
  board.set_logging(options.trace);
  build_board(description, board);
  // With fewer than two boots the result has no second_boot, which is how clean() knows to leave
  // convergence out.
  if (options.boots < 2) return run_boot(board, description, options);
  // Both boots run on the same board object, which is not rebuilt in between, so the second starts
  // from what the first boot and the warm reset left.
  auto boots = sim::boot_across_warm_reset(board, [&](int) { return run_boot(board, description, options); });
  RunResult result = std::move(boots.first.record);
  // The first boot's record is the result itself; the second is kept as a shared constant copy
  // beside the comparison of the two.
  result.second_boot = std::make_shared<const RunResult>(std::move(boots.second.record));
  result.convergence = std::move(boots.convergence);
  return result;
}

}  // namespace fabric_sim
