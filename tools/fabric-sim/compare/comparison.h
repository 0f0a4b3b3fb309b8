// The comparison's working parts, for the room's own files: one
// comparison of a dump with the module's run, its register engine (each
// field of a register on both sides, classed), and the comparisons of the
// processors and their links (compare_processors.cpp), the routes
// (compare_routes.cpp), the configuration maps and the chains
// (compare_chains.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dump/board_source.h"
#include "dump/config_dump.h"
#include "dump/config_source.h"
#include "dump/imported_machine.h"
#include "fabric-sim/compare/compare.h"
#include "fabric-sim/compare/fields.h"
#include "fabric-sim/compare/module_run.h"
#include "fabric-sim/compare/policy_book.h"
#include "fabric-sim/compare/routes.h"
#include "sim/io_device_regs.h"
#include "sim/processor_regs.h"

namespace fabric_sim {
namespace comparing {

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

// "bit 6", "bits 11:8"
std::string bits_text(const sim::Field& f);
// "00:18.0 0x84"
std::string function_location(uint8_t bus, uint8_t device, uint8_t function, uint16_t reg);
std::string nb_location(uint8_t node, nb::Reg reg);
// "3 devices"
std::string count_text(size_t n, const char* one, const char* many);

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
  const RegisterSpec* layout = nullptr;
  std::string location;  // the machine's: "00:18.0 0x84"
  std::optional<uint32_t> machine;
  std::optional<uint32_t> module;
  // The module wrote the register in this run, on a link it uses.
  bool written = false;
  // Why it did not, for the report: "N2 L0 is joined to nothing".
  std::string untouched;
};

class Comparison {
 public:
  Comparison(dump::ParsedDump parsed, const std::string& dump_file, const MachineDescription* board);
  CompareResult compare();

 private:
  // ---- the board, reading, numbering (comparison.cpp) ----

  MachineDescription board_for(const MachineDescription* given, const std::string& dump_file);
  static std::string machine_name(const std::string& file);
  std::vector<std::string> policy_header() const;

  std::optional<uint32_t> machine_nb(uint8_t node, nb::Reg reg) const;
  std::optional<uint32_t> module_nb(uint8_t node, nb::Reg reg) const;
  const MatchedNode* matched(uint8_t machine_node) const;
  std::optional<uint8_t> module_node(uint8_t machine_node) const;
  // "N1", or "N1 (the module's N2)" where the module numbered it otherwise.
  std::string where_node(uint8_t machine_node) const;

  void compare_numbering();
  // The processors and links of the dump that the run has no counterpart for.
  void compare_fabric_shape();
  void compare_run_checks();

  // ---- one register (comparison.cpp) ----

  void add(Difference d, std::vector<PolicyRef> policy = {});
  // The lines of the policies each difference names, once the book holds them all.
  void name_policies();
  // Each field compared; the differing fields of one register that share a
  // class and a reason make one difference.
  void compare_register(const RegisterPair& r, const Classifier& classify);
  // A difference of many fields of one register is told as the register's
  // value over those fields.
  static void name_by_register(Difference& d, const RegisterPair& r);
  static Verdict classify_field(const RegisterPair& r, const FieldSpec& f, uint32_t machine, uint32_t module,
                                const Classifier& classify);
  static Verdict unexplained(const std::string& reason) { return {DifferenceClass::kUnexplained, reason, {}}; }
  static Verdict policy(const std::string& reason, const PolicyRef& line) {
    return {DifferenceClass::kPolicy, reason, {line}};
  }

  // ---- processors and their links (compare_processors.cpp) ----

  // Where a width or frequency limit goes for one end of a link.
  struct LimitAt {
    bool coherent = false;
    uint8_t node = 0;  // the module's
    uint8_t link = 0;  // processor link, or the chain's host link
    uint8_t depth = 0;
    bool transmit_is_down = true;  // IO links: this end's transmit direction leads away from the host
  };

