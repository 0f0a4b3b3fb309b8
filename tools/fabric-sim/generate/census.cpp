/*
 * Tries the built-in catalogue and generated routing graphs on the connected shapes of a range of
 * processor counts. run_census has geng list the shapes; census_one turns each into the text of a
 * board, parses it, and runs it with the catalogue and then with the board's own generated graph.
 * When a tolerance is asked for, the board is also run once per set of lost links, with a list of
 * graphs made for such losses. Outcomes are kept per shape, and rows() and clean() work out the
 * totals and the verdict from them on each call for the text and JSON writers. A shape that no
 * board of the family can have is counted but not run.
 */
#include "fabric-sim/generate/census.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <stdexcept>

#include "fabric-sim/campaign/campaign.h"
#include "fabric-sim/campaign/parallel.h"
#include "fabric-sim/description/description.h"
#include "fabric-sim/generate/graph.h"
#include "fabric-sim/report/json.h"
#include "fabric-sim/report/reports.h"
#include "fabric-sim/report/text_table.h"
#include "fabric-sim/run/run.h"
#include "topology/list_cost.h"

namespace fabric_sim {
namespace {

// Debian installs nauty's programs with a prefix; a build from source has none.
std::string find_geng() {
  // Directories are tried in PATH order, and in each one nauty-geng before geng. An empty entry
  // between two colons stands for the current directory.
  const char* path = std::getenv("PATH");
  std::istringstream dirs(path ? path : "/usr/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    for (const char* name : {"nauty-geng", "geng"}) {
      const std::string program = (dir.empty() ? "." : dir) + "/" + name;
      if (access(program.c_str(), X_OK) == 0) return program;
    }
  }
  throw std::runtime_error("the census enumerates shapes with nauty's geng, which is not installed (Debian: nauty)");
}

// Every connected shape of `nodes` nodes, one per isomorphism class, in geng's order.
std::vector<Shape> connected_shapes(const std::string& geng, int nodes) {
  // -c asks for connected graphs, and -q keeps geng's own remarks off the terminal.
  const std::string command = geng + " -c -q " + std::to_string(nodes);
  // Held by a smart pointer so that the pipe is still closed when parse_graph6 throws on a bad
  // line.
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error(command + ": cannot be run");
  std::vector<Shape> shapes;
  std::string line;
  for (int c = std::fgetc(pipe.get()); c != EOF; c = std::fgetc(pipe.get())) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    shapes.push_back(parse_graph6(line));
    line.clear();
  }
  // release() gives up the pointer's hold, so the pipe is closed once, here, where the exit status
  // can be seen. popen succeeds as soon as the shell starts, so a geng that fails shows only at
  // this point, and the shapes read so far are dropped.
  if (pclose(pipe.release()) != 0) throw std::runtime_error(command + ": failed");
  return shapes;
}

// The link of processor 0 that carries the southbridge chain. shape_board_text writes it into the
// board and keeps coherent links off it.
uint8_t southbridge_link(sim::Family family) { return family == sim::Family::k0Fh ? 2 : 3; }

// Why a run that lost `loss` did not come up whole; empty when it did.
std::string not_whole(const RunResult& r, const BoardGraph& b, const topology::Loss& loss) {
  // The measure is what discovery reaches with these links gone, not the full board: a loss that
  // cuts the fabric in two is judged by the part still reached. The first test that fails gives
  // the reason.
  const std::vector<int> reached = topology::discover(b.fabric, loss).node_processor;
  if (r.nodes_up() != reached.size()) {
    return std::to_string(r.nodes_up()) + " of the " + std::to_string(reached.size()) +
           " processors discovery still reaches came up";
  }
  for (const sim::CheckResult& c : r.checks) {
    if (!c.ok()) return c.name + ": " + c.problems.front();
  }
  if (!r.dependencies.acyclic()) return "dependencies " + sim::verdict_text(r.dependencies);
  // A lost link beyond the cut, between two processors not reached, is not the module's to see.
  const auto is_reached = [&](int p) { return std::find(reached.begin(), reached.end(), p) != reached.end(); };
  for (const int i : loss) {
    // A loss holds indexes into the fabric's links, and b.used goes by the same index to the
    // processor links at both ends.
    const CoherentLinkDesc& c = b.used.at(static_cast<size_t>(i));
    if ((is_reached(c.a.position) || is_reached(c.b.position)) && !left_alone_for_its_failure(r, c)) {
      return loss_text(b, {i}) + " is not given as left alone for its failure";
    }
  }
  if (!chains_numbered(r, reached)) return "a chain of the processors reached is not all numbered";
  return "";
}

