// The ways a run is told: the report for people, the same content as JSON,
// and the fabric as a Graphviz graph.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "fabric-sim/run/run.h"

namespace fabric_sim {

void write_text_report(std::ostream& out, const RunResult& run);
// One line: clean or not, and the counts; "Verdict:" or, with `named`, the machine's name first.
void write_verdict(std::ostream& out, const RunResult& run, bool named = false);
void write_json_report(std::ostream& out, const RunResult& run);
void write_dot(std::ostream& out, const RunResult& run);
// A Markdown table of what each run cost: configuration accesses and the
// platform calls behind them, one row per machine.
void write_cost_table(std::ostream& out, const std::vector<RunResult>& runs);
// The same as JSON (docs/schema/cost.schema.json).
void write_cost_json(std::ostream& out, const std::vector<RunResult>& runs);

// "self L0>N1 L1>N2" from a route's link mask (bit 0 the node itself, bit 1 + L link L).
std::string route_text(uint32_t links, const NodeRoutes& routes);
std::string family_text(sim::Family family);
std::string device_id_text(uint32_t id);  // "FAB5:0100"

}  // namespace fabric_sim
