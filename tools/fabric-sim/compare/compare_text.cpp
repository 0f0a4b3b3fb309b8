// The comparison for people: which processor plays which, the routes of
// both sides judged, every difference by class with why it is there and the
// [platform] line that explains it, the masks, the kernel's view of both, and
// at the end the verdict.
#include <map>

#include "fabric-sim/compare/compare.h"
#include "fabric-sim/description/names.h"
#include "fabric-sim/report/reports.h"
#include "fabric-sim/report/text_table.h"

namespace fabric_sim {
namespace {

constexpr size_t kWidth = 100;
// The limit holds for each side's list on its own.
constexpr size_t kProblemsShown = 10;

void heading(std::ostream& out, const std::string& title) { out << "\n" << wrap(title, kWidth, "") << "\n"; }

// Only one takes the singular, so zero reads as "0 registers".
std::string counted(size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many);
}

void numbering_section(std::ostream& out, const CompareResult& r) {
  heading(out, "Processors, matched by the links that join them");
  TextTable t({"machine", "module", "board position"});
  for (const MatchedNode& m : r.nodes) {
    // A dash stands for a processor that the run does not play, and for a negative board position.
    t.add({node_name(m.machine), m.module ? node_name(*m.module) : "-",
           m.position >= 0 ? processor_name(m.position) : "-"});
  }
  t.print(out);
  const std::string text =
      r.numbering_differs
          ? "Numbering: the machine's firmware numbered its processors otherwise than the module's discovery, "
            "which numbers them in link order from the boot processor. Told once, here; registers that hold a "
            "node number are compared processor by processor."
          : "Numbering: the same on both.";
  out << "  " << wrap(text, kWidth - 2, "  ") << "\n";
}

// A table that was not checked returns early, so no dependency verdict or link count is printed
// for it. Otherwise the parts are joined by semicolons, as in "2 routing problems; dependencies
// ...; 12 links crossed ...".
std::string route_verdict(const RouteCheck& c) {
  if (!c.checked) return "not checked: " + (c.problems.empty() ? std::string("-") : c.problems.front());
  std::string text =
      c.problems.empty() ? "routing ok" : counted(c.problems.size(), "routing problem", "routing problems");
  text += "; dependencies " + sim::verdict_text(c.dependencies);
  return text + "; " + std::to_string(c.hops) + " links crossed by every request and response between two nodes";
}

// Thirteen problems print as the first ten and "and 3 more"; ten or fewer print in full.
void problems(std::ostream& out, const std::vector<std::string>& found) {
  for (size_t i = 0; i < found.size() && i < kProblemsShown; ++i) {
    out << "    " << wrap(found[i], kWidth - 4, "      ") << "\n";
  }
  // The comparison also guards the unsigned subtraction, which would wrap round for a shorter
  // list.
  if (found.size() > kProblemsShown) out << "    and " << found.size() - kProblemsShown << " more\n";
}

void routes_section(std::ostream& out, const CompareResult& r) {
  heading(out, "Routing tables, checked on the board's links");
  // The label takes 17 columns, so the text gets the rest of the width and its further lines are
  // indented by as much. The module's label below has a second space after the colon to come out
  // equally wide.
  out << "  the machine's: " << wrap(route_verdict(r.machine_routes), kWidth - 17, "                 ") << "\n";
  // A table that could not be checked says nothing about the firmware, so the remark needs both
  // tests.
  if (r.machine_routes.checked && !r.machine_routes.passes()) {
    out << "    (a finding about the machine's firmware)\n";
  }
  problems(out, r.machine_routes.problems);
  out << "  the module's:  " << wrap(route_verdict(r.module_routes), kWidth - 17, "                 ") << "\n";
  problems(out, r.module_routes.problems);
}

// The switch has no default, so a compiler can warn when a new class is not handled here. The
// unexplained class leaves the switch for the last return, which also gives the function a value
// on every path.
std::string class_heading(DifferenceClass kind) {
  switch (kind) {
    case DifferenceClass::kEquivalent:
      return "Equivalent: the same fabric by other valid choices";
    case DifferenceClass::kPolicy:
      return "Policy: a platform choice the description states (the [platform] lines below; --emit-policy writes them)";
    case DifferenceClass::kOutsideModule:
      return "Outside the module: registers it never writes, links it never touches";
    case DifferenceClass::kUnexplained:
      break;
  }
  return "Unexplained: a defect of the module or of the machine's firmware would show here";
}

// One class: a row per difference, its reason as a note, each note once.
void class_section(std::ostream& out, const CompareResult& r, DifferenceClass kind) {
  // The rows point into r.differences and copy nothing, so they hold only while r stays unchanged.
  std::vector<const Difference*> rows;
  for (const Difference& d : r.differences) {
    if (d.kind == kind) rows.push_back(&d);
  }
  heading(out, class_heading(kind) + " (" + std::to_string(rows.size()) + ")");
  // An empty class still prints its heading with a zero and "none", so the reader sees that it was
  // looked at.
  if (rows.empty()) {
    out << "  none\n";
    return;
  }
  // note_of finds a note's number by its text, while notes keeps the order of first use for
  // printing. Rows with the reasons A, B, A are marked [1], [2], [1], and two notes follow the
  // table.
  std::map<std::string, size_t> note_of;
  std::vector<std::string> notes;
  TextTable t({"where", "what", "machine", "module", "register", "why"});
  for (const Difference* d : rows) {
    // The policy lines are part of the key, so two differences with one reason but different lines
    // get notes of their own.
    std::string note = d->reason;
    for (const std::string& line : d->policy) note += "\n" + line;
    auto found = note_of.find(note);
    if (found == note_of.end()) {
      // The number is taken before the note is pushed, so the first note is 1 and notes[i] carries
      // the number i + 1, as the printing loop below assumes.
      found = note_of.emplace(note, notes.size() + 1).first;
      notes.push_back(note);
    }
    t.add({d->where, d->what, d->machine, d->module, d->location, "[" + std::to_string(found->second) + "]"});
  }
  t.print(out);
  for (size_t i = 0; i < notes.size(); ++i) {
    const std::string number = "  [" + std::to_string(i + 1) + "] ";
    // The indent is as wide as the number itself, 6 columns for [1] and 7 for [10], so further
    // lines stay under the text.
    const std::string indent(number.size(), ' ');
    std::string text = notes[i];
    size_t line_end = text.find('\n');
    // The part up to the first line break is the reason, and it is wrapped. Without a line break
    // line_end is npos and substr takes the whole note.
    out << number << wrap(text.substr(0, line_end), kWidth - number.size(), indent) << "\n";
    // The policy lines follow one by one and are not wrapped, so each keeps the form the book gave
    // it.
    while (line_end != std::string::npos) {
      const size_t next = text.find('\n', line_end + 1);
      // At the last line next is npos; the length is then larger than what is left, and substr
      // stops at the end of the text.
      out << indent << "  " << text.substr(line_end + 1, next - line_end - 1) << "\n";
      line_end = next;
    }
  }
}

void masks_section(std::ostream& out, const CompareResult& r) {
  heading(out, "Masked: status the hardware or the last error sets, not compared (" +
                   counted(r.masked, "register differs", "registers differ") + " only there)");
  TextTable t({"register", "bits", "field"});
  // The table lists the masks that apply to the comparison as such, not only the ones that made a
  // difference in this run; the count in the heading tells those.
  for (const MaskedField& m : compare_masks()) t.add({m.register_name, m.bits, m.what});
  t.print(out);
}

void kernel_view(std::ostream& out, const std::string& whose, const dump::KernelView& v) {
  // The braces turn the node and link numbers into unsigned, since a stream prints a uint8_t as a
  // character.
  out << "  " << whose << ": " << v.node_count << " nodes, southbridge on node " << unsigned{v.southbridge_node}
      << " link " << unsigned{v.southbridge_link} << "\n";
  for (const std::string& line : v.lines) out << "    " << line << "\n";
  for (const std::string& f : v.failures) out << "    fails: " << wrap(f, kWidth - 10, "           ") << "\n";
}

void kernel_section(std::ostream& out, const CompareResult& r) {
  heading(out, "The kernel's view (what Linux derives from the registers at boot)");
  kernel_view(out, "the machine's dump", r.machine_kernel);
  kernel_view(out, "the module's run", r.module_kernel);
}

// The count of unexplained differences leads the line and comes back in the tally with the other
// classes. Registers that the dump lacks are told only when there are some.
void verdict(std::ostream& out, const CompareResult& r) {
  const CompareCounts c = r.counts();
  out << "Verdict: "
      << (c.unexplained == 0 ? "nothing unexplained"
                             : counted(c.unexplained, "unexplained difference", "unexplained differences"))
      << " (" << c.equivalent << " equivalent, " << c.policy << " policy, " << c.outside_module
      << " outside the module, " << c.unexplained << " unexplained; numbering "
      << (r.numbering_differs ? "differs" : "the same") << "; " << counted(c.masked, "register", "registers")
      << " differing only in masked bits";
  if (r.not_in_dump > 0) out << "; " << counted(r.not_in_dump, "register", "registers") << " not in the dump";
  out << ")\n";
}

}  // namespace

