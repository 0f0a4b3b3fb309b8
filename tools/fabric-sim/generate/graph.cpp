/*
 * Turns a board description into topology graphs and prints them as description rows, C arrays,
 * JSON or a full report. board_graph does the computing: it sorts the coherent links into kept,
 * left out and dying, has the topology library build the list of graphs, and stores the result in
 * a BoardGraph that the text functions only read. A graph is a byte vector holding the node count
 * N and then N x N two-byte cells in row order. A loss is a list of indices into the kept links,
 * so `used`, `links` and the fabric's links must stay in the same order.
 */
#include "fabric-sim/generate/graph.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "fabric-sim/description/names.h"
#include "fabric-sim/report/json.h"
#include "fabric-sim/report/text_table.h"

namespace fabric_sim {
namespace {

// The first byte holds N. at() throws on an empty vector, but the callers index the cells after it
// unchecked, so a graph must hold 1 + 2 * N * N bytes.
int node_count(const std::vector<uint8_t>& graph) { return graph.at(0); }

// Graph node a's cells as a description's row has them: "06FF 0411 ...".
std::string row_cells(const std::vector<uint8_t>& graph, int a) {
  const int n = node_count(graph);
  std::string row;
  for (int b = 0; b < n; ++b) {
    // Skips the count byte, then two bytes for each earlier cell: with n = 4, a = 1, b = 2 the
    // cell starts at 1 + 2 * 6 = 13.
    const size_t cell = 1 + 2 * static_cast<size_t>(a * n + b);
    // The first byte is the high half, so 0x06 and 0xFF give 0x06FF; substr(2) drops the "0x",
    // which description rows do not carry.
    row += (b == 0 ? "" : " ") + hex(graph[cell] << 8 | graph[cell + 1], 4).substr(2);
  }
  return row;
}

// "ring-5" -> "ring_5": the name as a C identifier.
std::string c_identifier(const std::string& name) {
  std::string id;
  // The cast matters: isalnum is undefined for a negative char, which a non-ASCII byte can be.
  for (char c : name) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
  // A C identifier cannot be empty or start with a digit, so "8way" becomes "board_8way".
  if (id.empty() || std::isdigit(static_cast<unsigned char>(id[0]))) id = "board_" + id;
  return id;
}

// Keeps only the first n rows and columns of the table, so entries beyond the graph's nodes do not
// reach the JSON.
Json table_json(const topology::NodeTable& table, int n) {
  Json rows = Json::array();
  for (int a = 0; a < n; ++a) rows.push_back(std::vector<int>(table[a].begin(), table[a].begin() + n));
  return rows;
}

std::string link_text(const CoherentLinkDesc& c) {
  return processor_name(c.a.position) + " L" + std::to_string(c.a.link) + " - " + processor_name(c.b.position) + " L" +
         std::to_string(c.b.link);
}

// True when a fault at either end of the link has the kind that sticks. The report uses it to
// choose which reason to give for a link left out.
bool stays_failed(const MachineDescription& d, const CoherentLinkDesc& c) {
  return std::any_of(d.faults.begin(), d.faults.end(), [&](const LinkFaultDesc& f) {
    const bool at_end = (f.where.position == c.a.position && f.where.link == c.a.link) ||
                        (f.where.position == c.b.position && f.where.link == c.b.link);
    return at_end && f.failure == sim::LinkFailure::kSticks;
  });
}

// "the whole fabric", "P0 L0 - P1 L0 lost", "P0 L0 - P1 L0 lost, and 2 more losses".
std::string serves_text(const BoardGraph& b, const topology::ListedGraph& g) {
  // From here on the graph must serve at least one loss, because front() needs an element. The
  // first loss is spelled out and the others are only counted.
  if (g.lost_links == 0) return "the whole fabric";
  const std::string first = loss_text(b, g.serves.front()) + " lost";
  if (g.serves.size() == 1) return first;
  return first + ", and " + count_of(g.serves.size() - 1, "more loss", "more losses");
}

// The processors a graph of the list spans, when they are not all of the board's.
std::string reached_text(const BoardGraph& b, const topology::ListedGraph& g) {
  // A loss can cut processors off, which leaves a graph with fewer nodes than the board; only then
  // are its processors named.
  if (static_cast<int>(g.graph_processor.size()) == b.nodes) return "every processor";
  std::string text;
  for (const int p : g.graph_processor) text += (text.empty() ? "" : " ") + processor_name(p);
  return text;
}

std::string graph_title(const BoardGraph& b, size_t index) {
  const topology::ListedGraph& g = b.list.graphs[index];
  return "graph " + std::to_string(index) + ": " + count_of(g.graph.nodes, "node", "nodes") + ", " +
         reached_text(b, g) + "; " + serves_text(b, g);
}

// One graph as a C array named `id`, under a comment that says what it is.
std::string graph_array_c(const std::vector<uint8_t>& graph, const std::string& id, const std::string& what) {
  // The declared array size comes from the vector and the initialisers from N, so they agree only
  // for a whole graph: N = 2 gives 1 + 2 * 4 = 9 bytes.
  const int n = node_count(graph);
  std::string text = "/* " + what + ": N, then each node's cells (broadcast mask, routes byte) */\n";
  text += "static const uint8_t " + id + "[" + std::to_string(graph.size()) + "] = {\n    " + hex(graph[0], 2) + ",\n";
  for (int a = 0; a < n; ++a) {
    text += "    ";
    for (int b = 0; b < n; ++b) {
      const size_t cell = 1 + 2 * static_cast<size_t>(a * n + b);
      text += hex(graph[cell], 2) + ", " + hex(graph[cell + 1], 2) + (b + 1 < n ? ", " : ",");
    }
    text += " /* node " + std::to_string(a) + " */\n";
  }
  return text + "};\n";
}

// An empty worst loss means that matching took the most steps with no link lost.
std::string fabric_taking_text(const BoardGraph& b, const topology::ToleranceCost& c) {
  return c.worst_loss.empty() ? "the whole fabric" : loss_text(b, c.worst_loss) + " lost";
}

void tolerance_text(std::ostream& out, const BoardGraph& b, const std::vector<topology::ToleranceCost>& costs) {
  out << "\nLost links tolerated (--tolerate K: the board's own graph, then one graph for each other shape the loss\n"
         "of up to K coherent links leaves; .rodata as the emitted C lays the list out, 4-byte pointers)\n";
  TextTable t({"K", "graphs", ".rodata bytes", "fabrics served", "most matching steps", "taken by"});
  for (const topology::ToleranceCost& c : costs) {
    t.add({std::to_string(c.tolerate) + (c.tolerate == b.list.tolerate ? " *" : ""), std::to_string(c.graphs),
           std::to_string(c.rom.total()), std::to_string(c.fabrics), std::to_string(c.worst_steps),
           fabric_taking_text(b, c)});
  }
  t.print(out);
  out << "  *: the list printed below; matching steps as the module counts them (one visit of a search level)\n";
  // In such a build tolerance_costs returns K = 0 alone, so the table above has one row and this
  // line says why.
  if (!topology::can_tell_shapes_apart()) {
    out << "  This build cannot tell fabric shapes apart (no nauty): --tolerate 1 and 2 are not available.\n";
  }
  // With one graph there is no matching order to show, and the graph itself is printed by the
  // other sections.
  if (b.list.graphs.size() < 2) return;
  out << "The list (--tolerate " << b.list.tolerate << "), in the order matching tries it:\n";
  for (size_t i = 0; i < b.list.graphs.size(); ++i) {
    const topology::ListedGraph& g = b.list.graphs[i];
    // Wrapped at 98 columns because two are already taken by the indent written before it.
    out << "  "
        << wrap(graph_title(b, i) + "; longest route " + count_of(g.graph.longest_route(), "hop", "hops"), 98, "      ")
        << "\n";
  }
}

// The numbers are indices into the document's "links" array, which follows the order of the kept
// links. An empty loss stands for the whole fabric.
Json loss_json(const topology::Loss& loss) { return Json(loss); }

Json cost_json(const topology::ToleranceCost& c) {
  return Json{{"tolerate", c.tolerate},
              {"graphs", c.graphs},
              {"rodata_bytes", c.rom.total()},
              {"graph_bytes", c.rom.graph_bytes},
              {"pointer_bytes", c.rom.pointer_bytes},
              {"fabrics", c.fabrics},
              {"most_matching_steps", c.worst_steps},
              {"most_steps_loss", loss_json(c.worst_loss)},
              {"whole_fabric_steps", c.whole_steps}};
}

Json list_json(const BoardGraph& b) {
  Json list = Json::array();
  for (const topology::ListedGraph& g : b.list.graphs) {
    Json serves = Json::array();
    for (const topology::Loss& loss : g.serves) serves.push_back(loss_json(loss));
    Json rows = Json::array();
    // Rows and cells are in graph node order, which need not be processor order once a loss cuts
    // processors off; "processors" gives the processors the graph spans.
    for (int a = 0; a < g.graph.nodes; ++a) rows.push_back(row_cells(g.graph.bytes, a));
    list.push_back(Json{{"nodes", g.graph.nodes},
                        {"processors", g.graph_processor},
                        {"lost_links", g.lost_links},
                        {"serves", serves},
                        {"bytes", g.graph.bytes},
                        {"rows", rows},
                        {"updown_root", g.graph.updown_root ? Json(*g.graph.updown_root) : Json()},
                        {"longest_route", g.graph.longest_route()}});
  }
  return list;
}

// Takes the costs as an argument so that the full report can compute them once and use them for
// both its table and its JSON. The top-level graph fields describe the board's own graph, which is
// also the first entry of "list".
std::string json_text(const BoardGraph& b, const MachineDescription& d,
                      const std::vector<topology::ToleranceCost>& costs) {
  const topology::GeneratedGraph& g = b.graph;
  Json links = Json::array();
  for (const topology::Link& l : b.links) links.push_back({l.a, l.b});
  Json longer = Json::array();
  for (const topology::LongerRoute& r : g.longer) {
    longer.push_back({{"from", r.from}, {"to", r.to}, {"hops", r.hops}, {"shortest", r.shortest}});
  }
  Json rows = Json::array();
  for (int a = 0; a < g.nodes; ++a) rows.push_back(row_cells(g.bytes, a));
  Json tolerance = Json::array();
  for (const topology::ToleranceCost& c : costs) tolerance.push_back(cost_json(c));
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
  doc["tolerate"] = b.list.tolerate;
  doc["list"] = list_json(b);
  doc["tolerance"] = tolerance;
  return doc.dump() + "\n";  // one line: the report prints it among its other forms
}

void routes_text(std::ostream& out, const BoardGraph& b) {
  const topology::GeneratedGraph& g = b.graph;
  out << "\nRoute lengths in hops (requests and responses take the same routes)\n";
  std::vector<std::string> headers{"from\\to"};
  for (int x = 0; x < b.nodes; ++x) headers.push_back(processor_name(x));
  TextTable t(headers);
  for (int a = 0; a < b.nodes; ++a) {
    std::vector<std::string> row{processor_name(a)};
    // The hop table is indexed by graph node; for the board's own graph node i is processor i, so
    // positions index it directly.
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
      // Widened to int because a stream prints an 8-bit integer as a character, not as a number.
      out << "  " << processor_name(r.from) << ">" << processor_name(r.to) << "  " << int{r.hops} << " hops (shortest "
          << int{r.shortest} << ")\n";
    }
  }
  out << "Longest route: " << static_cast<int>(g.longest_route()) << " hops\n";
  out << "Channel dependencies: " << sim::verdict_text(g.dependencies) << "\n";
}

}  // namespace

