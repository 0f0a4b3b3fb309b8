// The fabric as a Graphviz graph: processors, coherent links labelled with
// their widths and frequency, and the IO chains with their devices and buses.
// Render with `dot -Tsvg fabric.dot -o fabric.svg`.
#include "fabric-sim/description/names.h"
#include "fabric-sim/report/reports.h"

namespace fabric_sim {
namespace {

// Labels carry Graphviz's own \n line breaks, so only quotes are escaped.
std::string quoted(const std::string& text) {
  std::string q = "\"";
  for (char c : text) {
    if (c == '"') q += '\\';
    q += c;
  }
  return q + "\"";
}

std::string device_node(size_t chain, unsigned depth) {
  return "c" + std::to_string(chain) + "d" + std::to_string(depth);
}

// "16/8 bit": what end A transmits, then what end B transmits.
// A link the module left alone says so, with its cause, and is drawn gray.
std::string link_label(const LinkView& l) {
  if (!l.left_alone.empty()) {
    std::string label = "left alone";
    for (const LeftAloneEnd& e : l.left_alone) label += "\\n" + e.end + ": " + cause_text(e.cause);
    return label;
  }
  std::string label =
      std::to_string(l.a.width_out) + "/" + std::to_string(l.b.width_out) + " bit, " + frequency_text(l.a.frequency);
  if (l.ganged) label += "\\nganged";
  if (l.frequency_by == Decider::kPlatformLimit) label += "\\ncapped by the platform";
  if (l.frequency_by == Decider::kPlatformOverride) label += "\\nset by the platform";
  return label;
}

std::string left_alone_style(const LinkView& l) {
  return l.left_alone.empty() ? "" : ", color=gray50, fontcolor=gray40";
}

void processors(std::ostream& out, const RunResult& r) {
  for (const ProcessorView& p : r.processors) {
    std::string label = processor_name(p.position) + (p.name.empty() ? "" : " " + p.name) + "\\n";
    label += (p.numbered ? node_name(p.node) : std::string("not numbered")) + ", family " + family_text(p.family) +
             "\\nmodel " + hex(p.model, 2) + ", " + std::to_string(p.cores) + " cores";
    out << "  " << processor_name(p.position) << " [label=" << quoted(label)
        << (p.boot ? ", style=\"rounded,bold\", penwidth=2" : "") << (p.numbered ? "" : ", color=gray50") << "];\n";
  }
}

void chains(std::ostream& out, const RunResult& r) {
  for (size_t c = 0; c < r.chains.size(); ++c) {
    const ChainView& chain = r.chains[c];
    std::string label = processor_name(chain.position) + " " + chain.link_name + ": ";
    label += chain.map_entry < 0 ? "no buses"
                                 : "buses " + hex(chain.bus_base, 2) + "-" + hex(chain.bus_limit, 2) + ", map entry " +
                                       std::to_string(chain.map_entry);
    out << "  subgraph cluster_chain" << c << " {\n    label=" << quoted(label) << ";\n    style=dashed;\n";
    for (const DeviceView& d : chain.devices) {
      std::string units = d.numbered() ? "unit ID " + std::to_string(d.unit_id) : "not numbered";
      if (d.numbered() && d.unit_count > 1) units += "-" + std::to_string(d.unit_id + d.unit_count - 1);
      const std::string text = "D" + std::to_string(d.depth) + (d.name.empty() ? "" : " " + d.name) + "\\n" +
                               device_id_text(d.id) + "\\n" + units;
      out << "    " << device_node(c, d.depth) << " [label=" << quoted(text) << ", shape=box, style=solid];\n";
    }
    out << "  }\n";
  }
}

void links(std::ostream& out, const RunResult& r) {
  // IO links come chain by chain, nearest device first, as the run lists them.
  size_t chain = 0;
  unsigned depth = 0;
  for (const LinkView& l : r.links) {
    if (l.coherent) {
      // Each end's link number sits next to its processor.
      out << "  " << processor_name(l.a.position) << " -- " << processor_name(l.b.position)
          << " [label=" << quoted(link_label(l)) << ", taillabel=" << quoted(l.a.label.substr(l.a.label.find(' ') + 1))
          << ", headlabel=" << quoted(l.b.label.substr(l.b.label.find(' ') + 1)) << (l.ganged ? ", penwidth=3" : "")
          << left_alone_style(l) << (l.left_alone.empty() ? "" : ", style=dotted") << "];\n";
      continue;
    }
    while (chain < r.chains.size() && depth >= r.chains[chain].devices.size()) {
      ++chain;
      depth = 0;
    }
    if (chain >= r.chains.size()) break;
    const std::string from = depth == 0 ? processor_name(l.a.position) : device_node(chain, depth - 1);
    out << "  " << from << " -- " << device_node(chain, depth) << " [label=" << quoted(link_label(l))
        << (depth == 0 ? ", taillabel=" + quoted(r.chains[chain].link_name) : std::string()) << left_alone_style(l)
        << (l.left_alone.empty() ? ", style=dashed" : ", style=dotted") << "];\n";
    ++depth;
  }
}

}  // namespace

void write_dot(std::ostream& out, const RunResult& r) {
  out << "// fabric-sim: " << r.machine << "; render with: dot -Tsvg FILE -o fabric.svg\n";
  out << "graph fabric {\n";
  out << "  graph [label=" << quoted(r.machine + (r.clean() ? " (checks clean)" : " (checks FAILED)"))
      << ", labelloc=t, fontname=\"Helvetica\", fontsize=14];\n";
  out << "  node [shape=box, style=rounded, fontname=\"Helvetica\", fontsize=10];\n";
  out << "  edge [fontname=\"Helvetica\", fontsize=9, labelfontsize=8, labeldistance=1.6];\n";
  processors(out, r);
  chains(out, r);
  links(out, r);
  out << "}\n";
}

}  // namespace fabric_sim