// The sections only read r, which must be complete, with the policy lines already in its
// differences. An empty board_file stands for a board imported from the dump.
void write_compare_text(std::ostream& out, const CompareResult& r) {
  out << "fabric-sim compare: " << r.dump_file << " against "
      << (r.board_file.empty() ? std::string("the board imported from it") : r.board_file) << "\n";
  // A run without a summary is introduced by its machine's name instead.
  out << wrap(r.run.summary.empty() ? r.run.machine : r.run.summary, kWidth, "") << "\n";
  if (!r.machine.notes.empty()) {
    heading(out, "What reading the dump noticed");
    for (const std::string& n : r.machine.notes) out << "  " << wrap(n, kWidth - 2, "  ") << "\n";
  }
  numbering_section(out, r);
  routes_section(out, r);
  // This list decides which classes are printed and in what order. A class added to the enum needs
  // a place here and in class_heading, or its differences get no section.
  for (DifferenceClass kind : {DifferenceClass::kEquivalent, DifferenceClass::kPolicy, DifferenceClass::kOutsideModule,
                               DifferenceClass::kUnexplained}) {
    class_section(out, r, kind);
  }
  masks_section(out, r);
  kernel_section(out, r);
  heading(out, "The module's run");
  out << "  ";
  write_verdict(out, r.run, true);
  out << "\n";
  verdict(out, r);
}

}  // namespace fabric_sim
