// One run of the module on a described machine, and what it left behind,
// read from the model's registers as plain data for the reports.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "dump/kernel_view.h"
#include "fabric-sim/description/description.h"
#include "fabric-sim/run/events.h"
#include "fabric-sim/run/trace.h"
#include "sim/board.h"
#include "sim/module_watch.h"

namespace fabric_sim {

struct ProcessorView {
  int position = 0;
  std::string name;
  bool boot = false;
  bool numbered = false;  // routing enabled: discovery reached it and gave it a node number
  // A node of the fabric the module kept: numbered, and below the node count
  // it wrote (a coherent failure that reduces the fabric to node 0 drops the others).
  bool came_up = false;
  uint8_t node = 0;
  sim::Family family = sim::Family::k10h;
  uint8_t model = 0;
  uint8_t stepping = 0;
  uint8_t cores = 0;
  uint8_t disabled_cores = 0;
  uint8_t capacity = 0;
  uint8_t southbridge_link = 0;
};

// One entry of a routing table, as link masks: bit 0 the node itself, bit 1 + L link L.
struct RouteView {
  uint8_t target = 0;
  uint32_t request = 0;
  uint32_t response = 0;
  uint32_t broadcast = 0;
};

struct NodeRoutes {
  uint8_t node = 0;
  int position = 0;
  std::vector<RouteView> entries;  // targets 0 to node count - 1
  // Each link as a route names it: "L0>N1" (the node at its far end), "L2>IO".
  std::vector<std::string> link_labels;
};

struct DeviceView {
  unsigned depth = 0;
  std::string name;
  uint32_t id = 0;
  uint8_t unit_id = 0;  // 0: the module did not number it, unless kept_at_zero
  uint8_t unit_count = 0;
  uint8_t upstream_link = 0;
  // The platform's device list names it where it answers at unit ID 0 (as
  // firmware keeps a host bridge there): the module recorded it at 0.
  bool kept_at_zero = false;
  bool numbered() const { return unit_id != 0 || kept_at_zero; }
  // Why it was not numbered, where the run shows it ("the unit IDs ran out"); empty otherwise.
  std::string not_numbered_reason;
};

struct ChainView {
  int position = 0;
  int node = -1;  // -1 when the host processor was not numbered
  uint8_t link = 0;
  std::string link_name;
  int map_entry = -1;  // configuration map entry of the boot processor naming this chain, -1 for none
  uint8_t bus_base = 0;
  uint8_t bus_limit = 0;
  uint8_t secondary_bus = 0;  // the host link's bus number register
  std::vector<DeviceView> devices;
};

// One end of a link: a processor link or a device's link.
struct EndView {
  std::string label;  // "P0 L1.1", "P0 L2 #1 link 0"
  int position = 0;   // the processor, or the chain's host processor
  int node = -1;
  uint8_t link = 0;                              // processor link number, or the device's link 0/1
  int depth = -1;                                // the device's position in its chain; -1 for a processor end
  unsigned width_in = 0, width_out = 0;          // programmed, in bits (0: a code naming no width)
  unsigned max_width_in = 0, max_width_out = 0;  // capability, in bits
  uint8_t frequency = 0;                         // programmed code
  uint16_t frequency_cap = 0;                    // the capability register, as the end reports it
  // What the module may choose from at this end: a processor's capability
  // without bit 15 and within the northbridges' limit; a device's whole.
  uint16_t usable_frequencies = 0;
};

// Why the module left a link as it found it, seen at one end.
enum class LeftAloneCause {
  kSkippedByPlatform,  // on_skip_link answered true
  kLinkFailure,        // a Link Failure that does not clear on write-back
  kEndOfChain,
  kTransmitterOff,
  kNotNumbered,    // the processor was not reached, or the device not numbered
  kFabricReduced,  // a coherent failure reduced the fabric to node 0
  kNotCoherent,    // a coherent link's type register reads otherwise at this end
  kNoAnswer,       // the module probed from this end and nothing answered (EV_COH_NO_ANSWER)
};

struct LeftAloneEnd {
  std::string end;  // "P1 L1", "P0 L2 D1"
  LeftAloneCause cause;
};

// Who decided a width or frequency below what the two ends can do.
enum class Decider {
  kEnds,              // the ends' capabilities (and the processors' own limits)
  kPlatformLimit,     // a platform limit or a device capability the platform changed
  kPlatformOverride,  // a platform port override
};

struct LinkView {
  bool coherent = false;
  bool ganged = false;  // both sublinks of one processor link run as one
  EndView a, b;
  // What the link can do: the narrower of one end's transmitter and the other's
  // receiver; for a ganged link the two sublinks together.
  unsigned width_cap_ab() const;
  unsigned width_cap_ba() const;
  uint16_t common_frequencies() const { return static_cast<uint16_t>(a.usable_frequencies & b.usable_frequencies); }
  // Empty when the module programmed the link; otherwise every end that made it leave the link alone.
  std::vector<LeftAloneEnd> left_alone;
  Decider width_ab_by = Decider::kEnds, width_ba_by = Decider::kEnds, frequency_by = Decider::kEnds;
};

struct TrafficView {
  uint8_t node = 0;
  int position = 0;
  sim::Family family = sim::Family::k10h;
  uint32_t distribution = 0;  // family 10h: function 0 register 0x164
  // Its fields: the links the traffic spreads over (bits 23:16, bit L link L) and the other node (bits 10:8).
  uint32_t spread_links() const { return (distribution >> 16) & 0xFF; }
  uint32_t other_node() const { return (distribution >> 8) & 7; }
};

// The link buffer count register decoded: four 4-bit command buffer counts, then three 3-bit data buffer counts.
struct BufferCounts {
  uint32_t request = 0, posted = 0, response = 0, probe = 0;
  uint32_t request_data = 0, posted_data = 0, response_data = 0;
};

struct BufferView {
  uint8_t node = 0;
  int position = 0;
  uint8_t link = 0;
  std::string link_name;
  uint32_t counts = 0;      // the link's buffer count register (capability block + 0x10)
  bool has_tuning = false;  // family 10h links 0 to 3: function 3 register 0x148 + 4L
  uint32_t tuning = 0;
  bool has_allocation = false;  // family 0Fh: the link's field of function 3 register 0xDC
  uint8_t allocation = 0;
  BufferCounts counts_decoded() const {
    return {counts & 0xF,       (counts >> 4) & 0xF, (counts >> 8) & 0xF, (counts >> 12) & 0xF,
            (counts >> 16) & 7, (counts >> 20) & 7,  (counts >> 24) & 7};
  }
};

// A fault the description puts on the board.
struct FaultView {
  std::string kind;   // "link_failure_clears", "link_failure_sticks", "crc_error", "end_of_chain", "transmitter_off"
  std::string where;  // "P1 L0"
  std::string what;   // "a Link Failure that clears when written back"
};

struct RunResult {
  std::string machine;
  std::string file;
  std::string summary;
  std::vector<Event> events;
  bool on_event = true;  // the platform provided on_event: the events are all there are
  std::map<std::string, unsigned> callback_calls;
  std::vector<ProcessorView> processors;
  std::vector<NodeRoutes> routes;
  std::vector<ChainView> chains;
  std::vector<LinkView> links;
  std::vector<TrafficView> traffic;
  std::vector<BufferView> buffers;
  std::vector<FaultView> faults;
  // The event by which a coherent failure reduced the fabric to node 0; empty when it was not.
  std::string fabric_reduced_by;
  // When no graph of the topology list fitted the fabric discovery found
  // (EV_COH_UNMATCHED): what the list and the catalogue fit, and the remedy.
  std::string unmatched;
  std::vector<sim::CheckResult> checks;
  // The routes' channel dependencies: told, not a check the run fails.
  sim::DependencyVerdict dependencies;
  // What Linux derives from the result at boot; every rule it breaks is also
  // a problem of the "kernel view" check: a result the kernel misreads is a
  // broken machine, whatever else its registers say.
  dump::KernelView kernel;
  // The final configuration space as `lspci -xxxx` prints it (RunOptions::lspci).
  std::string lspci;
  std::vector<TraceEntry> trace;
  size_t config_accesses = 0;
  // The platform calls behind them: each access is a port write of its
  // address, a port write or read of its data, a CPUID and, on multi-core
  // processors, an MSR save, set and restore.
  sim::AccessCounts cost;
  // The module's own stack and allocator use, as firmware would run it; all
  // zero for a run that does not watch the module.
  sim::ModuleUse module;
  // With two boots (RunOptions::boots): the boot after the warm reset, read
  // back as this one was, and the convergence check between the two (named
  // "convergence", sim/boot.h); null and empty after one boot.
  std::shared_ptr<const RunResult> second_boot;
  sim::CheckResult convergence;

