// A real machine's register dump beside what the module programs on the same
// board: the module runs on the board (imported from the dump, or given), and
// what the machine's firmware left is compared field by field with what the
// module left, both read through the same configuration-space reader. Every
// difference gets a class: the same fabric by another valid choice, a
// platform choice the description can state, something the module never
// writes, or unexplained.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include "dump/imported_machine.h"
#include "dump/kernel_view.h"
#include "fabric-sim/description/description.h"
#include "fabric-sim/run/run.h"
#include "sim/channel_dependencies.h"

namespace fabric_sim {

enum class DifferenceClass {
  kEquivalent,     // the same fabric reached by another valid choice
  kPolicy,         // a [platform] line makes the module do what the firmware did
  kOutsideModule,  // a register or field the module never writes, or a link it never touches
  kUnexplained,    // neither: a defect of the module or of the machine's firmware would show here
};

// "equivalent", "policy", "outside_module", "unexplained"
std::string class_key(DifferenceClass kind);
// "equivalent", "policy", "outside the module", "unexplained"
std::string class_title(DifferenceClass kind);

struct Difference {
  DifferenceClass kind = DifferenceClass::kUnexplained;
  std::string where;     // "N1 L0", "N0 L0 D1 link 1": the machine's node numbers
  std::string what;      // "frequency", "routing entry for N3"
  std::string location;  // the machine's register: "00:18.0 F0 0xA8 bits 11:8"
  std::string machine;   // what the machine's firmware left, in words
  std::string module;    // what the module programmed
  std::string reason;    // why the difference is in its class
  // The [platform] lines that make the module do what the firmware did (one
  // line per section, its keys inline); empty where no line does.
  std::vector<std::string> policy;
};

// A processor of the dump and the processor of the run that plays it: the
// one joined by the same links to the same neighbours.
struct MatchedNode {
  uint8_t machine = 0;            // node number the machine's firmware gave
  std::optional<uint8_t> module;  // node number the module gave; none when no processor of the run matches
  int position = -1;              // the board's processor
};

// The routing check (every request and response arrives, each broadcast once,
// no loops) and the channel dependencies of one set of routing tables.
struct RouteCheck {
  bool checked = false;  // the tables could be laid on the board
  std::vector<std::string> problems;
  sim::DependencyVerdict dependencies;
  unsigned hops = 0;  // links crossed by every request and every response between two nodes
  bool passes() const { return checked && problems.empty() && dependencies.acyclic(); }
};

// A status field that is not compared: the hardware or the last error sets
// it, whatever firmware configured.
struct MaskedField {
  std::string register_name;  // "processor link control (F0 0x84 + 0x20 x L)"
  std::string bits;           // "4"
  std::string what;           // "Link Failure (write-one-to-clear)"
};

struct CompareCounts {
  size_t equivalent = 0;
  size_t policy = 0;
  size_t outside_module = 0;
  size_t unexplained = 0;
  size_t masked = 0;     // registers whose masked bits differ (not differences)
  size_t numbering = 0;  // 1 when the machine's firmware numbered its processors otherwise
};

struct CompareResult {
  std::string dump_file;
  std::string board_file;          // the description given; empty when the board was imported from the dump
  std::string board_toml;          // the imported description, when the board was imported
  dump::ImportedMachine machine;   // the machine as read from the dump
  std::vector<MatchedNode> nodes;  // by the machine's node number
  bool numbering_differs = false;
  std::vector<Difference> differences;  // in the order compared: processors, routes, maps, chains
  size_t masked = 0;
  size_t not_in_dump = 0;  // registers the dump does not show, left uncompared
  // The routing check and dependencies on the machine's own tables (a
  // finding there is about its firmware) and on the module's.
  RouteCheck machine_routes;
  RouteCheck module_routes;
  // What Linux derives from the machine's dump and from the run's result.
  dump::KernelView machine_kernel;
  dump::KernelView module_kernel;
  RunResult run;
  // The [platform] block under which the module programs what the firmware
  // did; `compare DUMP BOARD-WITH-IT` leaves only masked bits, the numbering
  // and what is outside the module.
  std::string policy;
  std::string run_lspci;  // the run's result as `lspci -xxxx` prints it

  CompareCounts counts() const;
  bool unexplained() const { return counts().unexplained > 0; }
};

// Reads the dump, runs the module on `board` (or, when it is null, on the
// board imported from the dump) and compares. Throws dump::DumpError for a
// dump that cannot be read, dump::ImportError for one that holds no machine
// of these families, DescriptionError for a board that cannot be used.
CompareResult compare_machine(const std::string& dump_text, const std::string& dump_file,
                              const MachineDescription* board);

// Every status field the comparison masks, in register order.
const std::vector<MaskedField>& compare_masks();

void write_compare_text(std::ostream& out, const CompareResult& result);
// docs/schema/compare.schema.json
void write_compare_json(std::ostream& out, const CompareResult& result);

}  // namespace fabric_sim
