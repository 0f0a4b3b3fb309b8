/*
 * Runs the fabric initialisation on a simulated board built from a machine description, then reads
 * the resulting state back into a RunResult for the reports. The run comes first and the reading
 * second, so the views show the registers as the run left them. Processors are read before routes
 * and tuning, because both pick the numbered processors out of the result itself. Small helpers
 * shared by the readers give link labels, node numbers and register values, with -1 as the node of
 * a processor whose routing is not enabled.
 */
#include "fabric-sim/run.h"

#include <algorithm>

#include "fabric-sim/board_builder.h"
#include "fabric-sim/names.h"
#include "fabric-sim/policy.h"
#include "fabric/fabric_init.h"
#include "sim/module_watch.h"
#include "sim/processor_regs.h"

namespace fabric_sim {
namespace {

namespace nb = sim::nb_regs;

// A register the processor's model does not declare reads as 0 here, so callers can ask any family
// for any register. They cannot tell an absent register from one that holds 0.
uint32_t peek(const sim::Processor& p, nb::Reg reg) {
  const sim::RegisterFile& f = p.f(reg.function);
  return f.declared(reg.offset) ? f.peek(reg.offset) : 0;
}

// Flipping bit 2 goes both ways: 1 gives 5 and 5 gives 1.
uint8_t partner_sublink(uint8_t link) { return static_cast<uint8_t>(link ^ 4); }

// The range test comes first, so the board is not asked about a link number above 7.
bool connected(const sim::Board& board, int position, uint8_t link) {
  return link < 8 && board.peer(position, link).kind != sim::LinkPeer::kNone;
}

// Both sublinks of a processor link in use and not ganged: they are named apart.
bool split(const sim::Board& board, int position, uint8_t link) {
  const sim::Processor& p = board.processor(position);
  // The ganging bit is kept per pair of sublinks, hence link & 3: links 2 and 6 both look at bit
  // 2. With fewer than eight links there are no second sublinks, and the test stops at the count.
  return p.link_count() == 8 && connected(board, position, partner_sublink(link)) && !p.regang_bit(link & 3);
}

// A processor without routing enabled still returns something from node_id(), which would pass for
// a real node. The -1 keeps the two apart, so callers must test the sign before using the number.
int node_of(const sim::Board& board, int position) {
  const sim::Processor& p = board.processor(position);
  return p.routing_enabled() ? p.node_id() : -1;
}

// Gathers a processor's side of a link from two kinds of source: the present widths and frequency
// come from the processor model, the limits from fields of the link control and frequency
// registers. The depth is left alone, as only devices have one.
EndView processor_end(const sim::Board& board, int position, uint8_t link) {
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
  return e;
}

// Describes a device's side of a link. The position and node are those of the processor that hosts
// the chain, while the link is the device's own side, 0 or 1. The label joins both: side 0 of the
// device at depth 1 ends in " D1.0".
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
  return e;
}

void read_processors(const sim::Board& board, const MachineDescription& d, RunResult& r) {
  for (int position = 0; position < board.processor_count(); ++position) {
    const sim::Processor& p = board.processor(position);
    // Board and description are matched by index, so both must list the processors in the same
    // order; at() throws if the description has too few.
    const ProcessorDesc& desc = d.processors.at(static_cast<size_t>(position));
    ProcessorView v;
    v.position = position;
    v.name = desc.name;
    v.boot = position == board.boot_position();
    v.numbered = p.routing_enabled();
    v.node = p.node_id();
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
  // The pointers lead into r.processors and hold only while that vector is not changed. The stable
  // sort keeps processors with equal node numbers in position order.
  std::vector<const ProcessorView*> out;
  for (const ProcessorView& p : r.processors) {
    if (p.numbered) out.push_back(&p);
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const ProcessorView* a, const ProcessorView* b) { return a->node < b->node; });
  return out;
}

// Names a link together with what it leads to: ">IO" for a chain, the node for a numbered
// processor, the processor's own name if it has no number yet. A link that leads to neither kind
// keeps its bare name.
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
    // Labels are made for all eight links, connected or not, so that the index of a label equals
    // its link number and a mask bit finds its label directly.
    for (uint8_t link = 0; link < 8; ++link) routes.link_labels.push_back(route_label(board, v->position, link));
    // Targets count up from 0 to one less than the number of numbered processors, so three of them
    // give targets 0, 1 and 2 in each table.
    for (size_t i = 0; i < nodes.size(); ++i) {
      const auto target = static_cast<uint8_t>(i);
      routes.entries.push_back(
          RouteView{target, p.request_links(target), p.response_links(target), p.broadcast_links(target)});
    }
    r.routes.push_back(routes);
  }
}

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
    // A host without a node number skips the search, since no map entry could rightly name it.
    // Otherwise the boot processor's map is searched and the first enabled entry with the same
    // node and link wins; later matches are not looked at.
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
      // The name exists only in the description, so chains and their devices must stand there in
      // the same order as on the board.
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