// The board with the list that tolerates `tolerate` lost links, run once per
// loss of up to that many links, each a Link Failure that stays set at both ends.
LostLinkRuns lost_link_runs(const MachineDescription& d, int tolerate) {
  // One list is made for the whole tolerance and serves all the runs below; only the faults differ
  // from run to run.
  const BoardGraph b = board_graph(d, tolerate);
  const topology::GraphList list = b.list.bytes();
  LostLinkRuns runs;
  runs.graphs = list.size();
  runs.rodata_bytes = topology::rom_cost(list).total();
  runs.most_steps = topology::tolerance_cost(b.fabric, b.list).worst_steps;
  MachineDescription listed = d;
  listed.platform.host_topologies = true;
  listed.platform.topologies = list;
  RunOptions quick;
  quick.watch_module = false;
  for (const topology::Loss& loss : topology::losses_up_to(static_cast<int>(b.fabric.links.size()), tolerate)) {
    MachineDescription faulty = listed;
    for (const int i : loss) {
      // A lost link is broken from both sides, so a loss of two links adds four faults.
      for (const LinkEnd& end : {b.used.at(static_cast<size_t>(i)).a, b.used.at(static_cast<size_t>(i)).b}) {
        LinkFaultDesc stuck;
        stuck.where = end;
        stuck.failure = sim::LinkFailure::kSticks;
        faulty.faults.push_back(stuck);
      }
    }
    const std::string why = not_whole(run_machine(faulty, quick), b, loss);
    ++runs.runs;
    if (why.empty()) {
      ++runs.whole;
    } else if (runs.problem.empty()) {
      // Only the first failing loss is put into words; the others show as the gap between runs and
      // whole.
      runs.problem = loss_text(b, loss) + " lost: " + why;
    }
    // The length is taken from the graph that serves this loss, so a graph in the list that serves
    // none of the losses run does not count.
    const topology::ListedGraph& taken = b.list.graphs[b.list.graph_serving(loss)];
    runs.longest_route = std::max<int>(runs.longest_route, taken.graph.longest_route());
  }
  return runs;
}

ShapeOutcome census_one(const Shape& shape, sim::Family family, std::optional<int> tolerate) {
  ShapeOutcome o;
  o.nodes = shape.nodes;
  o.graph6 = shape.graph6;
  const std::optional<std::string> text = shape_board_text(shape, family);
  // An impossible shape goes back with possible unset and no run results, so users of an outcome
  // must test possible first.
  if (!text) return o;
  o.possible = true;
  const MachineDescription catalogue = parse_description(*text, "census " + shape.graph6);
  const BoardGraph graph = board_graph(catalogue);
  o.builtin = graph.builtin;
  o.updown_root = graph.graph.updown_root;
  o.longer_routes = graph.graph.longer.size();
  o.longest_route = graph.graph.longest_route();

  RunOptions quick;
  quick.watch_module = false;
  const RunResult with_catalogue = run_machine(catalogue, quick);
  o.catalogue_clean = with_catalogue.clean();
  o.catalogue_dependencies = with_catalogue.dependencies;

  MachineDescription generated = catalogue;
  // This copy differs from the description of the first run in these two platform fields alone, so
  // the two outcomes can be compared as catalogue against graph.
  generated.platform.host_topologies = true;
  generated.platform.topologies = {graph.graph.bytes};
  const RunResult with_graph = run_machine(generated, quick);
  o.generated_clean = with_graph.clean();
  o.generated_dependencies = with_graph.dependencies;
  for (const sim::CheckResult& c : with_graph.checks) {
    // The first failed check is the one kept. The dependencies have a field of their own, from
    // which write_census words that case.
    if (!c.ok() && o.problem.empty()) o.problem = c.name + ": " + c.problems.front();
  }
  // These runs start from the catalogue's description, not the generated one, because
  // lost_link_runs puts in its own list.
  if (tolerate) o.lost = lost_link_runs(catalogue, *tolerate);
  return o;
}

// A missing value becomes null, so the key is present either way.
Json optional_json(const std::optional<int>& value) { return value ? Json(*value) : Json(); }

// Null when no shape of this census matches the built-in graph, for instance because its node
// count lies outside the range run; both writers then skip the index.
const ShapeOutcome* shape_of_builtin(const CensusResult& c, int index) {
  for (const ShapeOutcome& s : c.shapes) {
    if (s.builtin == index) return &s;
  }
  return nullptr;
}