// Builds everything the printing functions need. `fabric.kept`, `lost` and `dying` hold indices
// into the description's coherent links; dying links are among the kept ones too, so they still
// count as edges of the graph.
BoardGraph board_graph(const MachineDescription& d, int tolerate) {
  BoardGraph b;
  b.nodes = static_cast<int>(d.processors.size());
  const BoardFabric fabric = board_fabric(d);
  b.fabric = fabric.fabric;
  for (const size_t i : fabric.kept) {
    const CoherentLinkDesc& c = d.coherent[i];
    // `used` and `links` grow together, in the order of `fabric.kept`. loss_text looks losses up
    // in `used` by index, so filtering or sorting one of them alone would name the wrong links.
    b.used.push_back(c);
    b.links.push_back({c.a.position, c.b.position});
  }
  for (const size_t i : fabric.lost) b.left_out.push_back(d.coherent[i]);
  for (const size_t i : fabric.dying) b.dying.push_back(d.coherent[i]);
  try {
    b.list = topology::tolerant_list(b.fabric, tolerate);
    b.builtin = topology::builtin_graph_fitting(b.nodes, b.links);
  } catch (const std::invalid_argument& e) {
    // The same exception type reports a bad `tolerate` and a board no graph can be made for, so
    // the range tells them apart: 3 is the caller's mistake and passes through unchanged, while a
    // failure with 1 is blamed on the description. Other exception types are not caught here.
    if (tolerate < 0 || tolerate > topology::kMostTolerated) throw;
    throw DescriptionError(d.file, 0, "coherent", std::string("no topology graph for this board: ") + e.what());
  }
  // The list puts the board's own graph first, and the report and the single-graph output rely on
  // that.
  b.graph = b.list.graphs.front().graph;
  return b;
}

