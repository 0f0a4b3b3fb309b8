// Link buffer allocations, tuned once every link runs at its final width and
// frequency. Family 10h looks at how each link is ganged; family 0Fh at the
// link types and, in fabrics of seven or eight nodes, at early processor
// revisions and at whether the node hosts an IO chain.
#include "family/slots.h"
#include "hw/northbridge_regs.h"

namespace fabric {
namespace {

CfgAddr buffer_count_register(unsigned node, unsigned link) {
  return link_cap_base(node, link) + ht_link::kBufferCount;
}

// ---- family 10h ----

constexpr uint32_t kReganged = 0xAA;
constexpr uint32_t kGanged = 3;

void tune_processor_link_10h(const PortEntry& port) {
  CfgAddr tuning = nb::node_link_reg(port.node, nb::kLinkBufferTuning, port.link, nb::kLinkBufferTuningLinks);
  if (port.regang) {
    write_field(tuning, nb::kBufferTuningLow, kReganged);
    write_field(tuning, nb::kBufferTuningHigh, 0);
  } else if (read_field(nb::node_link_reg(port.node, nb::kLinkExtendedControl, port.link), nb::kRegangLink) != 1) {
    return;
  }
  // Ganged, by this run or although this run did not regang it.
  write_field(tuning, nb::kBufferTuningGanged, kGanged);
}

// ---- family 0Fh ----

constexpr uint32_t kCoherentAllocation = 0x26;
constexpr uint32_t kNoncoherentAllocation = 0x25;
constexpr uint8_t kFirstLargeFabricLastNode = 6;  // seven nodes or more
constexpr uint32_t kManyCoresMinusOne = 14;       // fifteen cores or more
constexpr uint32_t kRevisionIgnoredBit = 0x40;
constexpr uint32_t kFirstLateRevision = 0x13;
constexpr uint32_t kXbarCommandBuffers = 0x25;

struct BufferCounts {
  bool written;
  uint8_t c[4];
};

// Large-fabric buffer counts, by (chain host, early revision).
struct LargeFabricTuning {
  BufferCounts coherent;
  BufferCounts noncoherent;
  bool clear_sri_buffers;  // 0 into F3 0x70 bits 31:28
  bool set_xbar_buffers;   // 0x25 into F3 0x78 bits 14:8
};
constexpr LargeFabricTuning kHostEarly{{true, {1, 1, 6, 4}}, {true, {5, 4, 1, 0}}, false, true};
constexpr LargeFabricTuning kHostLate{{true, {1, 1, 8, 5}}, {false, {}}, false, false};
constexpr LargeFabricTuning kOtherEarly{{true, {2, 1, 5, 4}}, {false, {}}, true, true};
constexpr LargeFabricTuning kOtherLate{{false, {}}, {false, {}}, false, false};

void allocate_link_buffers_0fh(unsigned node, const FamilyOps* ops) {
  for (uint8_t link = 0; link < ops->max_links && link < nb::kLinkBufferAllocationLinks; ++link) {
    uint32_t allocation;
    if (ops->is_coherent_link(node, link, ops)) {
      allocation = kCoherentAllocation;
    } else if (ops->is_noncoherent_link(node, link, ops)) {
      allocation = kNoncoherentAllocation;
    } else {
      continue;
    }
    write_node_field(node, nb::kLinkBufferAllocation, nb::link_buffer_allocation(link), allocation);
  }
}

// Early revisions matter only in fabrics with many cores.
bool early_revision_present(const FabricState* state) {
  if (read_node_field(0, nb::kNodeId, nb::kCoreTotalLowNibble) < kManyCoresMinusOne) return false;
  for (uint8_t n = 0; n <= state->last_node && n < kMaxNodes; ++n) {
    uint32_t revision = read_node_field(n, nb::kCpuIdFamilyModel, nb::kModelStepping);
    if ((revision & ~kRevisionIgnoredBit) < kFirstLateRevision) return true;
  }
  return false;
}

// Map entries are used in order from 0, so the first disabled one ends the search.
bool hosts_a_chain(unsigned node) {
  for (uint8_t i = 0; i < nb::kConfigMapEntries; ++i) {
    uint32_t entry = read_node_reg(0, nb::config_map(i));
    if (field_value(entry, nb::kConfigMapEnables) != nb::kConfigMapEnabled) return false;
    if (field_value(entry, nb::kConfigMapNode) == node) return true;
  }
  return false;
}

void write_counts(unsigned node, unsigned link, const BufferCounts& counts) {
  if (counts.written) write_buffer_count_fields(node, link, counts.c, 0, ht_link::kBufferCountsLow);
}

void tune_large_fabric_0fh(unsigned node, const LargeFabricTuning& tuning, const FamilyOps* ops) {
  for (uint8_t link = 0; link < ops->max_links; ++link) {
    if (ops->is_coherent_link(node, link, ops)) {
      write_counts(node, link, tuning.coherent);
    } else if (ops->is_noncoherent_link(node, link, ops)) {
      write_counts(node, link, tuning.noncoherent);
    }
  }
  if (tuning.clear_sri_buffers) write_node_field(node, nb::kSriToXbarCommandBuffers, nb::kSriCommandBufferField, 0);
  if (tuning.set_xbar_buffers) {
    write_node_field(node, nb::kXbarToSriCommandBuffers, nb::kXbarCommandBufferField, kXbarCommandBuffers);
  }
}

}  // namespace

void write_buffer_count_fields(unsigned node, unsigned link, const uint8_t* counts, unsigned first, unsigned n) {
  CfgAddr reg = buffer_count_register(node, link);
  for (uint8_t i = 0; i < n && first + i < ht_link::kBufferCountsLow + ht_link::kBufferCountsHigh; ++i) {
    write_field(reg, ht_link::kBufferCountFields[first + i], counts[i]);
  }
}

// Second sublinks that stayed unganged (links 4 to 7) have no tuning register.
void tune_buffers_10h(unsigned node, FabricState* state, const FamilyOps*) {
  uint8_t ports = ports_in_use(state);
  for (uint8_t i = 0; i < ports; ++i) {
    const PortEntry& port = state->ports[i];
    if (port.node != node || port.kind != kPortProcessor || port.link >= nb::kLinkBufferTuningLinks) continue;
    tune_processor_link_10h(port);
  }
}

void tune_buffers_0fh(unsigned node, FabricState* state, const FamilyOps* ops) {
  allocate_link_buffers_0fh(node, ops);
  if (state->last_node < kFirstLargeFabricLastNode) return;
  bool early = early_revision_present(state);
  bool host = hosts_a_chain(node);
  const LargeFabricTuning& tuning = host ? (early ? kHostEarly : kHostLate) : (early ? kOtherEarly : kOtherLate);
  tune_large_fabric_0fh(node, tuning, ops);
}

}  // namespace fabric