// Both writers walk the built-in graphs by index from 0 to 15.
constexpr int kBuiltinGraphs = 16;

// A shape's lost-link runs counted into its node count's row; the largest
// list is the one of the most graphs, and of those the most bytes.
void add_lost(CensusRow& r, const LostLinkRuns& lost) {
  r.lost_runs += lost.runs;
  r.lost_whole += lost.whole;
  // Pairs compare by their first number, then by the second: 3 graphs of 400 bytes beat 2 graphs
  // of 900, and 3 graphs of 500 bytes beat 3 of 400.
  if (std::make_pair(lost.graphs, lost.rodata_bytes) > std::make_pair(r.largest_list, r.largest_list_bytes)) {
    r.largest_list = lost.graphs;
    r.largest_list_bytes = lost.rodata_bytes;
  }
  r.longest_after_loss = std::max(r.longest_after_loss, lost.longest_route);
  r.most_steps = std::max(r.most_steps, lost.most_steps);
}

// options.tolerate must be set, since it is read without a test; write_census calls this only
// then.
void write_lost_table(std::ostream& out, const CensusResult& c) {
  const int k = *c.options.tolerate;
  out << "\n"
      << wrap("Lost links (--tolerate " + std::to_string(k) + "): each possible shape's board with the list that " +
                  "tolerates " + std::to_string(k) + " lost link" + (k == 1 ? "" : "s") +
                  ", run once per loss of up to that many links (a Link Failure that stays set at both ends). " +
                  "Whole: every processor discovery still reaches came up, the checks clean, the routes' channel " +
                  "dependencies acyclic, the lost links it could see left alone for their failure, and the " +
                  "southbridge chain numbered. Matching steps: the most of any fabric a list serves, the whole one "
                  "or one a loss leaves, as the module counts them",
              100, "")
      << "\n\n";
  out << "| nodes | shapes | lost-link runs | came up whole | largest list | its bytes | longest route after a loss "
         "| most matching steps |\n";
  out << "|--:|--:|--:|--:|--:|--:|--:|--:|\n";
  for (const CensusRow& r : c.rows()) {
    out << "| " << (r.nodes == 0 ? "all" : std::to_string(r.nodes)) << " | " << r.shapes - r.impossible << " | "
        << r.lost_runs << " | " << r.lost_whole << " | " << r.largest_list << " | " << r.largest_list_bytes << " | "
        << r.longest_after_loss << " | " << r.most_steps << " |\n";
  }
  size_t failures = 0;
  for (const ShapeOutcome& s : c.shapes) {
    // With a tolerance set, a shape that has no lost-link runs is an impossible one.
    if (!s.lost || s.lost->whole == s.lost->runs) continue;
    // The count goes on past 20, where the printing stops, so that the closing line can tell how
    // many were left out: 23 failures print 20 shapes and then "3 more".
    if (failures++ == 0) out << "\nShapes that do not come up whole after every loss their list tolerates\n";
    if (failures <= 20) {
      out << "  " << s.graph6 << " (" << s.nodes << " nodes): " << s.lost->runs - s.lost->whole << " of "
          << s.lost->runs << " runs; " << s.lost->problem << "\n";
    }
  }
  if (failures > 20) out << "  ... and " << failures - 20 << " more (every one is in --json)\n";
}

}  // namespace

// Decodes one graph6 line. The first byte is the node count plus 63; each later byte, less 63,
// holds six bits, highest first, one for each pair (a, b) with a < b, in the order (0,1), (0,2),
// (1,2), (0,3) and so on. "Bw" is the bytes 66 and 119: 3 nodes, then 56, which is 111000 in
// binary, so all three pairs are linked and the shape is a triangle.
Shape parse_graph6(const std::string& line) {
  // A first byte of 126 opens graph6's form for more than 62 nodes, which is refused here.
  if (line.empty() || line[0] < 63 || line[0] > 125) throw std::invalid_argument("not a graph6 line: " + line);
  Shape s;
  s.graph6 = line;
  s.nodes = line[0] - 63;
  size_t bit = 0;
  for (int b = 1; b < s.nodes; ++b) {
    for (int a = 0; a < b; ++a, ++bit) {
      // Byte 0 is the node count, so bits 0 to 5 are in byte 1 and bit 6 starts byte 2.
      const size_t at = 1 + bit / 6;
      if (at >= line.size() || line[at] < 63 || line[at] > 126) {
        throw std::invalid_argument("graph6 line too short: " + line);
      }
      if (((line[at] - 63) >> (5 - bit % 6)) & 1) s.links.push_back({a, b});
    }
  }
  // The bits come ordered by b, which puts (1,2) before (0,3); the links are kept by a and then b,
  // which puts (0,3) first.
  std::sort(s.links.begin(), s.links.end(),
            [](const topology::Link& x, const topology::Link& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; });
  return s;
}

