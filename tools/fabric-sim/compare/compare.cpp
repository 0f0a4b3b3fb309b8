#include "fabric-sim/compare/compare.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>

#include "dump/board_source.h"
#include "dump/capability_list.h"
#include "dump/config_source.h"
#include "dump/decode.h"
#include "dump/description_writer.h"
#include "dump/lspci_writer.h"
#include "fabric-sim/compare/fields.h"
#include "fabric-sim/compare/module_run.h"
#include "fabric-sim/compare/node_match.h"
#include "fabric-sim/compare/policy_book.h"
#include "fabric-sim/compare/routes.h"
#include "fabric-sim/description/names.h"
#include "fabric/fabric_init.h"
#include "sim/io_device_regs.h"
#include "sim/processor_regs.h"

namespace fabric_sim {
namespace {

namespace nb = sim::nb_regs;
namespace io = sim::io_regs;
namespace lr = sim::link_regs;

constexpr uint8_t kFirstNorthbridge = 0x18;
// Frequency codes above 1000 MHz need the fast-link enables.
constexpr uint32_t kFastestSlowCode = 6;
// Bit 15 of a frequency capability is no frequency.
constexpr uint16_t kFrequencyCodes = 0x7FFF;
// Family 10h links 4 to 7 are the second sublinks of links 0 to 3.
constexpr uint8_t kFirstSecondSublink = 4;

// The importer writes the board with only the keys the description reader
// takes today (dump/FORMAT-ADDITIONS.md lists the others); once the reader
// takes them, the board it writes carries them and this becomes true.
constexpr bool kImportWithFormatAdditions = false;

// A difference of more fields of one register than this is told by the register's value.
constexpr long kFieldsNamed = 2;

struct Verdict {
  DifferenceClass kind = DifferenceClass::kUnexplained;
  std::string reason;
  std::vector<PolicyRef> policy;
};

// Classes one differing field that the module programmed in this run.
using Classifier = std::function<Verdict(const FieldSpec& field, uint32_t machine, uint32_t module)>;

// One register on both sides.
struct RegisterPair {
  std::string where;
  const RegisterSpec* spec = nullptr;
  std::string location;  // the machine's: "00:18.0 F0 0x84"
  std::optional<uint32_t> machine;
  std::optional<uint32_t> module;
  // The module wrote the register in this run, on a link it uses.
  bool written = false;
  // Why it did not, for the report: "N2 L0 is not joined to anything".
  std::string untouched;
};

std::string bits_text(const sim::Field& f) {
  return f.hi == f.lo ? "bit " + std::to_string(f.hi) : "bits " + std::to_string(f.hi) + ":" + std::to_string(f.lo);
}

std::string function_location(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg) {
  char text[32];
  std::snprintf(text, sizeof text, "%02x:%02x.%u 0x%02X", bus, device, function, reg);
  return text;
}

std::string nb_location(uint8_t node, nb::Reg reg) {
  return function_location(0, static_cast<uint8_t>(kFirstNorthbridge + node), reg.function, reg.offset);
}

// "self L1 L2" from a route's link mask.
std::string links_text(uint32_t mask) {
  if (mask == 0) return "none";
  std::string text;
  if (mask & nb::kRouteSelf) text = "self";
  for (unsigned link = 0; link < 8; ++link) {
    if (mask >> (link + 1) & 1) text += (text.empty() ? "L" : " L") + std::to_string(link);
  }
  return text;
}

std::string route_entry_text(uint32_t entry, const nb::RouteLayout& layout) {
  return "requests " + links_text(layout.request.get(entry)) + ", responses " + links_text(layout.response.get(entry)) +
         ", broadcasts " + links_text(layout.broadcast.get(entry));
}

bool entries_equal(uint32_t a, uint32_t b, const nb::RouteLayout& layout) {
  return layout.request.get(a) == layout.request.get(b) && layout.response.get(a) == layout.response.get(b) &&
         layout.broadcast.get(a) == layout.broadcast.get(b);
}

std::string count_text(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Every register compared lies past a function's 64-byte header: a dump
// that shows node 0's northbridge only that far (lspci as a user who is not
// root) holds nothing to compare, nor the links to build a board from.
void refuse_headers_only(const dump::ParsedDump& parsed) {
  const dump::DumpSource source(parsed);
  const size_t shown = source.extent(0, kFirstNorthbridge, 0);
  if (shown == 0 || shown > dump::kHeaderBytes) return;  // no northbridge at all: decoding says so
  throw dump::ImportError("00:18.0 shows only its first " + std::to_string(shown) +
                          " bytes (as lspci shows a user who is not root): the routes, node IDs, links and maps "
                          "are past them; take the dump as root (lspci -xxx)");
}

class Comparison {
 public:
  Comparison(dump::ParsedDump parsed, const std::string& dump_file, const MachineDescription* board)
      : parsed_(std::move(parsed)),
        machine_source_(parsed_),
        machine_(dump::decode_machine(machine_source_)),
        board_(board_for(board, dump_file)),
        run_(board_),
        module_source_(run_.board()),
        module_(dump::decode_machine(module_source_)),
        layout_(machine_.family == sim::Family::k10h ? &nb::kRoutes10h : &nb::kRoutes0Fh) {
    result_.dump_file = dump_file;
    result_.board_file = board == nullptr ? "" : board_.file;
    result_.machine = machine_;
    for (const std::string& note : parsed_.notes) result_.machine.notes.insert(result_.machine.notes.begin(), note);
  }

  CompareResult compare() {
    result_.nodes = nodes_ = match_nodes(machine_, module_, run_.board());
    compare_numbering();
    compare_fabric_shape();
    compare_routes();
    for (size_t i = 0; i < nodes_.size(); ++i) {
      if (nodes_[i].module) compare_processor(machine_.processors[i], nodes_[i]);
    }
    compare_maps();
    for (const dump::ImportedChain& chain : machine_.chains) compare_chain(chain);
    compare_run_checks();
    result_.machine_kernel = dump::kernel_view(machine_source_);
    result_.module_kernel = dump::kernel_view(module_source_);
    result_.run = run_.result();
    explain_by_topology();
    name_policies();
    result_.policy = book_.text(policy_header());
    result_.run_lspci = dump::write_lspci(module_source_);
    return std::move(result_);
  }

 private:
  // ---- the board ----

  MachineDescription board_for(const MachineDescription* given, const std::string& dump_file) {
    if (given != nullptr) return *given;
    dump::WriterOptions options;
    options.name = machine_name(dump_file);
    options.source = dump_file;
    options.format_additions = kImportWithFormatAdditions;
    result_.board_toml = dump::write_description(machine_, options).toml;
    return parse_description(result_.board_toml, dump_file + " (imported)");
  }

  static std::string machine_name(const std::string& file) {
    std::string name = file.substr(file.find_last_of('/') + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  }

  std::vector<std::string> policy_header() const {
    std::vector<std::string> header = {
        "The platform under which the module programs what the machine's firmware programmed,",
        "written by fabric-sim compare from " + result_.dump_file + " (board: " +
            (result_.board_file.empty() ? std::string("imported from the dump") : result_.board_file) + ").",
        "Policies name nodes as the module numbers them. Append it to the board's description;"};
    header.push_back(board_.platform.topologies.empty() && board_.platform.bus_overrides.empty() &&
                             board_.platform.device_lists.empty() && board_.platform.cpu_link_limits.empty() &&
                             board_.platform.io_link_limits.empty()
                         ? "the board has no policy of its own to merge it with."
                         : "the board has policies of its own: merge them into this block.");
    if (book_.empty()) header.push_back("No policy is needed: the module already programs what the firmware did.");
    return header;
  }

  // ---- reading ----

  std::optional<uint32_t> machine_nb(uint8_t node, nb::Reg reg) const {
    return machine_source_.read32(0, static_cast<uint8_t>(kFirstNorthbridge + node), reg.function, reg.offset);
  }
  std::optional<uint32_t> module_nb(uint8_t node, nb::Reg reg) const {
    return module_source_.read32(0, static_cast<uint8_t>(kFirstNorthbridge + node), reg.function, reg.offset);
  }

  const MatchedNode* matched(uint8_t machine_node) const {
    for (const MatchedNode& m : nodes_) {
      if (m.machine == machine_node) return &m;
    }
    return nullptr;
  }

  std::optional<uint8_t> module_node(uint8_t machine_node) const {
    const MatchedNode* m = matched(machine_node);
    return m == nullptr ? std::nullopt : m->module;
  }

  // "N1", or "N1 (the module's N2)" where the module numbered it otherwise.
  std::string where_node(uint8_t machine_node) const {
    const std::optional<uint8_t> module = module_node(machine_node);
    std::string text = node_name(machine_node);
    if (module && *module != machine_node) text += " (the module's " + node_name(*module) + ")";
    return text;
  }

  // ---- one register ----

  void add(Difference d, std::vector<PolicyRef> policy = {}) {
    result_.differences.push_back(std::move(d));
    policy_of_.push_back(std::move(policy));
  }

  // The lines of the policies each difference names, once the book holds them all.
  void name_policies() {
    for (size_t i = 0; i < result_.differences.size(); ++i) {
      for (const PolicyRef& ref : policy_of_[i]) result_.differences[i].policy.push_back(book_.line(ref));
    }
  }

  // Each field compared; the differing fields of one register that share a
  // class and a reason make one difference.
  void compare_register(const RegisterPair& r, const Classifier& classify) {
    if (!r.machine) {
      ++result_.not_in_dump;
      return;
    }
    if (!r.module) return;
    bool masked_differs = false;
    std::vector<std::pair<Difference, std::vector<PolicyRef>>> found;
    for (const FieldSpec& f : r.spec->fields) {
      const uint32_t machine = f.bits.get(*r.machine);
      const uint32_t module = f.bits.get(*r.module);
      if (machine == module) continue;
      if (f.role == FieldRole::kMasked) {
        masked_differs = true;
        continue;
      }
      Verdict v = classify_field(r, f, machine, module, classify);
      auto same = std::find_if(found.begin(), found.end(), [&](const auto& d) {
        return d.first.kind == v.kind && d.first.reason == v.reason && d.second == v.policy;
      });
      if (same == found.end()) {
        Difference d;
        d.where = r.where;
        d.what = f.name;
        d.location = r.location + " " + bits_text(f.bits);
        d.machine = f.render(machine);
        d.module = f.render(module);
        d.kind = v.kind;
        d.reason = std::move(v.reason);
        found.emplace_back(std::move(d), std::move(v.policy));
      } else {
        Difference& d = same->first;
        d.what += ", " + std::string(f.name);
        d.location += ", " + bits_text(f.bits).substr(bits_text(f.bits).find(' ') + 1);
        d.machine += ", " + f.render(machine);
        d.module += ", " + f.render(module);
      }
    }
    for (auto& [d, policy] : found) {
      if (std::count(d.what.begin(), d.what.end(), ',') >= kFieldsNamed) name_by_register(d, r);
      add(std::move(d), std::move(policy));
    }
    if (masked_differs) ++result_.masked;
  }

  // A difference of many fields of one register is told as the register's
  // value over those fields.
  static void name_by_register(Difference& d, const RegisterPair& r) {
    uint32_t mask = 0;
    for (const FieldSpec& f : r.spec->fields) {
      if (d.what.find(f.name) != std::string::npos) mask |= f.bits.mask();
    }
    const std::string name = r.spec->name;
    d.what = name.substr(0, name.find(" ("));
    d.location = r.location + " (mask " + hex(mask, 8) + ")";
    d.machine = hex(*r.machine & mask, 8);
    d.module = hex(*r.module & mask, 8);
  }

  static Verdict classify_field(const RegisterPair& r, const FieldSpec& f, uint32_t machine, uint32_t module,
                                const Classifier& classify) {
    switch (f.role) {
      case FieldRole::kBoard:
        return {DifferenceClass::kUnexplained,
                std::string("the hardware's own ") + f.name +
                    ": the board does not describe this machine here (the board imported from the dump does)",
                {}};
      case FieldRole::kFirmware:
        return {DifferenceClass::kOutsideModule,
                "the module never sets these bits: they hold what the machine's firmware left" +
                    (r.untouched.empty() ? std::string() : "; " + r.untouched),
                {}};
      case FieldRole::kModule:
      case FieldRole::kMasked:
        break;
    }
    if (!r.written) {
      return {DifferenceClass::kOutsideModule,
              "the module never writes " + std::string(r.spec->name) + " here" +
                  (r.untouched.empty() ? std::string() : ": " + r.untouched),
              {}};
    }
    return classify(f, machine, module);
  }

  static Verdict unexplained(const std::string& reason) { return {DifferenceClass::kUnexplained, reason, {}}; }
  static Verdict policy(const std::string& reason, const PolicyRef& line) {
    return {DifferenceClass::kPolicy, reason, {line}};
  }

  // ---- processors ----

  void compare_numbering() {
    for (const MatchedNode& m : nodes_) {
      if (m.module && *m.module != m.machine) result_.numbering_differs = true;
    }
  }

  // The processors and links of the dump that the run has no counterpart for.
  void compare_fabric_shape() {
    for (const MatchedNode& m : nodes_) {
      if (m.module) continue;
      Difference d;
      d.where = node_name(m.machine);
      d.what = "processor";
      d.location = nb_location(m.machine, {0, nb::kIdentification});
      d.machine = "numbered " + node_name(m.machine);
      d.module = "no processor of the run plays it";
      d.reason = "the run numbers fewer processors than the machine has, or the board joins them otherwise";
      add(std::move(d));
    }
    const size_t kept = matched_links(machine_, run_.board(), nodes_);
    if (kept < machine_.coherent.size()) {
      Difference d;
      d.where = "coherent fabric";
      d.what = "coherent links";
      d.location = "link type and routing registers of every node";
      d.machine = count_text(machine_.coherent.size(), "coherent link", "coherent links");
      d.module = count_text(kept, "of them joins", "of them join") + " the same processors in the run";
      d.reason = "the board does not join its processors as the machine's are joined";
      add(std::move(d));
    }
  }

  void compare_processor(const dump::ImportedProcessor& p, const MatchedNode& m) {
    const uint8_t node = p.node;
    const uint8_t module = *m.module;
    auto pair = [&](const RegisterSpec& spec, nb::Reg reg, const std::string& untouched = "") {
      RegisterPair r;
      r.where = where_node(node);
      r.spec = &spec;
      r.location = nb_location(node, reg);
      r.machine = machine_nb(node, reg);
      r.module = module_nb(module, reg);
      r.written = run_.wrote_processor(m.position, reg.function, reg.offset);
      r.untouched = untouched;
      return r;
    };
    const Classifier identity = [&](const FieldSpec& f, uint32_t, uint32_t) {
      return unexplained(std::string("the module and the machine's firmware disagree on the ") + f.name);
    };
    compare_register(pair(node_id_register(), {0, nb::kNodeId}), identity);
    compare_register(pair(unit_id_register(), {0, nb::kUnitId}), identity);
    compare_register(pair(transaction_control_register(), {0, nb::kLinkTransactionControl}), identity);
    compare_register(pair(init_control_register(), {0, nb::kLinkInitControl}), identity);
    const bool f10h = p.family == sim::Family::k10h;
    if (f10h) {
      compare_register(pair(core_total_high_register(), {0, nb::kNodeIdExtension}), identity);
      compare_register(pair(traffic_distribution_register(), {0, nb::kTrafficDistribution},
                            "it spreads traffic only for two nodes joined by two or more links"),
                       [&](const FieldSpec&, uint32_t, uint32_t) {
                         return policy("the machine's firmware spreads the traffic itself, or not at all",
                                       book_.custom_traffic());
                       });
    }
    for (const dump::ImportedProcessorLink& l : p.links) {
      if (!l.no_capability_block) compare_processor_link(p, m, l);
    }
    const std::string large_fabrics = "it sets these buffer counts only in family 0Fh fabrics of seven or eight nodes";
    compare_register(pair(sri_buffers_register(), {3, nb::kSriToXbarBuffers}, large_fabrics), buffers(m, "F3 0x70"));
    compare_register(pair(xbar_buffers_register(), {3, nb::kXbarToSriBuffers}, large_fabrics), buffers(m, "F3 0x78"));
    if (!f10h) {
      compare_register(pair(buffer_allocation_register(), {3, nb::kLinkBufferAllocation}, custom_buffers_note(m)),
                       buffers(m, "F3 0xDC"));
    }
  }

  bool platform_tunes_buffers(uint8_t module_node) const {
    const std::vector<uint8_t>& nodes = board_.platform.custom_buffers;
    return std::find(nodes.begin(), nodes.end(), module_node) != nodes.end();
  }

  std::string custom_buffers_note(const MatchedNode& m) const {
    if (!platform_tunes_buffers(*m.module)) return "";
    return "the platform tunes the buffers of the module's " + node_name(*m.module) +
           " itself ([platform] custom_buffers)";
  }

  // Buffer counts and allocations the firmware chose otherwise: a platform
  // that tunes buffers itself says so, with the values it writes.
  Classifier buffers(const MatchedNode& m, const std::string& reg) {
    return [this, m, reg](const FieldSpec& f, uint32_t machine, uint32_t) {
      return policy("the machine's firmware allocates the link buffers otherwise than the module's rule",
                    book_.custom_buffers(*m.module, std::string(f.name) + " (" + reg + ") = " + hex(machine)));
    };
  }

  // ---- processor links ----

  // The run's view of a processor link: the link it is part of, if the module uses it.
  const LinkView* run_link(int position, uint8_t link) const {
    for (const LinkView& l : run_.result().links) {
      for (const EndView* e : {&l.a, &l.b}) {
        if (e->depth < 0 && e->position == position && (e->link == link || (l.ganged && e->link == (link & 3)))) {
          return &l;
        }
      }
    }
    return nullptr;
  }

  // Why the module leaves a processor link alone; empty when it uses it.
  std::string untouched_link(const dump::ImportedProcessorLink& l, uint8_t node, int position) const {
    const std::string name = node_name(node) + " L" + std::to_string(l.link);
    const LinkView* view = run_link(position, l.link);
    if (view == nullptr) {
      return l.kind == dump::LinkKind::kUnconnected ? name + " is joined to nothing: the module does not use it"
                                                    : "the module does not use " + name;
    }
    if (!view->left_alone.empty())
      return "the module leaves " + name + " alone: " + cause_text(view->left_alone[0].cause);
    return "";
  }

  // The frequency capability of the far end of a machine's processor link, as the dump shows it.
  std::optional<uint16_t> far_frequencies(const dump::ImportedProcessor& p,
                                          const dump::ImportedProcessorLink& l) const {
    if (l.kind == dump::LinkKind::kCoherent) {
      for (const dump::ImportedCoherentLink& c : machine_.coherent) {
        const bool from_a = c.node_a == p.node && c.link_a == l.link;
        const bool from_b = c.node_b == p.node && c.link_b == l.link;
        if (!from_a && !from_b) continue;
        const int far = machine_.position_of(from_a ? c.node_b : c.node_a);
        if (far < 0) return std::nullopt;
        const auto& links = machine_.processors[static_cast<size_t>(far)].links;
        const uint8_t far_link = from_a ? c.link_b : c.link_a;
        return far_link < links.size() ? links[far_link].frequencies : std::nullopt;
      }
      return std::nullopt;
    }
    const dump::ImportedChain* chain = machine_chain(p.node, l.link);
    if (chain == nullptr || chain->devices.empty()) return std::nullopt;
    const dump::ImportedDevice& first = chain->devices[0];
    return first.links[first.master_host_link].frequencies;
  }

  const dump::ImportedChain* machine_chain(uint8_t node, uint8_t link) const {
    for (const dump::ImportedChain& c : machine_.chains) {
      if (c.node == node && c.link == link) return &c;
    }
    return nullptr;
  }

  // Where a width or frequency limit goes for one end of a link.
  struct LimitAt {
    bool coherent = false;
    uint8_t node = 0;  // the module's
    uint8_t link = 0;  // processor link, or the chain's host link
    uint8_t depth = 0;
    bool transmit_is_down = true;  // IO links: this end's transmit direction leads away from the host
  };

  Verdict width_verdict(const LimitAt& at, bool transmit, uint32_t machine, uint32_t module, const LinkView* view) {
    const unsigned machine_bits = lr::width_bits(machine);
    const unsigned module_bits = lr::width_bits(module);
    if (machine_bits != 0 && machine_bits < module_bits) {
      const std::string reason = "the machine's firmware runs this direction narrower than both ends can";
      if (at.coherent) {
        return policy(reason, transmit ? book_.cpu_width_out(at.node, at.link, machine_bits)
                                       : book_.cpu_width_in(at.node, at.link, machine_bits));
      }
      const bool down = transmit == at.transmit_is_down;
      return policy(reason, down ? book_.io_width_down(at.node, at.link, at.depth, machine_bits)
                                 : book_.io_width_up(at.node, at.link, at.depth, machine_bits));
    }
    if (view != nullptr &&
        (view->width_ab_by == Decider::kPlatformLimit || view->width_ba_by == Decider::kPlatformLimit ||
         view->width_ab_by == Decider::kPlatformOverride || view->width_ba_by == Decider::kPlatformOverride)) {
      return {DifferenceClass::kPolicy,
              "the board's own [platform] makes the module choose this width: drop that line",
              {}};
    }
    return unexplained(machine_bits == 0 ? "the machine's firmware left a width code that names no width"
                                         : "the machine's firmware runs this direction wider than the module chose");
  }

  Verdict frequency_verdict(const LimitAt& at, uint32_t machine, uint32_t module, uint16_t common,
                            const LinkView* view) {
    if ((common >> machine & 1) == 0) {
      return unexplained("the machine's firmware runs the link at a frequency one of its ends does not report");
    }
    if (frequency_mhz(machine) < frequency_mhz(module)) {
      const std::string reason = "the machine's firmware runs the link slower than both ends can";
      const unsigned mhz = frequency_mhz(machine);
      return policy(reason, at.coherent ? book_.cpu_max_frequency(at.node, at.link, mhz)
                                        : book_.io_max_frequency(at.node, at.link, at.depth, mhz));
    }
    if (view != nullptr && view->frequency_by != Decider::kEnds) {
      return {DifferenceClass::kPolicy,
              "the board's own [platform] makes the module choose this frequency: drop that line",
              {}};
    }
    return unexplained("the machine's firmware runs the link faster than the module chose");
  }

  // A fast-link enable follows the frequency the link runs at.
  Verdict fast_enable_verdict(uint32_t machine_enable, std::optional<uint32_t> machine_frequency,
                              std::optional<uint32_t> module_frequency, const std::function<Verdict()>& frequency) {
    if (!machine_frequency || !module_frequency) return unexplained("the link's frequency is not in the dump");
    if ((machine_enable != 0) == (*machine_frequency > kFastestSlowCode) && *machine_frequency != *module_frequency) {
      Verdict v = frequency();
      v.reason = "it follows the link's frequency: " + v.reason;
      return v;
    }
    return unexplained("the fast-link enable does not follow the frequency the machine's firmware runs the link at");
  }

  void compare_processor_link(const dump::ImportedProcessor& p, const MatchedNode& m,
                              const dump::ImportedProcessorLink& l) {
    const uint8_t node = p.node;
    const uint8_t module = *m.module;
    const std::string untouched = untouched_link(l, node, m.position);
    const LinkView* view = untouched.empty() ? run_link(m.position, l.link) : nullptr;
    auto pair = [&](const RegisterSpec& spec, nb::Reg reg) {
      RegisterPair r;
      r.where = where_node(node) + " L" + std::to_string(l.link);
      r.spec = &spec;
      r.location = nb_location(node, reg);
      r.machine = machine_nb(node, reg);
      r.module = module_nb(module, reg);
      r.written = untouched.empty() && run_.wrote_processor(m.position, reg.function, reg.offset);
      r.untouched = untouched;
      return r;
    };
    LimitAt at;
    at.coherent = l.kind == dump::LinkKind::kCoherent;
    at.node = module;
    at.link = l.link;
    const uint16_t common =
        static_cast<uint16_t>(l.frequencies.value_or(0) & far_frequencies(p, l).value_or(0) & kFrequencyCodes);
    // A coherent link the machine's firmware never programmed: the platform skips it.
    const std::optional<Verdict> left = at.coherent ? left_at_reset(p, l) : std::nullopt;
    auto unless_left = [&](Classifier classify) {
      return left ? Classifier([&](const FieldSpec&, uint32_t, uint32_t) { return *left; }) : classify;
    };
    compare_register(pair(link_control_register(), nb::link_reg(l.link, nb::kLinkControl)),
                     unless_left([&](const FieldSpec& f, uint32_t machine, uint32_t mod) {
                       return width_verdict(at, &f == &link_control_register().fields[1], machine, mod, view);
                     }));
    const nb::Reg frequency_reg = nb::link_reg(l.link, nb::kLinkFrequency);
    auto frequency = [&]() {
      const auto machine = machine_nb(node, frequency_reg), mod = module_nb(module, frequency_reg);
      return frequency_verdict(at, lr::kFrequency.get(machine.value_or(0)), lr::kFrequency.get(mod.value_or(0)), common,
                               view);
    };
    compare_register(pair(link_frequency_register(), frequency_reg),
                     unless_left([&](const FieldSpec&, uint32_t, uint32_t) { return frequency(); }));
    RegisterPair counts = pair(link_buffer_count_register(), nb::link_reg(l.link, nb::kLinkBufferCount));
    if (!counts.written && counts.untouched.empty()) {
      counts.untouched = platform_tunes_buffers(module) ? custom_buffers_note(m)
                                                        : "it sets a link's buffer counts only in family 0Fh fabrics "
                                                          "of seven or eight nodes and when it spreads the traffic of "
                                                          "two family 0Fh nodes over two links";
    }
    compare_register(counts, traffic_spread() ? Classifier([&](const FieldSpec&, uint32_t, uint32_t) {
                       return policy("the machine's firmware sizes the buffers of links that share traffic otherwise",
                                     book_.custom_traffic());
                     })
                                              : buffers(m, "link buffer counts"));
    if (l.kind == dump::LinkKind::kNoncoherent) {
      compare_register(pair(link_bus_numbers_register(p.family), nb::link_reg(l.link, nb::kLinkBusNumbers)),
                       [&](const FieldSpec&, uint32_t, uint32_t) { return bus_verdict(node, l.link); });
    }
    compare_register(pair(link_type_register(), nb::link_reg(l.link, nb::kLinkType)),
                     [&](const FieldSpec& f, uint32_t, uint32_t) {
                       return unexplained(std::string("the link's ") + f.name + " differs");
                     });
    if (p.family != sim::Family::k10h) return;
    const nb::Reg retry{0, nb::per_link(nb::kLinkRetryControl, l.link)};
    const nb::Reg extended{0, nb::per_link(nb::kLinkExtendedControl, l.link)};
    auto frequency_of = [&](const dump::ConfigSource& s, uint8_t n) -> std::optional<uint32_t> {
      const auto word =
          s.read32(0, static_cast<uint8_t>(kFirstNorthbridge + n), frequency_reg.function, frequency_reg.offset);
      return word ? std::optional<uint32_t>(lr::kFrequency.get(*word)) : std::nullopt;
    };
    const auto machine_frequency = frequency_of(machine_source_, node);
    const auto module_frequency = frequency_of(module_source_, module);
    compare_register(pair(link_retry_control_register(), retry),
                     unless_left([&](const FieldSpec&, uint32_t machine, uint32_t) {
                       return fast_enable_verdict(machine, machine_frequency, module_frequency, frequency);
                     }));
    compare_register(pair(link_extended_control_register(), extended),
                     [&](const FieldSpec& f, uint32_t machine, uint32_t mod) {
                       if (&f == &link_extended_control_register().fields[0]) {
                         if (machine == 0 && mod != 0) {
                           return policy("the machine's firmware keeps the two sublinks apart",
                                         book_.skip_regang(module, static_cast<uint8_t>(l.link & 3)));
                         }
                         return unexplained("the machine's firmware gangs sublinks the module keeps apart");
                       }
                       if (left) return *left;
                       return fast_enable_verdict(machine, machine_frequency, module_frequency, frequency);
                     });
    if (l.link < nb::kBufferTuningLinks) {
      compare_register(pair(buffer_tuning_register(), {3, nb::per_link(nb::kLinkBufferTuning, l.link)}),
                       buffers(m, "F3 0x148"));
    }
  }

  // Both ends of a coherent link as they come out of reset: 200 MHz, each
  // direction at the width its two ends negotiate at cold reset. The
  // machine's firmware left the link alone (skipped it, or found it dead);
  // the platform's on_skip_link at both ends makes the module do the same.
  std::optional<Verdict> left_at_reset(const dump::ImportedProcessor& p, const dump::ImportedProcessorLink& l) {
    for (const dump::ImportedCoherentLink& c : machine_.coherent) {
      const bool from_a = c.node_a == p.node && c.link_a == l.link;
      if (!from_a && !(c.node_b == p.node && c.link_b == l.link)) continue;
      const uint8_t far = from_a ? c.node_b : c.node_a;
      const uint8_t far_link = from_a ? c.link_b : c.link_a;
      const auto control = machine_nb(p.node, nb::link_reg(l.link, nb::kLinkControl));
      const auto far_control = machine_nb(far, nb::link_reg(far_link, nb::kLinkControl));
      const auto frequency = machine_nb(p.node, nb::link_reg(l.link, nb::kLinkFrequency));
      const auto far_frequency = machine_nb(far, nb::link_reg(far_link, nb::kLinkFrequency));
      const std::optional<uint8_t> module = module_node(p.node), module_far = module_node(far);
      if (!control || !far_control || !frequency || !far_frequency || !module || !module_far) return std::nullopt;
      if (l.link >= kFirstSecondSublink && sublink_partner_programmed(p.node, l.link, far, far_link)) {
        return std::nullopt;  // the second sublink of a link ganged into one
      }
      if (lr::kFrequency.get(*frequency) != lr::kFrequency200MHz ||
          lr::kFrequency.get(*far_frequency) != lr::kFrequency200MHz || !at_reset_widths(*control, *far_control) ||
          !at_reset_widths(*far_control, *control)) {
        return std::nullopt;
      }
      return Verdict{DifferenceClass::kPolicy,
                     "the machine's firmware left this link as it comes out of reset (200 MHz at its reset widths, "
                     "both ends): it skipped the link or found it dead, and the platform skips it",
                     {book_.skip_link(*module, l.link), book_.skip_link(*module_far, far_link)}};
    }
    return std::nullopt;
  }

  // The first sublinks of the same two links join the same two processors
  // and the firmware programmed them: the two sublinks run ganged, and the
  // second keeps its reset state.
  bool sublink_partner_programmed(uint8_t node, uint8_t link, uint8_t far, uint8_t far_link) const {
    const uint8_t partner = static_cast<uint8_t>(link - kFirstSecondSublink);
    const uint8_t far_partner = static_cast<uint8_t>(far_link & (kFirstSecondSublink - 1));
    const bool joined = std::any_of(machine_.coherent.begin(), machine_.coherent.end(), [&](const auto& c) {
      return (c.node_a == node && c.link_a == partner && c.node_b == far && c.link_b == far_partner) ||
             (c.node_b == node && c.link_b == partner && c.node_a == far && c.link_a == far_partner);
    });
    const auto frequency = machine_nb(node, nb::link_reg(partner, nb::kLinkFrequency));
    return joined && frequency && lr::kFrequency.get(*frequency) != lr::kFrequency200MHz;
  }

  // One end's width fields as cold reset leaves them, given its own and the far end's link control.
  static bool at_reset_widths(uint32_t own, uint32_t far) {
    auto code = [](uint32_t word, const sim::Field& f) { return static_cast<uint8_t>(f.get(word)); };
    return lr::kWidthOut.get(own) ==
               lr::negotiated_reset_width(code(own, lr::kMaxWidthOut), code(far, lr::kMaxWidthIn)) &&
           lr::kWidthIn.get(own) == lr::negotiated_reset_width(code(far, lr::kMaxWidthOut), code(own, lr::kMaxWidthIn));
  }

  // Two family 0Fh nodes joined by two or more links: spreading their
  // traffic, the module sizes the links' buffers for their new roles.
  bool traffic_spread() const {
    return machine_.family == sim::Family::k0Fh && module_.processors.size() == 2 && module_.coherent.size() >= 2;
  }

  // ---- bus numbers and configuration maps ----

  // The buses the machine's firmware gave the chain on (node, link): from
  // node 0's configuration map entry that names it, else from the link.
  std::optional<std::pair<uint8_t, uint8_t>> machine_buses(uint8_t node, uint8_t link) const {
    for (uint8_t i = 0; i < nb::kConfigMapEntries; ++i) {
      const auto entry = machine_nb(0, {1, nb::config_map(i)});
      if (!entry || nb::kConfigMapEnables.get(*entry) == 0) continue;
      if (nb::kConfigMapNode.get(*entry) != node || nb::kConfigMapLink.get(*entry) != link) continue;
      return std::make_pair(static_cast<uint8_t>(nb::kConfigMapBusBase.get(*entry)),
                            static_cast<uint8_t>(nb::kConfigMapBusLimit.get(*entry)));
    }
    const auto buses = machine_nb(node, nb::link_reg(link, nb::kLinkBusNumbers));
    if (!buses) return std::nullopt;
    return std::make_pair(static_cast<uint8_t>(nb::kSecondaryBus.get(*buses)),
                          static_cast<uint8_t>(nb::kSubordinateBus.get(*buses)));
  }

  Verdict bus_verdict(uint8_t node, uint8_t link) {
    const std::optional<uint8_t> module = module_node(node);
    const auto buses = machine_buses(node, link);
    if (!module || !buses) return unexplained("the machine's bus numbers for this chain are not in the dump");
    return policy("the machine's firmware numbers the chain's buses itself",
                  book_.bus_override(*module, link, buses->first, buses->second));
  }

  struct MapEntry {
    uint8_t index = 0;
    uint32_t word = 0;
    uint8_t node() const { return static_cast<uint8_t>(nb::kConfigMapNode.get(word)); }
    uint8_t link() const { return static_cast<uint8_t>(nb::kConfigMapLink.get(word)); }
  };

  std::vector<MapEntry> map_entries(const dump::ConfigSource& source, uint8_t node, bool* shown) const {
    std::vector<MapEntry> entries;
    for (uint8_t i = 0; i < nb::kConfigMapEntries; ++i) {
      const auto word = source.read32(0, static_cast<uint8_t>(kFirstNorthbridge + node), 1, nb::config_map(i));
      if (!word) {
        *shown = false;
        continue;
      }
      if (nb::kConfigMapEnables.get(*word) != 0) entries.push_back({i, *word});
    }
    return entries;
  }

  // Node 0's map entries, matched by the chain they name; then whether every
  // node of the machine holds node 0's map, as the fabric needs.
  void compare_maps() {
    bool shown = true;
    const std::vector<MapEntry> machine = map_entries(machine_source_, 0, &shown);
    const std::vector<MapEntry> module = map_entries(module_source_, 0, &shown);
    if (!shown) ++result_.not_in_dump;
    std::vector<bool> module_matched(module.size(), false);
    for (const MapEntry& e : machine) {
      const std::optional<uint8_t> node = module_node(e.node());
      size_t found = module.size();
      for (size_t j = 0; j < module.size(); ++j) {
        if (node && module[j].node() == *node && module[j].link() == e.link()) found = j;
      }
      const std::string where = "configuration map entry " + std::to_string(e.index) + " (" + node_name(e.node()) +
                                " L" + std::to_string(e.link()) + ")";
      const std::string location = nb_location(0, {1, nb::config_map(e.index)});
      if (found == module.size()) {
        add({DifferenceClass::kUnexplained,
             where,
             "chain",
             location,
             "maps buses " + bus_value(bus_base(e)) + "-" + bus_value(bus_limit(e)),
             "no entry names the chain",
             "the module maps no chain on this node and link",
             {}});
        continue;
      }
      module_matched[found] = true;
      compare_map_entry(e, module[found], where, location);
    }
    for (size_t j = 0; j < module.size(); ++j) {
      if (module_matched[j]) continue;
      add({DifferenceClass::kUnexplained,
           "configuration map entry " + std::to_string(module[j].index),
           "chain",
           nb_location(0, {1, nb::config_map(module[j].index)}),
           "no entry names the chain",
           "maps the module's " + node_name(module[j].node()) + " L" + std::to_string(module[j].link()),
           "the machine's firmware maps no chain there",
           {}});
    }
    compare_map_copies();
  }

  static uint32_t bus_base(const MapEntry& e) { return nb::kConfigMapBusBase.get(e.word); }
  static uint32_t bus_limit(const MapEntry& e) { return nb::kConfigMapBusLimit.get(e.word); }

  void compare_map_entry(const MapEntry& machine, const MapEntry& module, const std::string& where,
                         const std::string& location) {
    auto difference = [&](const std::string& what, const std::string& bits, const std::string& m, const std::string& r,
                          Verdict v) {
      add({v.kind, where, what, location + (bits.empty() ? "" : " " + bits), m, r, v.reason, {}}, v.policy);
    };
    if (nb::kConfigMapEnables.get(machine.word) != nb::kConfigMapEnables.get(module.word)) {
      difference("read and write enables", bits_text(nb::kConfigMapEnables),
                 hex(nb::kConfigMapEnables.get(machine.word)), hex(nb::kConfigMapEnables.get(module.word)),
                 unexplained("the machine's firmware enables the entry for reads or writes only"));
    }
    if (bus_base(machine) != bus_base(module)) {
      difference("first bus", bits_text(nb::kConfigMapBusBase), bus_value(bus_base(machine)),
                 bus_value(bus_base(module)), bus_verdict(machine.node(), machine.link()));
    }
    if (bus_limit(machine) != bus_limit(module)) {
      difference("last bus", bits_text(nb::kConfigMapBusLimit), bus_value(bus_limit(machine)),
                 bus_value(bus_limit(module)), bus_verdict(machine.node(), machine.link()));
    }
    if (machine.index != module.index) {
      difference("entry", "", "entry " + std::to_string(machine.index), "entry " + std::to_string(module.index),
                 {DifferenceClass::kEquivalent,
                  "the module hands out map entries in the order it walks the chains (the southbridge chain "
                  "first, then by node and link); every node holds the same map either way",
                  {}});
    }
  }

  // Every node holds node 0's map on the machine too: a node whose copy
  // differs routes configuration requests otherwise, which is a finding
  // about the machine's firmware.
  void compare_map_copies() {
    for (const dump::ImportedProcessor& p : machine_.processors) {
      if (p.node == 0) continue;
      for (uint8_t i = 0; i < nb::kConfigMapEntries; ++i) {
        const auto own = machine_nb(p.node, {1, nb::config_map(i)});
        const auto node0 = machine_nb(0, {1, nb::config_map(i)});
        if (!own || !node0 || *own == *node0) continue;
        add({DifferenceClass::kUnexplained,
             node_name(p.node) + " configuration map entry " + std::to_string(i),
             "copy of node 0's map",
             nb_location(p.node, {1, nb::config_map(i)}),
             hex(*own, 8),
             "every node holds N0's entry, " + hex(*node0, 8),
             "the machine's firmware left this node a map that differs from node 0's (a finding about that "
             "firmware)",
             {}});
      }
    }
  }

  // ---- routes ----

  std::vector<RouteEntries> entries_of(const dump::ConfigSource& source, bool module_side) const {
    std::vector<RouteEntries> entries;
    for (const MatchedNode& m : nodes_) {
      RouteEntries e{};
      const std::optional<uint8_t> node = module_side ? m.module : std::optional<uint8_t>(m.machine);
      for (uint8_t t = 0; node && t < nb::kRouteTargets; ++t) {
        e[t] = source.read32(0, static_cast<uint8_t>(kFirstNorthbridge + *node), 0, nb::routing_entry(t));
      }
      entries.push_back(e);
    }
    return entries;
  }

  std::string routes_reason() const {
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

  std::string routes_failure() const {
    std::string text;
    auto tell = [&](const RouteCheck& c, const std::string& whose) {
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

  void compare_routes() {
    const std::vector<RouteEntries> machine = entries_of(machine_source_, false);
    const std::vector<RouteEntries> module = entries_of(module_source_, true);
    result_.machine_routes = check_machine_routes(board_, nodes_, machine);
    result_.module_routes = check_board_routes(run_.board());
    const bool equivalent = result_.machine_routes.passes() && result_.module_routes.passes();
    const bool unmatched = result_.machine_routes.passes() && !result_.module_routes.passes() && fabric_unmatched();
    std::optional<std::optional<PolicyRef>> topology;
    const size_t n = nodes_.size();
    for (size_t i = 0; i < n; ++i) {
      if (!nodes_[i].module) continue;
      for (uint8_t t = 0; t < nb::kRouteTargets; ++t) {
        const std::optional<uint8_t> target = module_node(t);
        const bool in_fabric = t < n && target;
        const uint8_t module_target = in_fabric ? *target : t;
        const auto m = machine[i][t];
        const auto r = module[i][module_target];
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
        if (t >= n) {
          const bool written = run_.wrote_processor(nodes_[i].position, 0, nb::routing_entry(t));
          d.kind = written ? DifferenceClass::kEquivalent : DifferenceClass::kOutsideModule;
          d.reason = "there is no node " + std::to_string(t) + ": the entry routes nothing" +
                     (written ? "" : ", and the module writes no entry above the node count's");
        } else if (unmatched) {
          d.kind = DifferenceClass::kPolicy;
          d.reason =
              "no topology graph of the module's catalogue has the machine's shape (EV_COH_UNMATCHED): the "
              "module reduced the fabric to node 0; the machine's routes pass the routing check and have acyclic "
              "channel dependencies, and as the host's topology list the module programs them";
          if (!topology) topology = topology_policy(machine);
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
  void explain_by_topology() {
    if (!topology_ref_ || !fabric_unmatched() || !result_.machine_routes.passes()) return;
    for (size_t i = 0; i < result_.differences.size(); ++i) {
      Difference& d = result_.differences[i];
      if (d.kind != DifferenceClass::kUnexplained) continue;
      d.kind = DifferenceClass::kPolicy;
      d.reason =
          "it follows from the fabric the module reduced to node 0 (no graph of its catalogue fits the "
          "machine's shape), which the machine's routes as the host's topology list prevent; otherwise: " +
          d.reason;
      policy_of_[i].push_back(*topology_ref_);
    }
  }

  bool fabric_unmatched() const {
    const std::vector<Event>& events = run_.result().events;
    return std::any_of(events.begin(), events.end(), [](const Event& e) { return e.code == EV_COH_UNMATCHED; });
  }

  std::optional<PolicyRef> topology_policy(const std::vector<RouteEntries>& machine) {
    std::string why_not;
    const auto graph = machine_routes_graph(run_.board(), nodes_, machine, &why_not);
    if (!graph) {
      topology_note_ = "the machine's routes cannot be given as a topology graph: " + why_not;
      return std::nullopt;
    }
    topology_ref_ = book_.topology(*graph);
    return topology_ref_;
  }

  // ---- chains ----

  const dump::ImportedChain* module_chain(uint8_t node, uint8_t link) const {
    for (const dump::ImportedChain& c : module_.chains) {
      if (c.node == node && c.link == link) return &c;
    }
    return nullptr;
  }

  void compare_chain(const dump::ImportedChain& chain) {
    const std::optional<uint8_t> module = module_node(chain.node);
    const std::string where = where_node(chain.node) + " L" + std::to_string(chain.link);
    const dump::ImportedChain* run = module ? module_chain(*module, chain.link) : nullptr;
    if (run == nullptr) {
      add({DifferenceClass::kUnexplained,
           where,
           "IO chain",
           nb_location(chain.node, nb::link_reg(chain.link, nb::kLinkType)),
           count_text(chain.devices.size(), "device", "devices"),
           "no chain read back from the run",
           "the module numbers no chain there, or the board has none",
           {}});
      return;
    }
    if (run->devices.size() != chain.devices.size()) {
      add({DifferenceClass::kUnexplained,
           where,
           "IO chain",
           function_location(chain.bus, 0, 0, 0),
           count_text(chain.devices.size(), "device", "devices"),
           count_text(run->devices.size(), "device", "devices"),
           "the board's chain is not the machine's, or the module numbered only part of it",
           {}});
    }
    const size_t depth = std::min(chain.devices.size(), run->devices.size());
    for (size_t k = 0; k < depth; ++k) compare_device(chain, *run, k);
  }

  struct Blocks {
    std::optional<uint16_t> slave, retry, gen3;
  };

  static Blocks blocks_of(const dump::ConfigSource& source, const dump::FunctionAddress& at) {
    Blocks b;
    for (const dump::CapabilityBlock& block : dump::capability_list(source, at.bus, at.device, at.function)) {
      if (block.is_slave_primary() && !b.slave) b.slave = block.offset;
      if ((block.header & io::kExtendedTypeMask) == io::kRetryModeHeader) b.retry = block.offset;
      if ((block.header & io::kExtendedTypeMask) == io::kGen3Header) b.gen3 = block.offset;
    }
    return b;
  }

  // Whether the module programs the link that reaches device `depth` of the chain.
  bool io_link_used(int position, uint8_t link, size_t depth) const {
    for (const ChainView& c : run_.result().chains) {
      if (c.position != position || c.link != link) continue;
      const size_t offset = io_link_offset(c);
      const std::vector<LinkView>& links = run_.result().links;
      return offset + depth < links.size() && links[offset + depth].left_alone.empty();
    }
    return false;
  }

  // The run's links list the coherent links, then every chain's links in chain order, one per device.
  size_t io_link_offset(const ChainView& chain) const {
    size_t offset = 0;
    for (const LinkView& l : run_.result().links) offset += l.coherent ? 1 : 0;
    for (const ChainView& c : run_.result().chains) {
      if (&c == &chain) break;
      offset += c.devices.size();
    }
    return offset;
  }

  void compare_device(const dump::ImportedChain& chain, const dump::ImportedChain& run, size_t k) {
    const dump::ImportedDevice& md = chain.devices[k];
    const dump::ImportedDevice& rd = run.devices[k];
    const uint8_t module = *module_node(chain.node);
    const int position = matched(chain.node)->position;
    const Blocks mb = blocks_of(machine_source_, md.at);
    const Blocks rb = blocks_of(module_source_, rd.at);
    const std::string device = where_node(chain.node) + " L" + std::to_string(chain.link) + " D" + std::to_string(k) +
                               " (" + dump::to_string(md.at) + ")";
    if (!mb.slave || !rb.slave) {
      ++result_.not_in_dump;
      return;
    }
    auto pair = [&](const RegisterSpec& spec, const std::string& where, uint16_t machine_reg, uint16_t module_reg,
                    bool used, const std::string& untouched) {
      RegisterPair r;
      r.where = where;
      r.spec = &spec;
      r.location = function_location(md.at.bus, md.at.device, md.at.function, machine_reg);
      r.machine = machine_source_.read32(md.at.bus, md.at.device, md.at.function, machine_reg);
      r.module = module_source_.read32(rd.at.bus, rd.at.device, rd.at.function, module_reg);
      r.written = used && run_.wrote_device(position, chain.link, k, module_reg);
      r.untouched = untouched;
      return r;
    };
    std::vector<uint8_t> unit_ids;
    for (const dump::ImportedDevice& d : chain.devices) unit_ids.push_back(d.unit_id);
    compare_register(pair(slave_command_register(), device, *mb.slave, *rb.slave, true, ""),
                     [&](const FieldSpec&, uint32_t, uint32_t) {
                       return policy("the machine's firmware numbers the chain's devices itself",
                                     book_.device_list(module, chain.link, unit_ids));
                     });
    for (uint8_t l = 0; l < 2; ++l) compare_device_link(chain, k, l, mb, rb, pair, device, module, position);
  }

  template <typename Pair>
  void compare_device_link(const dump::ImportedChain& chain, size_t k, uint8_t l, const Blocks& mb, const Blocks& rb,
                           const Pair& pair, const std::string& device, uint8_t module, int position) {
    const dump::ImportedDevice& md = chain.devices[k];
    const bool upstream = l == md.master_host_link;
    const bool has_next = k + 1 < chain.devices.size();
    // The link reaches device k (upstream) or device k + 1 (downstream).
    const size_t reaches = upstream ? k : k + 1;
    const bool used = (upstream || has_next) && io_link_used(position, chain.link, reaches);
    const std::string where = device + " link " + std::to_string(l);
    const std::string untouched = used       ? ""
                                  : upstream ? "the module leaves the link to this device alone"
                                             : "this link leads to no further device: the module does not use it";
    LimitAt at;
    at.node = module;
    at.link = chain.link;
    at.depth = static_cast<uint8_t>(reaches);
    at.transmit_is_down = !upstream;
    const std::optional<uint16_t> far =
        upstream   ? upstream_far_frequencies(chain, k)
        : has_next ? chain.devices[k + 1].links[chain.devices[k + 1].master_host_link].frequencies
                   : std::nullopt;
    const uint16_t common =
        static_cast<uint16_t>(md.links[l].frequencies.value_or(0) & far.value_or(0) & kFrequencyCodes);
    const uint16_t control = io::link_control(l), frequency = io::link_frequency(l);
    compare_register(pair(device_link_control_register(), where, static_cast<uint16_t>(*mb.slave + control),
                          static_cast<uint16_t>(*rb.slave + control), used, untouched),
                     [&](const FieldSpec& f, uint32_t machine, uint32_t mod) {
                       return width_verdict(at, &f == &device_link_control_register().fields[1], machine, mod, nullptr);
                     });
    const uint16_t machine_frequency_reg = static_cast<uint16_t>(*mb.slave + frequency);
    const uint16_t module_frequency_reg = static_cast<uint16_t>(*rb.slave + frequency);
    auto frequency_of = [&](const dump::ConfigSource& s, const dump::FunctionAddress& a,
                            uint16_t reg) -> std::optional<uint32_t> {
      const auto word = s.read32(a.bus, a.device, a.function, reg);
      return word ? std::optional<uint32_t>(lr::kFrequency.get(*word)) : std::nullopt;
    };
    const auto machine_code = frequency_of(machine_source_, md.at, machine_frequency_reg);
    const auto module_code = frequency_of(module_source_, chain_device_address(chain, k), module_frequency_reg);
    auto frequency_verdict_here = [&]() {
      return frequency_verdict(at, machine_code.value_or(0), module_code.value_or(0), common, nullptr);
    };
    compare_register(
        pair(device_link_frequency_register(), where, machine_frequency_reg, module_frequency_reg, used, untouched),
        [&](const FieldSpec&, uint32_t, uint32_t) { return frequency_verdict_here(); });
    if (mb.retry && rb.retry) {
      const uint16_t reg_m = static_cast<uint16_t>(*mb.retry + io::kRetryControl);
      const uint16_t reg_r = static_cast<uint16_t>(*rb.retry + io::kRetryControl);
      RegisterPair r = pair(device_retry_register(), where, reg_m, reg_r, used, untouched);
      // Only this link's field of the register.
      const FieldSpec field = device_retry_register().fields[l];
      const RegisterSpec one{device_retry_register().name, {field}};
      r.spec = &one;
      compare_register(r, [&](const FieldSpec&, uint32_t machine, uint32_t) {
        return fast_enable_verdict(machine, machine_code, module_code, frequency_verdict_here);
      });
    }
    if (mb.gen3 && rb.gen3) {
      const uint16_t reg_m = static_cast<uint16_t>(*mb.gen3 + io::gen3_link_control(l));
      const uint16_t reg_r = static_cast<uint16_t>(*rb.gen3 + io::gen3_link_control(l));
      compare_register(pair(device_gen3_register(), where, reg_m, reg_r, used, untouched),
                       [&](const FieldSpec&, uint32_t machine, uint32_t) {
                         return fast_enable_verdict(machine, machine_code, module_code, frequency_verdict_here);
                       });
    }
  }

  // The run's device at the same depth of the chain the module numbered.
  dump::FunctionAddress chain_device_address(const dump::ImportedChain& chain, size_t k) const {
    const dump::ImportedChain* run = module_chain(*module_node(chain.node), chain.link);
    return run->devices.at(k).at;
  }

  // The frequency capability of the end the device's upstream link faces:
  // the host processor's link, or the previous device's other link.
  std::optional<uint16_t> upstream_far_frequencies(const dump::ImportedChain& chain, size_t k) const {
    if (k > 0) {
      const dump::ImportedDevice& previous = chain.devices[k - 1];
      return previous.links[1 - previous.master_host_link].frequencies;
    }
    const int position = machine_.position_of(chain.node);
    if (position < 0) return std::nullopt;
    const auto& links = machine_.processors[static_cast<size_t>(position)].links;
    return chain.link < links.size() ? links[chain.link].frequencies : std::nullopt;
  }

  // ---- the run itself ----

  void compare_run_checks() {
    for (const sim::CheckResult& check : run_.result().checks) {
      if (check.ok()) continue;
      add({DifferenceClass::kUnexplained,
           "the module's run",
           "the model's " + check.name + " check",
           "-",
           "-",
           "fails: " + check.problems.front() +
               (check.problems.size() > 1 ? " (and " + std::to_string(check.problems.size() - 1) + " more)" : ""),
           "the module's run on this board leaves it mis-programmed (fabric-sim run tells the whole report)",
           {}});
    }
  }

  dump::ParsedDump parsed_;
  dump::DumpSource machine_source_;
  dump::ImportedMachine machine_;
  CompareResult result_;  // before board_: board_for writes the imported description into it
  MachineDescription board_;
  ModuleRun run_;
  dump::BoardSource module_source_;
  dump::ImportedMachine module_;
  const nb::RouteLayout* layout_;
  std::vector<MatchedNode> nodes_;
  PolicyBook book_;
  std::vector<std::vector<PolicyRef>> policy_of_;  // beside result_.differences
  std::string topology_note_;
  std::optional<PolicyRef> topology_ref_;  // once the machine's routes are given as a graph
};

}  // namespace

std::string class_key(DifferenceClass kind) {
  switch (kind) {
    case DifferenceClass::kEquivalent:
      return "equivalent";
    case DifferenceClass::kPolicy:
      return "policy";
    case DifferenceClass::kOutsideModule:
      return "outside_module";
    case DifferenceClass::kUnexplained:
      break;
  }
  return "unexplained";
}

std::string class_title(DifferenceClass kind) {
  return kind == DifferenceClass::kOutsideModule ? "outside the module" : class_key(kind);
}

CompareCounts CompareResult::counts() const {
  CompareCounts c;
  for (const Difference& d : differences) {
    switch (d.kind) {
      case DifferenceClass::kEquivalent:
        ++c.equivalent;
        break;
      case DifferenceClass::kPolicy:
        ++c.policy;
        break;
      case DifferenceClass::kOutsideModule:
        ++c.outside_module;
        break;
      case DifferenceClass::kUnexplained:
        ++c.unexplained;
        break;
    }
  }
  c.masked = masked;
  c.numbering = numbering_differs ? 1 : 0;
  return c;
}

CompareResult compare_machine(const std::string& dump_text, const std::string& dump_file,
                              const MachineDescription* board) {
  dump::ParsedDump parsed = dump::parse_dump(dump_text, dump_file);
  refuse_headers_only(parsed);
  return Comparison(std::move(parsed), dump_file, board).compare();
}

}  // namespace fabric_sim
