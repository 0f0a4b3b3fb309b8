#include "fabric-sim/compare/compare.h"

#include "dump/config_dump.h"
#include "dump/config_source.h"
#include "fabric-sim/compare/comparison.h"

namespace fabric_sim {
namespace {

using comparing::kFirstNorthbridge;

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
  return comparing::Comparison(std::move(parsed), dump_file, board).compare();
}

}  // namespace fabric_sim