  void compare_processor(const dump::ImportedProcessor& p, const MatchedNode& m);
  void compare_processor_link(const dump::ImportedProcessor& p, const MatchedNode& m,
                              const dump::ImportedProcessorLink& l);
  // The family 10h registers of a link beyond 0x100: fast-link enables, regang, buffer tuning.
  void compare_extended_link(const dump::ImportedProcessor& p, const MatchedNode& m,
                             const dump::ImportedProcessorLink& l,
                             const std::function<RegisterPair(const RegisterSpec&, nb::Reg)>& pair,
                             const std::optional<Verdict>& left, const std::function<Verdict()>& frequency);
  bool platform_tunes_buffers(uint8_t module_node) const;
  std::string custom_buffers_note(const MatchedNode& m) const;
  // Buffer counts and allocations the firmware chose otherwise: a platform
  // that tunes buffers itself says so, with the values it writes where the
  // custom-buffers policy carries them (the allocation, the tuning).
  Classifier buffers(const MatchedNode& m);
  std::vector<uint8_t> machine_allocation(uint8_t node) const;
  std::optional<std::vector<uint32_t>> machine_tuning(uint8_t node) const;
  // The run's view of a processor link: the link it is part of, if the module uses it.
  const LinkView* run_link(int position, uint8_t link) const;
  // Why the module leaves a processor link alone; empty when it uses it.
  std::string untouched_link(const dump::ImportedProcessorLink& l, uint8_t node, int position) const;
  // The frequency capability of the far end of a machine's processor link, as the dump shows it.
  std::optional<uint16_t> far_frequencies(const dump::ImportedProcessor& p, const dump::ImportedProcessorLink& l) const;
  const dump::ImportedChain* machine_chain(uint8_t node, uint8_t link) const;
  Verdict width_verdict(const LimitAt& at, bool transmit, uint32_t machine, uint32_t module, const LinkView* view);
  Verdict frequency_verdict(const LimitAt& at, uint32_t machine, uint32_t module, uint16_t common,
                            const LinkView* view);
  // A fast-link enable follows the frequency the link runs at.
  Verdict fast_enable_verdict(uint32_t machine_enable, std::optional<uint32_t> machine_frequency,
                              std::optional<uint32_t> module_frequency, const std::function<Verdict()>& frequency);
  // Both ends of a coherent link as they come out of reset: 200 MHz, each
  // direction at the width its two ends negotiate at cold reset. The
  // machine's firmware left the link alone (skipped it, or found it dead);
  // the platform's on_skip_link at both ends makes the module do the same.
  std::optional<Verdict> left_at_reset(const dump::ImportedProcessor& p, const dump::ImportedProcessorLink& l);
  // The first sublinks of the same two links join the same two processors
  // and the firmware programmed them: the two sublinks run ganged, and the
  // second keeps its reset state.
  bool sublink_partner_programmed(uint8_t node, uint8_t link, uint8_t far, uint8_t far_link) const;
  // One end's width fields as cold reset leaves them, given its own and the far end's link control.
  static bool at_reset_widths(uint32_t own, uint32_t far);
  // Two family 0Fh nodes joined by two or more links: spreading their
  // traffic, the module sizes the links' buffers for their new roles.
  bool traffic_spread() const;

  // ---- routes (compare_routes.cpp) ----

  std::vector<RouteEntries> entries_of(const dump::ConfigSource& source, bool module_side) const;
  std::string routes_reason() const;
  std::string routes_failure() const;
  void compare_routes();
  // No graph of the module's catalogue fits the machine's shape, so the
  // module reduced the fabric to node 0 and what it left differs in every
  // node's count, chains and links; the machine's own routes, given as the
  // host's topology list, make it number and program them all.
  void explain_by_topology();
  bool fabric_unmatched() const;
  std::optional<PolicyRef> topology_policy(const std::vector<RouteEntries>& machine);

  // ---- bus numbers, configuration maps and chains (compare_chains.cpp) ----

  struct MapEntry {
    uint8_t index = 0;
    uint32_t word = 0;
    uint8_t node() const { return static_cast<uint8_t>(nb::kConfigMapNode.get(word)); }
    uint8_t link() const { return static_cast<uint8_t>(nb::kConfigMapLink.get(word)); }
    uint32_t first_bus() const { return nb::kConfigMapBusBase.get(word); }
    uint32_t last_bus() const { return nb::kConfigMapBusLimit.get(word); }
  };

  struct Blocks {
    std::optional<uint16_t> slave, retry, gen3;
  };

  // One device of a chain on both sides.
  struct DeviceAt {
    const dump::ImportedChain* chain = nullptr;  // the machine's
    size_t depth = 0;
    const dump::ImportedDevice* machine = nullptr;
    const dump::ImportedDevice* module = nullptr;
    Blocks machine_blocks, module_blocks;
    uint8_t module_node = 0;
    int position = -1;  // the chain's host processor on the board
    std::string where;  // "N0 L0 D1 (00:03.0)"
  };

  // The buses the machine's firmware gave the chain on (node, link): from
  // node 0's configuration map entry that names it, else from the link.
  std::optional<std::pair<uint8_t, uint8_t>> machine_buses(uint8_t node, uint8_t link) const;
  Verdict bus_verdict(uint8_t node, uint8_t link);
  std::vector<MapEntry> map_entries(const dump::ConfigSource& source, uint8_t node, bool* shown) const;
  // Node 0's map entries, matched by the chain they name; then whether every
  // node of the machine holds node 0's map, as the fabric needs.
  void compare_maps();
  void compare_map_entry(const MapEntry& machine, const MapEntry& module, const std::string& where,
                         const std::string& location);
  // Every node holds node 0's map on the machine too: a node whose copy
  // differs routes configuration requests otherwise, which is a finding
  // about the machine's firmware.
  void compare_map_copies();

  const dump::ImportedChain* module_chain(uint8_t node, uint8_t link) const;
  void compare_chain(const dump::ImportedChain& chain);
  static Blocks blocks_of(const dump::ConfigSource& source, const dump::FunctionAddress& at);
  // Whether the module programs the link that reaches device `depth` of the chain.
  bool io_link_used(int position, uint8_t link, size_t depth) const;
  // The run's links list the coherent links, then every chain's links in chain order, one per device.
  size_t io_link_offset(const ChainView& chain) const;
  void compare_device(const dump::ImportedChain& chain, const dump::ImportedChain& run, size_t k);
  RegisterPair device_pair(const DeviceAt& d, const RegisterSpec& layout, const std::string& where,
                           uint16_t machine_reg, uint16_t module_reg, bool used, const std::string& untouched) const;
  void compare_device_link(const DeviceAt& d, uint8_t link);
  // The frequency capability of the end the device's upstream link faces:
  // the host processor's link, or the previous device's other link.
  std::optional<uint16_t> upstream_far_frequencies(const dump::ImportedChain& chain, size_t k) const;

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

}  // namespace comparing
}  // namespace fabric_sim
