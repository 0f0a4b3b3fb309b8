// Processors on a board, the coherent links between them, and the hop-by-hop
// travel of a configuration request from the boot processor to a node and of
// its response back.
#include "sim/board.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/processor_regs.h"

namespace sim {
namespace {

using namespace nb_regs;

constexpr int kMaxProcessors = 8;
constexpr int kMaxHops = 16;
constexpr uint8_t kFirstNodeDevice = 0x18;
constexpr uint8_t kNoLink = kNoRouteLink;

std::string where(int position) { return "processor position " + std::to_string(position); }
std::string link_name(uint8_t link) { return "link " + std::to_string(link); }

std::string describe_route(uint32_t links) {
  if (links == 0) return "names no link";
  if (links == kRouteSelf) return "names the processor itself";
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", links);
  return std::string("names several links (mask ") + text + ")";
}

std::string at_hop(int hop, int position) { return " at hop " + std::to_string(hop + 1) + ", " + where(position); }

// The far end of `link` for a message on its way, or nothing after recording
// that the message is lost there (the link leads to no processor) or loops
// (back to a processor it has passed, or past the most hops a fabric has).
// Over a link that is down (Board::link_down) it is master-aborted without a
// fault. Every configuration access travels, so the message is named only
// when it goes astray.
template <class Message>
std::optional<LinkPeer> hop_over(Board& board, const Message& message, int hop, int position, uint8_t link,
                                 const std::array<bool, kMaxProcessors>& visited) {
  const LinkPeer next = link < board.processor(position).link_count() ? board.peer(position, link) : LinkPeer{};
  if (next.kind != LinkPeer::kProcessor) {
    board.fault(message() + " is lost" + at_hop(hop, position) + ": it leaves on " + link_name(link) +
                (next.kind == LinkPeer::kChain ? ", which leads to an IO chain" : ", which is not connected"));
    return std::nullopt;
  }
  if (board.link_down(position, link)) return std::nullopt;
  if (visited[next.position] || hop + 1 >= kMaxHops) {
    board.fault(message() + " loops" + at_hop(hop, position) + ": " + link_name(link) + " leads back to " +
                where(next.position));
    return std::nullopt;
  }
  return next;
}

link_regs::LinkEnd reset_end(Processor& p, uint8_t link, const ProcessorLinkSpec& params) {
  const Reg control = link_reg(link, kLinkControl);
  return {&p.f(control.function), control.offset, params.max_width_in_code, params.max_width_out_code};
}

}  // namespace

Board::Board() { set_router(this); }

Board::~Board() { set_router(nullptr); }

Processor& Board::add_processor(const ProcessorSpec& params) {
  if (processor_count() >= kMaxProcessors) {
    throw std::invalid_argument("a board holds at most " + std::to_string(kMaxProcessors) + " processors");
  }
  const int position = processor_count();
  processors_.push_back(std::make_unique<Processor>(this, params, "processor " + std::to_string(position)));
  peers_.emplace_back(8);
  Processor& added = *processors_.back();
  // The travel reads function 0 from the routing table to the link
  // initialisation control register (routes, node ID, routing enable, default
  // link) and nothing else of a processor: link and timing registers, written
  // throughout a run, leave the kept deliveries alone.
  added.f(0).count_changes_in(&routing_changes_, kRoutingTable, kLinkInitControl);
  ++routing_changes_;
  return added;
}

void Board::join(int position_a, uint8_t link_a, int position_b, uint8_t link_b) {
  auto check_end = [this](int position, uint8_t link) {
    if (position < 0 || position >= processor_count()) {
      throw std::invalid_argument("join: there is no processor at position " + std::to_string(position));
    }
    if (link >= processor(position).link_count()) {
      throw std::invalid_argument("join: " + where(position) + " has no " + link_name(link) + " (links 0 to " +
                                  std::to_string(processor(position).link_count() - 1) + ")");
    }
    if (peers_[position][link].kind != LinkPeer::kNone) {
      throw std::invalid_argument("join: " + link_name(link) + " of " + where(position) + " is already connected");
    }
  };
  check_end(position_a, link_a);
  check_end(position_b, link_b);
  if (position_a == position_b) {
    throw std::invalid_argument("join: a processor cannot be joined to itself (" + where(position_a) + ")");
  }

  Processor& a = processor(position_a);
  Processor& b = processor(position_b);
  ProcessorLinkSpec spec_a = a.params().links[link_a];
  ProcessorLinkSpec spec_b = b.params().links[link_b];
  spec_a.type = spec_b.type = LinkType::kCoherent;
  a.set_link(link_a, spec_a);
  b.set_link(link_b, spec_b);
  link_regs::set_negotiated_widths(reset_end(a, link_a, spec_a), reset_end(b, link_b, spec_b));
  a.restore_start_widths(link_a);
  b.restore_start_widths(link_b);

  peers_[position_a][link_a] = LinkPeer{LinkPeer::kProcessor, position_b, link_b};
  peers_[position_b][link_b] = LinkPeer{LinkPeer::kProcessor, position_a, link_a};
  ++routing_changes_;
}

bool Board::link_down(int position, uint8_t link) const {
  const LinkPeer far = link < processor(position).link_count() ? peer(position, link) : LinkPeer{};
  if (far.kind != LinkPeer::kProcessor) return false;
  const Processor& near_end = processor(position);
  const Processor& far_end = processor(far.position);
  return near_end.link_failure_stuck(link) || near_end.link_stopped(link) || far_end.link_failure_stuck(far.link) ||
         far_end.link_stopped(far.link);
}

int Board::position_of_node(uint8_t node) const {
  int fallback = -1;
  for (int position = 0; position < processor_count(); ++position) {
    const Processor& p = processor(position);
    if (p.node_id() != node) continue;
    if (p.routing_enabled()) return position;
    if (fallback < 0) fallback = position;
  }
  return fallback;
}

ConfigFunction* Board::route(const CfgRequest& request, bool) {
  if (processors_.empty()) return nullptr;
  const bool to_node =
      request.bus == 0 && request.device >= kFirstNodeDevice && request.device < kFirstNodeDevice + kRouteTargets;
  if (!to_node) return route_io(request);
  Processor* target = deliver_to_node(static_cast<uint8_t>(request.device - kFirstNodeDevice));
  return target ? target->function(request.function) : nullptr;
}

Processor* Board::deliver_to_node(uint8_t target) {
  if (target >= deliveries_.size()) return travel_to_node(target);
  Delivery& kept = deliveries_[target];
  if (kept.found_at == routing_changes_) return kept.accepted;
  Processor* accepted = travel_to_node(target);
  // Counted after the travel: the arrival it noted is part of the state.
  if (accepted != nullptr) kept = Delivery{routing_changes_, accepted};
  return accepted;
}

Processor* Board::travel_to_node(uint8_t target) {
  if (boot_position_ < 0 || boot_position_ >= processor_count()) {
    fault("routing: the boot processor position " + std::to_string(boot_position_) + " holds no processor");
    return nullptr;
  }
  const auto request = [target] {
    return "routing: request for node " + std::to_string(target) + " from the boot processor";
  };

  // Outward, by request routes.
  int position = boot_position_;
  uint8_t arrival = kNoLink;
  std::array<bool, kMaxProcessors> visited{};
  for (int hop = 0;; ++hop) {
    visited[position] = true;
    Processor& p = processor(position);
    if (!p.routing_enabled()) break;
    const uint32_t links = p.request_links(target);
    if (links == kRouteSelf) break;
    const uint8_t link = route_link(links);
    if (link == kNoLink) {
      fault(request() + " is lost" + at_hop(hop, position) + ": its request route " + describe_route(links));
      return nullptr;
    }
    const std::optional<LinkPeer> next = hop_over(*this, request, hop, position, link, visited);
    if (!next) return nullptr;
    position = next->position;
    arrival = next->link;
  }
  Processor& accepted = processor(position);
  if (arrival != kNoLink) accepted.note_arrival(arrival);

  // Back, by response routes (the default link where routing is disabled).
  const uint8_t requester = processor(boot_position_).node_id();
  const auto response = [position, target] {
    return "routing: the response of " + where(position) + " to the request for node " + std::to_string(target) +
           " from the boot processor";
  };
  int at_position = position;
  visited.fill(false);
  for (int hop = 0; at_position != boot_position_; ++hop) {
    visited[at_position] = true;
    const Processor& p = processor(at_position);
    uint8_t link;
    if (p.routing_enabled()) {
      const uint32_t links = p.response_links(requester);
      link = route_link(links);
      if (link == kNoLink) {
        fault(response() + " is lost" + at_hop(hop, at_position) + ": its response route for node " +
              std::to_string(requester) + " " + describe_route(links));
        return nullptr;
      }
    } else {
      const uint32_t control = p.f(0).peek(kLinkInitControl);
      link = static_cast<uint8_t>(kDefaultSublink.get(control) << 2 | kDefaultLink.get(control));
    }
    const std::optional<LinkPeer> next = hop_over(*this, response, hop, at_position, link, visited);
    if (!next) return nullptr;
    at_position = next->position;
  }
  return &accepted;
}

std::vector<CheckResult> Board::check_all() const {
  return {CheckResult{"faults", faults()}, check_routing(), check_chains(), check_warm_reset(), check_totals()};
}

}  // namespace sim
