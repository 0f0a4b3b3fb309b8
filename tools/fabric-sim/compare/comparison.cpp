// One comparison: the board and the module's run on it, the processors
// matched, each part compared in its own file, and the register engine that
// classes every differing field.
#include "fabric-sim/compare/comparison.h"

#include <algorithm>
#include <cstdio>

#include "dump/decode.h"
#include "dump/description_writer.h"
#include "dump/kernel_view.h"
#include "dump/lspci_writer.h"
#include "fabric-sim/compare/node_match.h"
#include "fabric-sim/description/names.h"

namespace fabric_sim {
namespace comparing {
namespace {

// A difference of more fields of one register than this is told by the register's value.
constexpr long kFieldsNamed = 2;

// Any callback policy or topology list: what a board's own [platform] adds
// beyond the bus settings.
bool has_policies(const PlatformDesc& p) {
  // The result chooses a sentence in policy_header. A new kind of policy in PlatformDesc has to be
  // added here, or the header would tell a board that has one that there is nothing to merge.
  return p.host_topologies || !p.skip_links.empty() || !p.bus_overrides.empty() || !p.device_lists.empty() ||
         !p.device_caps.empty() || !p.cpu_link_limits.empty() || !p.io_link_limits.empty() ||
         !p.cpu_port_overrides.empty() || !p.io_port_overrides.empty() || p.skip_all_regang || !p.skip_regang.empty() ||
         p.custom_traffic || !p.custom_buffers.empty();
}

}  // namespace

std::string bits_text(const sim::Field& f) {
  // compare_register cuts the text after its first space to join several ranges, so the word "bit"
  // or "bits" must stay a single word in front.
  return f.hi == f.lo ? "bit " + std::to_string(f.hi) : "bits " + std::to_string(f.hi) + ":" + std::to_string(f.lo);
}

std::string function_location(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg) {
  // The longest text, with a three-digit function and a four-digit register, has 16 characters, so
  // the buffer has room to spare.
  char text[32];
  std::snprintf(text, sizeof text, "%02x:%02x.%u 0x%02X", bus, device, function, reg);
  return text;
}

std::string nb_location(uint8_t node, nb::Reg reg) {
  // Node 0 is device 0x18 on bus 0 and the others follow, so register 0x84 of function 0 on node 1
  // reads "00:19.0 0x84".
  return function_location(0, static_cast<uint8_t>(kFirstNorthbridge + node), reg.function, reg.offset);
}

std::string count_text(size_t n, const char* one, const char* many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

// Members are initialised in the order the class declares them, whatever the order here, and each
// step needs the one before: machine_ is decoded from the dump's source, board_ may be written
// from machine_, run_ takes board_, and module_ is decoded from the board the run left. Moving a
// declaration in the header can make one of them read another that does not exist yet.
Comparison::Comparison(dump::ParsedDump parsed, const std::string& dump_file, const MachineDescription* board)
    : parsed_(std::move(parsed)),
      machine_source_(parsed_),
      machine_(dump::decode_machine(machine_source_)),
      board_(board_for(board, dump_file)),
      run_(board_),
      module_source_(run_.board()),
      module_(dump::decode_machine(module_source_)),
      layout_(machine_.family == sim::Family::k10h ? &nb::kRoutes10h : &nb::kRoutes0Fh) {
  result_.dump_file = dump_file;
  // The empty name is the sign of an imported board, which policy_header and the text report test
  // for.
  result_.board_file = board == nullptr ? "" : board_.file;
  result_.machine = machine_;
  // What the reader noticed comes first, as import tells it.
  result_.machine.notes.insert(result_.machine.notes.begin(), parsed_.notes.begin(), parsed_.notes.end());
}

// The matching comes first because the other parts look processors up in nodes_.
// explain_by_topology has to follow the comparisons whose differences it reclasses, and
// name_policies has to follow it to pick up the references it adds. The header asks whether the
// book is empty, so the policy text is also made only after the comparisons.
CompareResult Comparison::compare() {
  result_.nodes = nodes_ = match_nodes(machine_, module_, run_.board());
  compare_numbering();
  compare_fabric_shape();
  compare_routes();
  for (size_t i = 0; i < nodes_.size(); ++i) {
    // The index is used for both lists, so nodes_[i] has to describe machine_.processors[i];
    // match_nodes must keep that order.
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
  // The result is moved out and nodes_ and the book stay filled, so one object serves for one
  // call.
  return std::move(result_);
}

// An imported board is written as a description and parsed again, so it takes the same way in as
// one from a file, and the text stays in the result. This runs while the object is being built and
// may use only members declared before board_.
MachineDescription Comparison::board_for(const MachineDescription* given, const std::string& dump_file) {
  if (given != nullptr) return *given;
  dump::WriterOptions options;
  options.name = machine_name(dump_file);
  options.source = dump_file;
  result_.board_toml = dump::write_description(machine_, options).toml;
  return parse_description(result_.board_toml, dump_file + " (imported)");
}

std::string Comparison::machine_name(const std::string& file) {
  // Without a slash find_last_of gives npos, and adding one wraps to 0, so the whole name is kept.
  std::string name = file.substr(file.find_last_of('/') + 1);
  const size_t dot = name.find_last_of('.');
  // Only the last extension goes: "dumps/board.a.txt" gives "board.a". A name whose only dot comes
  // first, such as ".dump", stays whole, as it would otherwise be empty.
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

std::vector<std::string> Comparison::policy_header() const {
  std::vector<std::string> header = {
      "The platform under which the module programs what the machine's firmware programmed,",
      "written by fabric-sim compare from " + result_.dump_file + " (board: " +
          (result_.board_file.empty() ? std::string("imported from the dump") : result_.board_file) + ").",
      "Policies name nodes as the module numbers them. Append it to the board's description;"};
  header.push_back(has_policies(board_.platform) ? "the board has policies of its own: merge them into this block."
                                                 : "the board has no policy of its own to merge it with.");
  // This is true only once the comparisons have put their policies in the book.
  if (book_.empty()) header.push_back("No policy is needed: the module already programs what the firmware did.");
  return header;
}

// The node is in the machine's numbering here and in the module's for module_nb, so a number has
// to go through module_node before it is used on the other side. The result is empty where the
// source has no value.
std::optional<uint32_t> Comparison::machine_nb(uint8_t node, nb::Reg reg) const {
  return machine_source_.read32(0, static_cast<uint8_t>(kFirstNorthbridge + node), reg.function, reg.offset);
}

std::optional<uint32_t> Comparison::module_nb(uint8_t node, nb::Reg reg) const {
  return module_source_.read32(0, static_cast<uint8_t>(kFirstNorthbridge + node), reg.function, reg.offset);
}

const MatchedNode* Comparison::matched(uint8_t machine_node) const {
  for (const MatchedNode& m : nodes_) {
    // The pointer leads into nodes_ and holds until that list is assigned again.
    if (m.machine == machine_node) return &m;
  }
  return nullptr;
}

// An empty answer has two causes that callers cannot tell apart: the machine has no such node, or
// the run has no processor that plays it.
std::optional<uint8_t> Comparison::module_node(uint8_t machine_node) const {
  const MatchedNode* m = matched(machine_node);
  return m == nullptr ? std::nullopt : m->module;
}

// "N1", or "N1 (the module's N2)" where the module numbered it otherwise.
std::string Comparison::where_node(uint8_t machine_node) const {
  const std::optional<uint8_t> module = module_node(machine_node);
  std::string text = node_name(machine_node);
  if (module && *module != machine_node) text += " (the module's " + node_name(*module) + ")";
  return text;
}

// The two lists grow together, so that policy_of_[i] belongs to result_.differences[i]. A
// difference pushed without its entry, even an empty one, would shift the policies of those after
// it.
void Comparison::add(Difference d, std::vector<PolicyRef> policy) {
  result_.differences.push_back(std::move(d));
  policy_of_.push_back(std::move(policy));
}

// The lines of the policies each difference names, once the book holds them all.
void Comparison::name_policies() {
  for (size_t i = 0; i < result_.differences.size(); ++i) {
    for (const PolicyRef& ref : policy_of_[i]) result_.differences[i].policy.push_back(book_.line(ref));
  }
}

// Each field compared; the differing fields of one register that share a
// class and a reason make one difference.
void Comparison::compare_register(const RegisterPair& r, const Classifier& classify) {
  // A register missing from the dump is counted, while one missing only on the module's side is
  // left out without a trace in the result.
  if (!r.machine) {
    ++result_.not_in_dump;
    return;
  }
  if (!r.module) return;
  bool masked_differs = false;
  std::vector<std::pair<Difference, std::vector<PolicyRef>>> found;
  for (const FieldSpec& f : r.layout->fields) {
    const uint32_t machine = f.bits.get(*r.machine);
    const uint32_t module = f.bits.get(*r.module);
    if (machine == module) continue;
    // Masked fields set a flag and are not counted one by one, so a register adds at most one to
    // result_.masked however many of its masked fields differ.
    if (f.role == FieldRole::kMasked) {
      masked_differs = true;
      continue;
    }
    Verdict v = classify_field(r, f, machine, module, classify);
    // Class, reason and policies must all agree, because a difference has room for one of each and
    // joining others would lose what they say.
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
      // Only the range is appended, without its leading word: "00:18.0 0x84 bit 6" joined by bits
      // 11:8 becomes "00:18.0 0x84 bit 6, 11:8".
      d.location += ", " + bits_text(f.bits).substr(bits_text(f.bits).find(' ') + 1);
      d.machine += ", " + f.render(machine);
      d.module += ", " + f.render(module);
    }
  }
  for (auto& [d, policy] : found) {
    // Joined names have one comma fewer than fields, so two fields stay named and three, with two
    // commas, are told by the register's value. A field's name must have no comma of its own for
    // this count to hold.
    if (std::count(d.what.begin(), d.what.end(), ',') >= kFieldsNamed) name_by_register(d, r);
    add(std::move(d), std::move(policy));
  }
  if (masked_differs) ++result_.masked;
}

// A difference of many fields of one register is told as the register's
// value over those fields.
void Comparison::name_by_register(Difference& d, const RegisterPair& r) {
  // The mask is rebuilt from the names that d.what lists, so this has to happen before d.what is
  // replaced below.
  uint32_t mask = 0;
  for (const FieldSpec& f : r.layout->fields) {
    if (d.what.find(f.name) != std::string::npos) mask |= f.bits.mask();
  }
  const std::string name = r.layout->name;
  // The register's name is cut before a bracketed addition; without one find gives npos and the
  // name stays whole.
  d.what = name.substr(0, name.find(" ("));
  d.location = r.location + " (mask " + hex(mask, 8) + ")";
  // The fields keep their places in the register and the other bits read as zero. With bit 6 and
  // bits 11:8 the mask is 0xF40, and a value of 0x2345 is shown as 0x340.
  d.machine = hex(*r.machine & mask, 8);
  d.module = hex(*r.module & mask, 8);
}

Verdict Comparison::classify_field(const RegisterPair& r, const FieldSpec& f, uint32_t machine, uint32_t module,
                                   const Classifier& classify) {
  // The role is judged before the question whether the module wrote the register, so a board field
  // that differs is unexplained even in a register the module left alone. The caller's classifier
  // is asked only about fields the module owns in a register it wrote.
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
    // compare_register sets masked fields aside before it calls this; the case is here to complete
    // the switch.
    case FieldRole::kMasked:
      break;
  }
  if (!r.written) {
    return {DifferenceClass::kOutsideModule,
            "the module never writes " + std::string(r.layout->name) + " here" +
                (r.untouched.empty() ? std::string() : ": " + r.untouched),
            {}};
  }
  return classify(f, machine, module);
}

void Comparison::compare_numbering() {
  for (const MatchedNode& m : nodes_) {
    // A processor the run does not play says nothing about numbering and is left to
    // compare_fabric_shape. One node with another number is enough to set the flag.
    if (m.module && *m.module != m.machine) result_.numbering_differs = true;
  }
}

// The processors and links of the dump that the run has no counterpart for.
void Comparison::compare_fabric_shape() {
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
  // Lost links make one difference for the whole fabric, not one each. With four links in the dump
  // and three kept it reads "4 coherent links" against "3 of them join the same processors in the
  // run".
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

void Comparison::compare_run_checks() {
  for (const sim::CheckResult& check : run_.result().checks) {
    if (check.ok()) continue;
    // The braces fill Difference by position, so a change in the order of its members would put
    // these texts in the wrong columns. A check that is not ok must have at least one problem, as
    // the first is read without a test; with three the text ends in "(and 2 more)".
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

}  // namespace comparing
}  // namespace fabric_sim
