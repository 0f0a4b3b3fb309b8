#include "fabric/fabric_init.h"

#include "entry/events.h"
#include "entry/fabric_state.h"
#include "entry/phases.h"
#include "fabric/platform.h"
#include "family/family_ops.h"
#include "hw/bits.h"

namespace fabric {
namespace {

constexpr uint32_t kMsrApicBase = 0x1B;
constexpr uint32_t kApicBaseBootProcessor = 1u << 8;
// Placed in EDI for every MSR read, so the read never depends on what EDI
// happened to hold; the APIC base register needs no particular code.
constexpr uint32_t kMsrAccessCode = 0;

void read_msr(uint32_t msr, uint32_t* value) {
  uint64_t raw = platform_rdmsr(msr, kMsrAccessCode);
  value[0] = static_cast<uint32_t>(raw);
  value[1] = static_cast<uint32_t>(raw >> 32);
}

bool is_boot_processor() {
  uint32_t apic_base[2];
  read_msr(kMsrApicBase, apic_base);
  return (apic_base[0] & kApicBaseBootProcessor) != 0;
}

void report_unknown_family(const FabricState* state, uint32_t family_key) {
  post_event(state, EV_CLASS_ERROR, EV_COH_UNKNOWN_FAMILY, 0, family_key >> 8, family_key);
}

// The run itself, in a frame of its own: the records take some 3 KiB of
// stack, which a processor that only asks whether it is the boot processor
// must not need.
__attribute__((noinline)) void initialise_fabric(const PlatformConfig* config) {
  FamilyOps ops;
  FabricState state;
  bool known_family = select_family_ops(0, &ops);
  state.config = config;
  state.ops = &ops;
  if (!known_family) {
    // No operation of an unfilled record may run: report and stop here.
    report_unknown_family(&state, ops.family_key);
    return;
  }
  state.node_limit = ops.max_nodes;
  // The capacity check compares against last_node; give it a defined value
  // until the coherent phase sets it (the result is ignored here).
  state.last_node = 0;
  ops.check_node_capacity(0, &state, &ops);

  coherent_phase(&state);
  state.next_bus = config->bus_start;
  state.cfg_maps_used = 0;
  noncoherent_phase(&state);
  optimize_links(&state);
  tune_fabric(&state);
}

}  // namespace

void run_fabric_init(const PlatformConfig* config) {
  if (is_boot_processor()) initialise_fabric(config);
}

}  // namespace fabric

extern "C" void fabric_init(const PlatformConfig* config) { fabric::run_fabric_init(config); }