// Uses the default `tolerate` of 0, so it also works in a build that cannot tell fabric shapes
// apart.
std::vector<uint8_t> generate_topology_graph(const MachineDescription& description) {
  return board_graph(description).graph.bytes;
}

std::vector<std::vector<uint8_t>> generate_topology_list(const MachineDescription& description, int tolerate) {
  return board_graph(description, tolerate).list.bytes();
}

// Gives an empty text for an empty loss, so callers handle the whole fabric themselves. at()
// throws for an index that is not a kept link.
std::string loss_text(const BoardGraph& b, const topology::Loss& loss) {
  std::string text;
  for (size_t i = 0; i < loss.size(); ++i) {
    const CoherentLinkDesc& c = b.used.at(static_cast<size_t>(loss[i]));
    text += (i == 0 ? "" : " and ") + link_text(c);
  }
  return text;
}

std::vector<topology::ToleranceCost> tolerance_costs(const BoardGraph& b) {
  std::vector<topology::ToleranceCost> costs;
  const int most = topology::can_tell_shapes_apart() ? topology::kMostTolerated : 0;
  for (int k = 0; k <= most; ++k) {
    // Building a list is repeated work, so the one the board already holds is reused: with
    // `tolerate` 1, the lists for K = 0 and K = 2 are built here and K = 1 is taken from the
    // board.
    costs.push_back(
        topology::tolerance_cost(b.fabric, k == b.list.tolerate ? b.list : topology::tolerant_list(b.fabric, k)));
  }
  return costs;
}