  // Every check passed; after two boots, the second boot's too, and the boots converged.
  bool clean() const;
  // Nothing lost: every processor came up and every IO device was numbered.
  bool complete() const {
    return nodes_up() == processors.size() && devices_numbered() == io_devices() && fabric_reduced_by.empty();
  }
  size_t nodes_found() const;  // numbered by discovery
  size_t nodes_up() const;     // in the fabric the module kept (ProcessorView::came_up)
  size_t io_devices() const;
  size_t devices_numbered() const;
  size_t links_left_alone() const;
};

struct RunOptions {
  bool trace = false;
  // Run fabric_init on a stack of its own and measure it (RunResult::module).
  // A campaign, which never reports the stack, calls it plainly: the stack
  // switch on every platform call is a good part of a run.
  bool watch_module = true;
  // Keep the final configuration space as lspci text (RunResult::lspci).
  bool lspci = false;
  // 1: one boot from reset. 2: a boot, a warm reset of the board, and a
  // second boot (RunResult::second_boot), as firmware brings the fabric up.
  unsigned boots = 1;
};

// The name of the check that holds the kernel view's failures.
inline constexpr const char* kKernelViewCheck = "kernel view";

// "a Link Failure that does not clear"; "link_failure" for programs.
std::string cause_text(LeftAloneCause cause);
std::string cause_key(LeftAloneCause cause);
std::string decider_key(Decider decider);  // "ends", "platform_limit", "platform_override"

// The faults the description puts on the board, one for each thing a link's control register shows.
// Whether `kind` names a kind of fault a description gives (a FaultView's kind).
bool is_board_fault_kind(const std::string& kind);
std::vector<FaultView> fault_views(const MachineDescription& description);

// Builds a fresh board from the description, runs fabric_init on it with the
// description's policies, and reads back what the module left; with two
// boots, warm-resets the board, runs fabric_init again and reads that back too.
RunResult run_machine(const MachineDescription& description, const RunOptions& options = {});

// Reads the state of a board after a run (the part of run_machine after
// fabric_init) but for the kernel's view, which a campaign's row leaves out.
void read_back(const sim::Board& board, const MachineDescription& description, RunResult& result);
// The kernel's view of the board after a run, and its check after the model's.
void read_kernel_view(const sim::Board& board, RunResult& result);

// "no graph of the list fits this fabric of 5 nodes (the catalogue fits ...):
// `fabric-sim graph FILE` makes one", for the board's list or the catalogue.
std::string unmatched_text(const MachineDescription& description, unsigned nodes);

// The nodes the module kept after a run: the node count it wrote to the boot
// processor (a coherent failure leaves 1, node 0 alone).
size_t nodes_kept(const sim::Board& board);

// The board's checks, each problem line once: a line the model found
// several times carries the count ("... (3 times)").
std::vector<sim::CheckResult> board_checks(const sim::Board& board);

}  // namespace fabric_sim
