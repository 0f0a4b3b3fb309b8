// The pieces every JSON document of the tool shares: the header that names
// the schema and the tool's version, events and faults as objects. The
// documents follow docs/schema/ (common.schema.json has these pieces).
#pragma once

#include <nlohmann/json.hpp>
#include <ostream>
#include <string>

#include "dump/kernel_view.h"
#include "fabric-sim/run/events.h"
#include "sim/channel_dependencies.h"

namespace fabric_sim {

// Keys keep the order they are written in, so that documents read in a stable order.
using Json = nlohmann::ordered_json;

constexpr int kJsonSchemaVersion = 1;

// {"schema_version": 1, "tool_version": "...", "kind": kind}
Json json_document(const std::string& kind);
// {"class": "info", "code": 4100, "name": "EV_COH_NODE_ADDED", "fields": {"node": 0, ...}}
Json event_json(const Event& event);
// {"kind": ..., "where": ..., "what": ...}
Json fault_json(const std::string& kind, const std::string& where, const std::string& what);
// {"determined": ..., "acyclic": ..., "request_cycle": [{"node", "link", "to"}, ...], "response_cycle": [...]}
Json dependencies_json(const sim::DependencyVerdict& verdict);
// What Linux derives from a machine's registers: {"ok", "node_count",
// "northbridges", "root_buses": [{"first", "last", "node", "link"}],
// "southbridge": {"node", "link"}, "lines", "failures"}
Json kernel_view_json(const dump::KernelView& view);
// Indented by two, with a final newline.
void write_json(std::ostream& out, const Json& document);

}  // namespace fabric_sim