// The shape as a board description in TOML, or nothing when the family cannot build it: a node has
// more neighbours than a processor has links, or no node has a link to spare for the southbridge.
// With 3 links, four nodes all joined to one another have 3 neighbours each and fail the second
// test. The shape must have at least one node, because the largest degree is read at once.
std::optional<std::string> shape_board_text(const Shape& shape, sim::Family family) {
  const int links = links_of(family);
  std::vector<int> degree(shape.nodes, 0);
  for (const topology::Link& l : shape.links) ++degree[l.a], ++degree[l.b];
  if (*std::max_element(degree.begin(), degree.end()) > links) return std::nullopt;
  const auto boot = std::find_if(degree.begin(), degree.end(), [&](int d) { return d < links; });
  if (boot == degree.end()) return std::nullopt;
  const int b = static_cast<int>(boot - degree.begin());
  // The southbridge goes on processor 0, so the first node with a link to spare trades places with
  // node 0. With b = 2, node 2 becomes 0, node 0 becomes 2 and node 1 stays.
  const auto relabel = [&](int x) { return x == b ? 0 : x == 0 ? b : x; };
  std::vector<topology::Link> joined;
  for (const topology::Link& l : shape.links) {
    // The trade can turn a link round: with b = 2, {0, 1} becomes {2, 1} and is stored as {1, 2}.
    // It also upsets the order, hence the second sort.
    joined.push_back({std::min(relabel(l.a), relabel(l.b)), std::max(relabel(l.a), relabel(l.b))});
  }
  std::sort(joined.begin(), joined.end(),
            [](const topology::Link& x, const topology::Link& y) { return x.a != y.a ? x.a < y.a : x.b < y.b; });

  const std::string family_label = family_text(family);
  const uint8_t southbridge = southbridge_link(family);
  std::ostringstream t;
  // A graph6 text may contain a backslash (byte 92), which a double-quoted TOML string would take
  // as an escape; in single quotes it stays as it is.
  t << "[machine]\nname = 'census " << family_label << " " << shape.graph6 << "'\n";
  for (int p = 0; p < shape.nodes; ++p) {
    t << "[[processor]]\nfamily = \"" << family_label << "\"\n";
    if (p == 0) t << "southbridge_link = " << int{southbridge} << "\n";
  }
  std::vector<int> next_port(shape.nodes, 0);
  // Hands out a processor's links in rising order, stepping over the southbridge's on processor 0:
  // with the southbridge on link 2 they are 0, 1, 3. Processor 0 was picked for having a link to
  // spare, so the step does not take it past its last link.
  const auto port = [&](int p) {
    if (p == 0 && next_port[p] == southbridge) ++next_port[p];
    return next_port[p]++;
  };
  for (const topology::Link& l : joined) {
    const int from_link = port(l.a);
    t << "[[coherent]]\nfrom = " << l.a << "\nfrom_link = " << from_link << "\nto = " << l.b
      << "\nto_link = " << port(l.b) << "\n";
  }
  t << "[[chain]]\nprocessor = 0\nlink = " << int{southbridge}
    << "\n[[chain.device]]\nname = \"southbridge\"\nvendor = 0xFAB5\ndevice = 0x0200\n";
  return t.str();
}

