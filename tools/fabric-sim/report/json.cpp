/*
 * Builds the JSON values that the tool's documents are assembled from, and writes a finished
 * document to a stream. The builders share no state: each returns a new value for the caller to
 * place under a key. Json keeps insertion order, so the order of the pairs in these lists is the
 * order in the output.
 */
#include "fabric-sim/report/json.h"

#include "fabric-sim/version.h"

namespace fabric_sim {

Json json_document(const std::string& kind) {
  return Json{{"schema_version", kJsonSchemaVersion}, {"tool_version", FABRIC_SIM_VERSION}, {"kind", kind}};
}

Json event_json(const Event& e) {
  // Starting from an object makes an event without fields read {}; a default-constructed Json
  // would read null. A repeated field name would keep only its last value.
  Json fields = Json::object();
  for (const EventField& f : e.fields()) fields[f.name] = f.value;
  return Json{{"class", e.class_name()}, {"code", e.code}, {"name", e.name()}, {"fields", fields}};
}

Json fault_json(const std::string& kind, const std::string& where, const std::string& what) {
  return Json{{"kind", kind}, {"where", where}, {"what", what}};
}

Json dependencies_json(const sim::DependencyVerdict& d) {
  const auto cycle = [](const std::vector<sim::Channel>& channels) {
    // An explicit array makes an empty cycle print as [] and not as null.
    Json list = Json::array();
    for (const sim::Channel& c : channels) list.push_back(Json{{"node", c.node}, {"link", c.link}, {"to", c.to}});
    return list;
  };
  return Json{{"determined", d.determined},
              {"acyclic", d.acyclic()},
              {"request_cycle", cycle(d.request_cycle)},
              {"response_cycle", cycle(d.response_cycle)}};
}

Json kernel_view_json(const dump::KernelView& view) {
  Json buses = Json::array();
  for (const dump::RootBusRange& r : view.root_buses) {
    buses.push_back(Json{{"first", r.first}, {"last", r.last}, {"node", r.node}, {"link", r.link}});
  }
  return Json{{"ok", view.ok()},
              {"node_count", view.node_count},
              {"northbridges", view.northbridges},
              {"root_buses", buses},
              {"southbridge", Json{{"node", view.southbridge_node}, {"link", view.southbridge_link}}},
              {"lines", view.lines},
              {"failures", view.failures}};
}

void write_json(std::ostream& out, const Json& document) { out << document.dump(2) << "\n"; }

}  // namespace fabric_sim
