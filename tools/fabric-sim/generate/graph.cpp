#include "fabric-sim/generate/graph.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "fabric-sim/description/names.h"
#include "fabric-sim/report/json.h"
#include "fabric-sim/report/text_table.h"

namespace fabric_sim {
namespace {

int node_count(const std::vector<uint8_t>& graph) { return graph.at(0); }

// Graph node a's cells as a description's row has them: "06FF 0411 ...".
std::string row_cells(const std::vector<uint8_t>& graph, int a) {
  const int n = node_count(graph);
  std::string row;
  for (int b = 0; b < n; ++b) {
    const size_t cell = 1 + 2 * static_cast<size_t>(a * n + b);
    row += (b == 0 ? "" : " ") + hex(graph[cell] << 8 | graph[cell + 1], 4).substr(2);
  }
  return row;
}

// "ring-5" -> "ring_5": the name as a C identifier.
std::string c_identifier(const std::string& name) {
  std::string id;
  for (char c : name) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  if (id.empty() || std::isdigit(static_cast<unsigned char>(id[0]))) id = "board_" + id;
  return id;
}

Json table_json(const topology::NodeTable& table, int n) {
  Json rows = Json::array();
  for (int a = 0; a < n; ++a) rows.push_back(std::vector<int>(table[a].begin(), table[a].begin() + n));
  return rows;
}

void routes_text(std::ostream& out, const BoardGraph& b) {
  const topology::GeneratedGraph& g = b.graph;
  out << "\nRoute lengths in hops (requests and responses take the same routes)\n";
  std::vector<std::string> headers{"from\\to"};
  for (int x = 0; x < b.nodes; ++x) headers.push_back(processor_name(x));
  TextTable t(headers);
  for (int a = 0; a < b.nodes; ++a) {
    std::vector<std::string> row{processor_name(a)};
    for (int x = 0; x < b.nodes; ++x) row.push_back(a == x ? "-" : std::to_string(g.hops[a][x]));
    t.add(row);
  }
  t.print(out);
  if (!g.updown_root) {
    out << "Every route is a shortest path.\n";
  } else {
    out << wrap(
               "No choice of shortest paths keeps the channel dependencies free of cycles, so every route keeps "
               "up*/down* order over the breadth-first tree from " +
                   processor_name(*g.updown_root) + "; longer than the shortest path:",
               100, "")
        << "\n";
    for (const topology::LongerRoute& r : g.longer) {
      out << "  " << processor_name(r.from) << ">" << processor_name(r.to) << "  " << int{r.hops} << " hops (shortest "
          << int{r.shortest} << ")\n";
    }
  }
  out << "Longest route: " << static_cast<int>(g.longest_route()) << " hops\n";
  out << "Channel dependencies: " << sim::verdict_text(g.dependencies) << "\n";
}

}  // namespace

BoardGraph board_graph(const MachineDescription& d) {
  BoardGraph b;
  b.nodes = static_cast<int>(d.processors.size());
  const auto fails = [&](const LinkEnd& end) {
    return std::any_of(d.faults.begin(), d.faults.end(), [&](const LinkFaultDesc& f) {
      return f.where.position == end.position && f.where.link == end.link &&
             (f.failure == sim::LinkFailure::kSticks || f.failure == sim::LinkFailure::kAppearsLater);
    });
  };
  for (const CoherentLinkDesc& c : d.coherent) {
    if (fails(c.a) || fails(c.b)) {
      b.left_out.push_back(c);
    } else {
      b.links.push_back({c.a.position, c.b.position});
    }
  }
  try {
    b.graph = topology::generate_topology(b.nodes, b.links);
    b.builtin = topology::builtin_graph_fitting(b.nodes, b.links);
  } catch (const std::invalid_argument& e) {
    throw DescriptionError(d.file, 0, "coherent", std::string("no topology graph for this board: ") + e.what());
  }
  return b;
}

std::vector<uint8_t> generate_topology_graph(const MachineDescription& description) {
  return board_graph(description).graph.bytes;
}

std::string topology_rows_text(const std::vector<uint8_t>& graph) {
  const int n = node_count(graph);
  std::string text = "  [[platform.topology]]\n  rows = [";
  for (int a = 0; a < n; ++a) text += (a == 0 ? "\"" : ",\n          \"") + row_cells(graph, a) + "\"";
  return text + "]\n";
}

std::string topology_c_text(const std::vector<uint8_t>& graph, const std::string& name) {
  const int n = node_count(graph);
  const std::string id = c_identifier(name) + "_topology";
  std::string text = "/* " + std::to_string(n) + " nodes: N, then each node's cells (broadcast mask, routes byte) */\n";
  text += "static const uint8_t " + id + "[" + std::to_string(graph.size()) + "] = {\n    " + hex(graph[0], 2) + ",\n";
  for (int a = 0; a < n; ++a) {
    text += "    ";
    for (int b = 0; b < n; ++b) {
      const size_t cell = 1 + 2 * static_cast<size_t>(a * n + b);
      text += hex(graph[cell], 2) + ", " + hex(graph[cell + 1], 2) + (b + 1 < n ? ", " : ",");
    }
    text += " /* node " + std::to_string(a) + " */\n";
  }
  text += "};\nstatic const uint8_t* const " + id + "_list[] = {" + id + ", 0};\n";
  return text;
}

std::string topology_json_text(const BoardGraph& b, const MachineDescription& d) {
  const topology::GeneratedGraph& g = b.graph;
  Json links = Json::array();
  for (const topology::Link& l : b.links) links.push_back({l.a, l.b});
  Json longer = Json::array();
  for (const topology::LongerRoute& r : g.longer) {
    longer.push_back({{"from", r.from}, {"to", r.to}, {"hops", r.hops}, {"shortest", r.shortest}});
  }
  Json rows = Json::array();
  for (int a = 0; a < g.nodes; ++a) rows.push_back(row_cells(g.bytes, a));
  Json doc = json_document("graph");
  doc["machine"] = Json{{"name", d.name}, {"file", d.file}, {"summary", d.summary}};
  doc["nodes"] = g.nodes;
  doc["links"] = links;
  doc["builtin_graph"] = b.builtin ? Json(*b.builtin) : Json();
  doc["bytes"] = g.bytes;
  doc["rows"] = rows;
  doc["route_hops"] = table_json(g.hops, g.nodes);
  doc["shortest_hops"] = table_json(g.distance, g.nodes);
  doc["updown_root"] = g.updown_root ? Json(*g.updown_root) : Json();
  doc["longer_routes"] = longer;
  doc["longest_route"] = g.longest_route();
  doc["channel_dependencies"] = dependencies_json(g.dependencies);
  return doc.dump() + "\n";  // one line: the report prints it among its other forms
}

void write_graph(std::ostream& out, const BoardGraph& b, const MachineDescription& d, const std::string& only) {
  const std::vector<uint8_t>& bytes = b.graph.bytes;
  if (only == "rows") {
    out << topology_rows_text(bytes);
  } else if (only == "c") {
    out << topology_c_text(bytes, d.name);
  } else if (only == "json") {
    out << topology_json_text(b, d);
  } else {
    out << "fabric-sim graph: " << d.name << " (" << d.file << ")\n";
    out << b.nodes << " processor" << (b.nodes == 1 ? "" : "s") << ", " << b.links.size() << " coherent link"
        << (b.links.size() == 1 ? "" : "s") << "; graph node i is processor Pi\n";
    for (const CoherentLinkDesc& c : b.left_out) {
      out << "Left out: " << processor_name(c.a.position) << " L" << int{c.a.link} << " - "
          << processor_name(c.b.position) << " L" << int{c.b.link}
          << ", whose Link Failure stays set: discovery passes over it.\n";
    }
    if (b.builtin) {
      out << "The built-in catalogue already fits this board (graph " << *b.builtin
          << "); the generated graph follows all the same.\n";
    } else {
      out << "No graph of the built-in catalogue fits this board: without a host topology list the module posts "
             "EV_COH_UNMATCHED.\n";
    }
    routes_text(out, b);
    out << "\nFor the description ([platform] of " << d.file << "):\n" << topology_rows_text(bytes);
    out << "\nFor firmware (PlatformConfig.topology_list):\n" << topology_c_text(bytes, d.name);
    out << "\nJSON:\n" << topology_json_text(b, d);
  }
}

}  // namespace fabric_sim