// One row per node count, then the total, whose nodes stays 0; the writers tell it from the others
// by that.
std::vector<CensusRow> CensusResult::rows() const {
  std::vector<CensusRow> rows;
  CensusRow total;
  for (int n = options.min_nodes; n <= options.max_nodes; ++n) {
    CensusRow r;
    r.nodes = n;
    for (const ShapeOutcome& s : shapes) {
      if (s.nodes != n) continue;
      ++r.shapes;
      if (!s.possible) {
        // An impossible shape was not run, so it adds to shapes and impossible and to nothing
        // else.
        ++r.impossible;
        continue;
      }
      r.catalogue_fits += s.catalogue_clean ? 1 : 0;
      r.clean_generated += s.generated_clean ? 1 : 0;
      r.acyclic_generated += s.generated_dependencies.acyclic() ? 1 : 0;
      // A graph without an updown_root is counted as one of shortest routes only.
      r.shortest_only += s.updown_root ? 0 : 1;
      r.longest_route = std::max(r.longest_route, s.longest_route);
      if (s.lost) add_lost(r, *s.lost);
    }
    rows.push_back(r);
    total.shapes += r.shapes;
    total.impossible += r.impossible;
    total.catalogue_fits += r.catalogue_fits;
    total.clean_generated += r.clean_generated;
    total.acyclic_generated += r.acyclic_generated;
    total.shortest_only += r.shortest_only;
    total.longest_route = std::max(total.longest_route, r.longest_route);
    total.lost_runs += r.lost_runs;
    total.lost_whole += r.lost_whole;
    // The total shows the largest list of any row, not a sum, and takes both numbers together so
    // that they describe the same list.
    if (std::make_pair(r.largest_list, r.largest_list_bytes) >
        std::make_pair(total.largest_list, total.largest_list_bytes)) {
      total.largest_list = r.largest_list;
      total.largest_list_bytes = r.largest_list_bytes;
    }
    total.longest_after_loss = std::max(total.longest_after_loss, r.longest_after_loss);
    total.most_steps = std::max(total.most_steps, r.most_steps);
  }
  rows.push_back(total);
  return rows;
}

// The runs with generated graphs decide the verdict, together with the lost-link runs where there
// are some. A shape that the catalogue does not fit still passes, and so does an impossible one.
bool CensusResult::clean() const {
  return std::all_of(shapes.begin(), shapes.end(), [](const ShapeOutcome& s) {
    return !s.possible ||
           (s.generated_clean && s.generated_dependencies.acyclic() && (!s.lost || s.lost->whole == s.lost->runs));
  });
}

CensusResult run_census(const CensusOptions& options, std::ostream* progress) {
  CensusResult c;
  c.options = options;
  // A missing geng throws here, before any shape is run.
  c.geng = find_geng();
  std::vector<Shape> shapes;
  // The shapes of all node counts are listed before the first run, so that Progress can be given
  // the full number.
  for (int n = options.min_nodes; n <= options.max_nodes; ++n) {
    const std::vector<Shape> of_n = connected_shapes(c.geng, n);
    shapes.insert(shapes.end(), of_n.begin(), of_n.end());
  }
  Progress line(progress, "shapes", shapes.size());
  c.shapes = parallel_map<ShapeOutcome>(
      shapes.size(), options.jobs, [&](size_t i) { return census_one(shapes[i], options.family, options.tolerate); },
      &line);
  return c;
}

void write_census(std::ostream& out, const CensusResult& c) {
  out << "fabric-sim census: family " << family_text(c.options.family) << ", every connected shape of "
      << c.options.min_nodes << " to " << c.options.max_nodes << " processors, each run with the built-in "
      << "catalogue and with its generated graph"
      << (c.options.tolerate ? ", then after each loss its list tolerates" : "") << "\n\n";
  out << "| nodes | shapes | impossible | catalogue fits | clean with generated graph | acyclic generated routes "
         "| shortest routes only | longest route |\n";
  out << "|--:|--:|--:|--:|--:|--:|--:|--:|\n";
  for (const CensusRow& r : c.rows()) {
    out << "| " << (r.nodes == 0 ? "all" : std::to_string(r.nodes)) << " | " << r.shapes << " | " << r.impossible
        << " | " << r.catalogue_fits << " | " << r.clean_generated << " | " << r.acyclic_generated << " | "
        << r.shortest_only << " | " << r.longest_route << " |\n";
  }
  if (c.options.tolerate) write_lost_table(out, c);
  out << "\nBuilt-in graphs: the routing oracle on the run of each one's shape with the catalogue\n\n";
  out << "| graph | nodes | shape (graph6) | catalogue run | channel dependencies |\n|--:|--:|---|---|---|\n";
  for (int index = 0; index < kBuiltinGraphs; ++index) {
    const ShapeOutcome* s = shape_of_builtin(c, index);
    if (!s) continue;
    // The shape stands between doubled backquotes and spaces because a graph6 text may itself
    // contain a backquote (byte 96).
    out << "| " << index << " | " << s->nodes << " | `` " << s->graph6 << " `` | "
        << (s->catalogue_clean ? "clean" : "NOT CLEAN") << " | " << sim::verdict_text(s->catalogue_dependencies)
        << " |\n";
  }
  size_t failures = 0;
  for (const ShapeOutcome& s : c.shapes) {
    // Lost-link failures have their own list in write_lost_table and are not repeated here. The
    // verdict below does count them, so it can be NOT CLEAN while this list is empty.
    if (!s.possible || (s.generated_clean && s.generated_dependencies.acyclic())) continue;
    if (failures++ == 0) out << "\nShapes that do not boot clean with their generated graph\n";
    if (failures <= 20) {
      // When the run was clean, the dependencies are what put the shape on this list, so their
      // verdict is printed in place of problem.
      out << "  " << s.graph6 << " (" << s.nodes << " nodes): "
          << (s.generated_clean ? "dependencies " + sim::verdict_text(s.generated_dependencies) : s.problem) << "\n";
    }
  }
  if (failures > 20) out << "  ... and " << failures - 20 << " more (every one is in --json)\n";
  out << "\nVerdict: " << (c.clean() ? "clean" : "NOT CLEAN") << " (" << c.shapes.size() << " shapes)\n";
}