std::string topology_rows_text(const std::vector<uint8_t>& graph) {
  const int n = node_count(graph);
  std::string text = "  [[platform.topology]]\n  rows = [";
  // Ten spaces put each later row's quote under the first one, which follows the ten characters of
  // "  rows = [".
  for (int a = 0; a < n; ++a) text += (a == 0 ? "\"" : ",\n          \"") + row_cells(graph, a) + "\"";
  return text + "]\n";
}

std::string topology_list_rows_text(const BoardGraph& b) {
  if (b.list.graphs.size() == 1) return topology_rows_text(b.graph.bytes);
  std::string text;
  for (size_t i = 0; i < b.list.graphs.size(); ++i) {
    // Each graph gets its own [[platform.topology]] header, so TOML reads them as an array in the
    // order written, which is the order matching tries them.
    text += "  # " + graph_title(b, i) + "\n" + topology_rows_text(b.list.graphs[i].graph.bytes);
  }
  return text;
}

std::string topology_c_text(const std::vector<uint8_t>& graph, const std::string& name) {
  const std::string id = c_identifier(name) + "_topology";
  // The closing 0 is a null pointer that ends the list, as no length is written with it. For
  // "ring-5" the names are ring_5_topology and ring_5_topology_list.
  return graph_array_c(graph, id, std::to_string(node_count(graph)) + " nodes") + "static const uint8_t* const " + id +
         "_list[] = {" + id + ", 0};\n";
}