// Walks the links of the description and looks up their state on the board. A link counts as
// ganged only if the ganging bit is set and the partner sublinks join the same two processors;
// otherwise each sublink is listed as a link of its own.
void read_coherent_links(const sim::Board& board, const MachineDescription& d, RunResult& r) {
  for (const CoherentLinkDesc& c : d.coherent) {
    const sim::Processor& a = board.processor(c.a.position);
    const bool ganged = a.link_count() == 8 && a.regang_bit(c.a.link & 3);
    // A ganged link shows once, by its sublink 0 registers.
    const sim::LinkPeer partner = board.peer(c.a.position, partner_sublink(c.a.link));
    const bool partner_joined = a.link_count() == 8 && partner.kind == sim::LinkPeer::kProcessor &&
                                partner.position == c.b.position && partner.link == partner_sublink(c.b.link);
    // With links 1 to 2 and 5 to 6 ganged, the entry for 5 is dropped here and the one for 1
    // stands for both.
    if (ganged && partner_joined && c.a.link >= 4) continue;
    LinkView link;
    link.coherent = true;
    link.ganged = ganged && partner_joined;
    const uint8_t a_link = link.ganged ? static_cast<uint8_t>(c.a.link & 3) : c.a.link;
    // The b side may be described by its second sublink even when the a side is not, so 6 becomes
    // 2 here.
    const uint8_t b_link = link.ganged ? static_cast<uint8_t>(c.b.link & 3) : c.b.link;
    link.a = processor_end(board, c.a.position, a_link);
    link.b = processor_end(board, c.b.position, b_link);
    r.links.push_back(link);
  }
}

void read_io_links(const sim::Board& board, RunResult& r) {
  for (const auto& chain : board.chains()) {
    for (size_t depth = 0; depth < chain->size(); ++depth) {
      LinkView link;
      // The near end of the first link is the processor; after that it is the previous device's
      // far side. A device has sides 0 and 1, so one whose upstream side is 0 passes the chain on
      // by 1. A chain of three devices gives three links.
      link.a = depth == 0 ? processor_end(board, chain->position(), chain->link())
                          : device_end(board, *chain, depth - 1,
                                       static_cast<uint8_t>(1 - chain->device(depth - 1).upstream_link()));
      link.b = device_end(board, *chain, depth, chain->device(depth).upstream_link());
      r.links.push_back(link);
    }
  }
}

// Collects traffic and buffer registers from numbered processors only, in node order. What is read
// depends on the family, and the has_ flags record which values were really taken.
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
      // Not each link has a tuning register, so the link number is tested as well as the family
      // before the offset is worked out.
      if (v->family == sim::Family::k10h && link < nb::kBufferTuningLinks) {
        b.has_tuning = true;
        b.tuning = peek(p, nb::Reg{3, nb::per_link(nb::kLinkBufferTuning, link)});
      }
      if (v->family == sim::Family::k0Fh) {
        b.has_allocation = true;
        // One register serves several links with a byte for each, of which the low six bits are
        // kept: for link 1, 0x00000500 is shifted by 8 and gives 5.
        b.allocation = static_cast<uint8_t>((peek(p, nb::Reg{3, nb::kLinkBufferAllocation}) >> (8 * link)) & 0x3F);
      }
      r.buffers.push_back(b);
    }
  }
}

}  // namespace

// A ganged link is described by sublink 0 alone, so its cap is set to the full 16 bits instead of
// being taken from the ends. Otherwise the narrower side decides: 16 out against 8 in gives 8.
unsigned LinkView::width_cap_ab() const { return ganged ? 16 : std::min(a.max_width_out, b.max_width_in); }
unsigned LinkView::width_cap_ba() const { return ganged ? 16 : std::min(b.max_width_out, a.max_width_in); }

bool RunResult::clean() const {
  // A result with no checks in it counts as clean, because all_of is true for an empty range.
  return std::all_of(checks.begin(), checks.end(), [](const sim::CheckResult& c) { return c.ok(); });
}

size_t RunResult::nodes_found() const {
  return static_cast<size_t>(
      std::count_if(processors.begin(), processors.end(), [](const ProcessorView& p) { return p.numbered; }));
}

size_t RunResult::io_devices() const {
  size_t devices = 0;
  for (const ChainView& c : chains) devices += c.devices.size();
  return devices;
}

// The readers append to the lists, so the result must come in with them empty; a second call on
// the same one would list everything twice.
void read_back(const sim::Board& board, const MachineDescription& d, RunResult& r) {
  r.machine = d.name;
  r.file = d.file;
  r.summary = d.summary;
  read_processors(board, d, r);
  read_routes(board, r);
  read_chains(board, d, r);
  read_coherent_links(board, d, r);
  read_io_links(board, r);
  read_tuning(board, r);
  r.checks = board.check_all();
  r.dependencies = board.check_channel_dependencies();
  r.cost = board.access_counts();
  r.config_accesses = r.cost.config_accesses();
}

RunResult run_machine(const MachineDescription& description, const RunOptions& options) {
  sim::Board board;
  // Only the trace reads the log; the cost and the checks need none.
  board.set_logging(options.trace);
  build_board(description, board);
  RunResult result;
  {
    // The policy lives only inside this block, so its events and call counts have to be taken into
    // the result before the block ends.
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
  // Depends on the same option that switched logging on before the board was built; the two must
  // change together, or there would be no log to decode.
  if (options.trace) result.trace = decode_trace(board);
  return result;
}

}  // namespace fabric_sim
