// The comparison for programs (docs/schema/compare.schema.json).
#include "fabric-sim/compare/compare.h"
#include "fabric-sim/report/json.h"

namespace fabric_sim {
namespace {

// Builds one JSON document from a finished comparison and writes it to a stream. Small helpers
// each turn one kind of value into an object, and write_compare_json puts these together under
// fixed keys. The route and kernel helpers run once for the machine and once for the module, so
// both sides come out with the same shape and can be read against each other.
Json routes_json(const RouteCheck& c) {
  return {{"checked", c.checked},
          {"passes", c.passes()},
          {"problems", c.problems},
          {"dependencies", dependencies_json(c.dependencies)},
          {"hops", c.hops}};
}

Json kernel_json(const dump::KernelView& v) {
  // Starting from an explicit array makes a view without root buses come out as an empty list
  // instead of null.
  Json buses = Json::array();
  for (const dump::RootBusRange& b : v.root_buses) {
    buses.push_back({{"first", b.first}, {"last", b.last}, {"node", b.node}, {"link", b.link}});
  }
  return {{"node_count", v.node_count},
          {"northbridges", v.northbridges},
          {"root_buses", buses},
          {"southbridge_node", v.southbridge_node},
          {"southbridge_link", v.southbridge_link},
          {"lines", v.lines},
          {"failures", v.failures},
          {"ok", v.ok()}};
}

Json difference_json(const Difference& d) {
  return {{"class", class_key(d.kind)}, {"where", d.where},   {"what", d.what},     {"register", d.location},
          {"machine", d.machine},       {"module", d.module}, {"reason", d.reason}, {"policy", d.policy}};
}

}  // namespace

void write_compare_json(std::ostream& out, const CompareResult& r) {
  Json doc = json_document("compare");
  doc["dump"] = r.dump_file;
  // An empty board name becomes null, so a reader need not treat an empty string as a special
  // case.
  doc["board"] = r.board_file.empty() ? Json(nullptr) : Json(r.board_file);
  doc["notes"] = r.machine.notes;
  Json nodes = Json::array();
  for (const MatchedNode& m : r.nodes) {
    // A node without a counterpart gets null for module, and a negative position becomes null too.
    // Position 0 is valid and stays 0.
    nodes.push_back({{"machine", m.machine},
                     {"module", m.module ? Json(*m.module) : Json(nullptr)},
                     {"position", m.position >= 0 ? Json(m.position) : Json(nullptr)}});
  }
  doc["nodes"] = nodes;
  doc["numbering_differs"] = r.numbering_differs;
  const CompareCounts c = r.counts();
  doc["counts"] = {{"equivalent", c.equivalent},   {"policy", c.policy}, {"outside_module", c.outside_module},
                   {"unexplained", c.unexplained}, {"masked", c.masked}, {"numbering", c.numbering}};
  doc["not_in_dump"] = r.not_in_dump;
  Json differences = Json::array();
  for (const Difference& d : r.differences) differences.push_back(difference_json(d));
  doc["differences"] = differences;
  Json masks = Json::array();
  // The masks come from compare_masks() and not from the result, so they are listed even when no
  // difference was masked.
  for (const MaskedField& m : compare_masks()) {
    masks.push_back({{"register", m.register_name}, {"bits", m.bits}, {"field", m.what}});
  }
  doc["masks"] = masks;
  doc["machine_routes"] = routes_json(r.machine_routes);
  doc["module_routes"] = routes_json(r.module_routes);
  doc["kernel_view"] = {{"machine", kernel_json(r.machine_kernel)}, {"module", kernel_json(r.module_kernel)}};
  doc["run_clean"] = r.run.clean();
  doc["policy"] = r.policy;
  write_json(out, doc);
}

}  // namespace fabric_sim