std::string topology_list_c_text(const BoardGraph& b, const std::string& name) {
  // A single graph keeps the plain name without a number; the list's name is the same in both
  // forms, so firmware can refer to it whatever the number of graphs.
  if (b.list.graphs.size() == 1) return topology_c_text(b.graph.bytes, name);
  const std::string id = c_identifier(name) + "_topology";
  std::string text, list;
  for (size_t i = 0; i < b.list.graphs.size(); ++i) {
    const std::string graph = id + "_" + std::to_string(i);
    const std::vector<uint8_t>& bytes = b.list.graphs[i].graph.bytes;
    text +=
        "/* " + graph_title(b, i) + " */\n" + graph_array_c(bytes, graph, std::to_string(node_count(bytes)) + " nodes");
    // For "ring-5" with two graphs the list reads {ring_5_topology_0, ring_5_topology_1, 0}.
    list += graph + ", ";
  }
  return text + "static const uint8_t* const " + id + "_list[] = {" + list + "0};\n";
}

std::string topology_json_text(const BoardGraph& b, const MachineDescription& d) {
  return json_text(b, d, tolerance_costs(b));
}

void write_graph(std::ostream& out, const BoardGraph& b, const MachineDescription& d, const std::string& only) {
  if (only == "rows") {
    out << topology_list_rows_text(b);
  } else if (only == "c") {
    out << topology_list_c_text(b, d.name);
  } else if (only == "json") {
    // This form computes the costs for itself, since no table is printed beside it.
    out << topology_json_text(b, d);
  } else {
    // Reached for every value of `only` but the three above, so an unknown form gives the full
    // report. The costs are computed once here for the table and the JSON, as each K may need a
    // list built.
    const std::vector<topology::ToleranceCost> costs = tolerance_costs(b);
    out << "fabric-sim graph: " << d.name << " (" << d.file << ")\n";
    out << b.nodes << " processor" << (b.nodes == 1 ? "" : "s") << ", " << b.links.size() << " coherent link"
        << (b.links.size() == 1 ? "" : "s") << "; graph node i is processor Pi\n";
    for (const CoherentLinkDesc& c : b.left_out) {
      out << "Left out: " << link_text(c) << ", whose Link Failure "
          << (stays_failed(d, c) ? "stays set" : "rises at the end discovery explores first")
          << ": discovery passes over it.\n";
    }
    for (const CoherentLinkDesc& c : b.dying) {
      out << "Kept: " << link_text(c)
          << ", which discovery records before its Link Failure rises; no graph routes around it.\n";
    }
    // Tests whether a catalogue graph was found, not its number, so graph 0 counts as a fit.
    if (b.builtin) {
      out << "The built-in catalogue already fits this board (graph " << *b.builtin
          << "); the generated graph follows all the same.\n";
    } else {
      out << "No graph of the built-in catalogue fits this board: without a host topology list the module posts "
             "EV_COH_UNMATCHED.\n";
    }
    routes_text(out, b);
    tolerance_text(out, b, costs);
    out << "\nFor the description ([platform] of " << d.file << "):\n" << topology_list_rows_text(b);
    out << "\nFor firmware (PlatformConfig.topology_list):\n" << topology_list_c_text(b, d.name);
    out << "\nJSON:\n" << json_text(b, d, costs);
  }
}

}  // namespace fabric_sim