void write_census_json(std::ostream& out, const CensusResult& c) {
  Json rows = Json::array();
  Json total;
  for (const CensusRow& r : c.rows()) {
    // The total goes under a key of its own and without nodes, so that its 0 is not taken for a
    // node count.
    Json row = r.nodes == 0 ? Json::object() : Json{{"nodes", r.nodes}};
    row["shapes"] = r.shapes;
    row["impossible"] = r.impossible;
    row["catalogue_fits"] = r.catalogue_fits;
    row["clean_with_generated_graph"] = r.clean_generated;
    row["acyclic_generated_routes"] = r.acyclic_generated;
    row["shortest_routes_only"] = r.shortest_only;
    row["longest_route"] = r.longest_route;
    if (c.options.tolerate) {
      row["lost_link_runs"] = r.lost_runs;
      row["came_up_whole"] = r.lost_whole;
      row["largest_list"] = r.largest_list;
      row["largest_list_bytes"] = r.largest_list_bytes;
      row["longest_route_after_loss"] = r.longest_after_loss;
      row["most_matching_steps"] = r.most_steps;
    }
    (r.nodes == 0 ? total : rows.emplace_back()) = row;
  }
  Json builtin = Json::array();
  for (int index = 0; index < kBuiltinGraphs; ++index) {
    const ShapeOutcome* s = shape_of_builtin(c, index);
    if (!s) continue;
    builtin.push_back({{"graph", index},
                       {"nodes", s->nodes},
                       {"graph6", s->graph6},
                       {"catalogue_clean", s->catalogue_clean},
                       {"channel_dependencies", dependencies_json(s->catalogue_dependencies)}});
  }
  Json shapes = Json::array();
  // All shapes are written, without the limit of 20 that the text lists have.
  for (const ShapeOutcome& s : c.shapes) {
    Json shape = {{"graph6", s.graph6}, {"nodes", s.nodes}, {"possible", s.possible}};
    // An impossible shape keeps just the three keys above, since it has no results to give.
    if (s.possible) {
      shape["builtin_graph"] = optional_json(s.builtin);
      shape["catalogue_clean"] = s.catalogue_clean;
      shape["generated_clean"] = s.generated_clean;
      shape["generated_dependencies"] = dependencies_json(s.generated_dependencies);
      shape["updown_root"] = s.updown_root ? Json(*s.updown_root) : Json();
      shape["longer_routes"] = s.longer_routes;
      shape["longest_route"] = s.longest_route;
      if (!s.problem.empty()) shape["problem"] = s.problem;
      if (s.lost) {
        Json lost = {{"graphs", s.lost->graphs},
                     {"rodata_bytes", s.lost->rodata_bytes},
                     {"runs", s.lost->runs},
                     {"came_up_whole", s.lost->whole},
                     {"longest_route", s.lost->longest_route},
                     {"most_matching_steps", s.lost->most_steps}};
        if (!s.lost->problem.empty()) lost["problem"] = s.lost->problem;
        shape["lost_links"] = lost;
      }
    }
    shapes.push_back(shape);
  }
  Json doc = json_document("census");
  doc["family"] = family_text(c.options.family);
  doc["nodes"] = Json{{"from", c.options.min_nodes}, {"to", c.options.max_nodes}};
  // Null tells a census without lost-link runs from one with a tolerance of 0.
  doc["tolerate"] = c.options.tolerate ? Json(*c.options.tolerate) : Json();
  doc["clean"] = c.clean();
  doc["rows"] = rows;
  doc["total"] = total;
  doc["builtin_graphs"] = builtin;
  doc["shapes"] = shapes;
  write_json(out, doc);
}

}  // namespace fabric_sim
