// The routing tables compared entry by entry, through the matching of the
// processors; both sides' tables judged on the board's links.
#include <algorithm>

#include "fabric-sim/compare/comparison.h"
#include "fabric-sim/description/names.h"
#include "fabric/fabric_init.h"

namespace fabric_sim {
namespace comparing {
namespace {

// "self L1 L2" from a route's link mask.
std::string links_text(uint32_t mask) {
  // Zero is answered first, as none of the tests below would add a word and the text would come
  // out empty.
  if (mask == 0) return "none";
  std::string text;
  if (mask & nb::kRouteSelf) text = "self";
  // Link n sits at bit n + 1 of the mask, so bits 1 and 3 read as "L0 L2". The space goes in only
  // once the text holds something.
  for (unsigned link = 0; link < 8; ++link) {
    if (mask >> (link + 1) & 1) text += (text.empty() ? "L" : " L") + std::to_string(link);
  }
  return text;
}

// The layout says where the three masks sit in the word, so the same code reads either family's
// entries once the caller passes the right layout.
std::string route_entry_text(uint32_t entry, const nb::RouteLayout& layout) {
  return "requests " + links_text(layout.request.get(entry)) + ", responses " + links_text(layout.response.get(entry)) +
         ", broadcasts " + links_text(layout.broadcast.get(entry));
}

// Only the three link masks count. Bits of the word outside the layout's fields can differ without
// making the entries unequal.
bool entries_equal(uint32_t a, uint32_t b, const nb::RouteLayout& layout) {
  return layout.request.get(a) == layout.request.get(b) && layout.response.get(a) == layout.response.get(b) &&
         layout.broadcast.get(a) == layout.broadcast.get(b);
}

}  // namespace

// Row i of the result belongs to nodes_[i], and its columns are target nodes in the numbering of
// the side that was read. compare_routes relies on both: it takes the same row on the two sides
// but translates the column.
std::vector<RouteEntries> Comparison::entries_of(const dump::ConfigSource& source, bool module_side) const {
  std::vector<RouteEntries> entries;
  for (const MatchedNode& m : nodes_) {
    RouteEntries e{};
    const std::optional<uint8_t> node = module_side ? m.module : std::optional<uint8_t>(m.machine);
    // The test for a node sits in the loop condition, so a processor without a counterpart gets no
    // reads. Its row of empty entries is still pushed, which keeps the later rows at their index.
    for (uint8_t t = 0; node && t < nb::kRouteTargets; ++t) {
      e[t] = source.read32(0, static_cast<uint8_t>(kFirstNorthbridge + *node), 0, nb::routing_entry(t));
    }
    entries.push_back(e);
  }
  return entries;
}

// The text claims that both tables pass, so it may be asked for only once both checks have passed,
// as compare_routes does. With 12 hops on the machine's side and 10 on the module's it ends in
// "the module's are shorter".
std::string Comparison::routes_reason() const {
  const RouteCheck& a = result_.machine_routes;
  const RouteCheck& b = result_.module_routes;
  const std::string shorter = a.hops == b.hops  ? "the same length"
                              : a.hops < b.hops ? "the machine's are shorter"
                                                : "the module's are shorter";
  return "both tables pass the routing check and have acyclic channel dependencies; every request and response "
         "between two nodes crosses " +
         std::to_string(a.hops) + " links on the machine's routes and " + std::to_string(b.hops) +
         " on the module's: " + shorter;
}

// Each side tells at most one ground, in the order not checked, routing problem, cycle, and of
// several problems only the first. A side with none of these adds nothing.
std::string Comparison::routes_failure() const {
  std::string text;
  auto tell = [&](const RouteCheck& c, const std::string& whose) {
    // For a table that was not checked, the first problem, if there is one, is given as the
    // reason; the test for an empty list guards front().
    if (!c.checked) {
      text += whose + " routes could not be checked" +
              (c.problems.empty() ? std::string() : ": " + c.problems.front()) + "; ";
    } else if (!c.problems.empty()) {
      text += whose + " routes fail the routing check: " + c.problems.front() + "; ";
    } else if (!c.dependencies.acyclic()) {
      text += whose + " routes' channel dependencies form a cycle (" + sim::verdict_text(c.dependencies) + "); ";
    }
  };
  tell(result_.machine_routes, "the machine's");
  tell(result_.module_routes, "the module's");
  if (!result_.machine_routes.passes()) text += "a finding about the machine's firmware";
  return text;
}

// Both tables are judged as a whole before the entries are compared, because the class of a
// differing entry inside the fabric depends on those two results and not on the entry itself.
void Comparison::compare_routes() {
  const std::vector<RouteEntries> machine = entries_of(machine_source_, false);
  const std::vector<RouteEntries> module = entries_of(module_source_, true);
  result_.machine_routes = check_machine_routes(board_, nodes_, machine);
  result_.module_routes = check_board_routes(run_.board());
  const bool equivalent = result_.machine_routes.passes() && result_.module_routes.passes();
  const bool unmatched = result_.machine_routes.passes() && !result_.module_routes.passes() && fabric_unmatched();
  // The outer optional says whether topology_policy was asked yet, the inner one what it answered.
  // So the graph is tried at most once in this method, and a refusal is remembered like a success.
  std::optional<std::optional<PolicyRef>> topology;
  const size_t n = nodes_.size();
  for (size_t i = 0; i < n; ++i) {
    // A processor the run does not play has no row to compare with; compare_fabric_shape reports
    // it.
    if (!nodes_[i].module) continue;
    for (uint8_t t = 0; t < nb::kRouteTargets; ++t) {
      // The target is renumbered as well as the row. If the machine's N1 is the module's N2, the
      // machine's entry 1 is compared with the module's entry 2. A target beyond the node count,
      // or one without a counterpart, keeps its own number.
      const std::optional<uint8_t> target = module_node(t);
      const bool in_fabric = t < n && target;
      const uint8_t module_target = in_fabric ? *target : t;
      const auto m = machine[i][t];
      const auto r = module[i][module_target];
      // An entry the dump lacks is counted and not judged. One that only the module's side lacks
      // is passed over below without a count.
      if (!m) {
        ++result_.not_in_dump;
        continue;
      }
      if (!r || entries_equal(*m, *r, *layout_)) continue;
      Difference d;
      d.where = where_node(nodes_[i].machine);
      d.what = "routing entry for " + node_name(t);
      d.location = nb_location(nodes_[i].machine, {0, nb::routing_entry(t)});
      d.machine = route_entry_text(*m, *layout_);
      d.module = route_entry_text(*r, *layout_);
      // This comes before the verdicts on the tables, since an entry for a node that does not
      // exist cannot change a route, whatever the tables are worth. Here module_target equals t,
      // so the write looked up is that of the entry compared.
      if (t >= n) {
        const bool written = run_.wrote_processor(nodes_[i].position, 0, nb::routing_entry(t));
        d.kind = written ? DifferenceClass::kEquivalent : DifferenceClass::kOutsideModule;
        d.reason = "there is no node " + std::to_string(t) + ": the entry routes nothing" +
                   (written ? "" : ", and the module writes no entry above the node count's");
      } else if (unmatched) {
        // This cannot overlap with the equivalent case below, which needs the module's table to
        // pass, while unmatched needs it to fail.
        d.kind = DifferenceClass::kPolicy;
        d.reason =
            "no topology graph of the module's catalogue has the machine's shape (EV_COH_UNMATCHED): the "
            "module reduced the fabric to node 0; the machine's routes pass the routing check and have acyclic "
            "channel dependencies, and as the host's topology list the module programs them";
        if (!topology) topology = topology_policy(machine);
        // Without a graph the difference keeps its class but names no policy line, and the note
        // topology_policy left tells why.
        if (!*topology) d.reason += "; " + topology_note_;
        add(std::move(d), *topology ? std::vector<PolicyRef>{**topology} : std::vector<PolicyRef>{});
        continue;
      } else if (equivalent) {
        d.kind = DifferenceClass::kEquivalent;
        d.reason = routes_reason();
        if (!topology) topology = topology_policy(machine);
        if (!*topology) d.reason += "; " + topology_note_;
        add(std::move(d), *topology ? std::vector<PolicyRef>{**topology} : std::vector<PolicyRef>{});
        continue;
      } else {
        // At least one of the tables failed here, and routes_failure names the ground.
        d.kind = DifferenceClass::kUnexplained;
        d.reason = routes_failure();
      }
      add(std::move(d));
    }
  }
}

// No graph of the module's catalogue fits the machine's shape, so the
// module reduced the fabric to node 0 and what it left differs in every
// node's count, chains and links; the machine's own routes, given as the
// host's topology list, make it number and program them all.
void Comparison::explain_by_topology() {
  // topology_ref_ is set by compare_routes, so this has to run after it, and after the other
  // comparisons too, since it goes over the differences found so far. The event is tested again
  // because topology_ref_ is also set where both tables pass.
  if (!topology_ref_ || !fabric_unmatched() || !result_.machine_routes.passes()) return;
  for (size_t i = 0; i < result_.differences.size(); ++i) {
    Difference& d = result_.differences[i];
    // Differences that already have another class keep it along with their reason.
    if (d.kind != DifferenceClass::kUnexplained) continue;
    d.kind = DifferenceClass::kPolicy;
    d.reason =
        "it follows from the fabric the module reduced to node 0 (no graph of its catalogue fits the "
        "machine's shape), which the machine's routes as the host's topology list prevent; otherwise: " +
        d.reason;
    // The index is shared with result_.differences. name_policies turns these references into text
    // later, so a reference pushed after it would not reach the report.
    policy_of_[i].push_back(*topology_ref_);
  }
}

bool Comparison::fabric_unmatched() const {
  const std::vector<Event>& events = run_.result().events;
  return std::any_of(events.begin(), events.end(), [](const Event& e) { return e.code == EV_COH_UNMATCHED; });
}

// The answer is also left in members: topology_ref_ on success, which explain_by_topology reads,
// or topology_note_ on failure, which compare_routes appends to the reason.
std::optional<PolicyRef> Comparison::topology_policy(const std::vector<RouteEntries>& machine) {
  std::string why_not;
  const auto graph = machine_routes_graph(run_.board(), nodes_, machine, &why_not);
  if (!graph) {
    topology_note_ = "the machine's routes cannot be given as a topology graph: " + why_not;
    return std::nullopt;
  }
  topology_ref_ = book_.topology(*graph);
  return topology_ref_;
}

}  // namespace comparing
}  // namespace fabric_sim
