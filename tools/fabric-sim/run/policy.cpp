/*
 * Turns the platform section of a description into the configuration and callbacks the module
 * expects. Constructing a PlatformPolicy makes it the active one of its thread and sets a callback
 * for each kind of policy described; destroying it brings back the one before. The plain cb_
 * functions carry no context argument, so they find their policy through g_active, count the call
 * and forward to the method that searches the description. custom_buffers also writes registers,
 * through the platform's own port and MSR accesses.
 */
#include "fabric-sim/run/policy.h"

#include <algorithm>

#include "fabric/platform.h"
#include "sim/machine.h"
#include "sim/processor_regs.h"

namespace fabric_sim {
namespace {

// One per thread, so runs on different threads do not see each other's policy. Only the
// constructor and destructor change it.
thread_local PlatformPolicy* g_active = nullptr;

// Every callback forwards to the policy of the run in progress; with none
// (a callback called outside a run) it answers as a null callback would.
PlatformPolicy* policy_for(const char* callback) {
  // Counted before the policy is asked, so calls that match no entry count too.
  if (g_active) g_active->count_call(callback);
  return g_active;
}

FABRIC_STANDARD_CALL uint8_t cb_skip_link(uint8_t node, uint8_t link) {
  PlatformPolicy* p = policy_for("on_skip_link");
  // Without a policy the && gives 0, the "no" of these yes-or-no callbacks; a true answer becomes
  // 1.
  return p && p->skip_link(node, link);
}
FABRIC_STANDARD_CALL uint8_t cb_bus_override(uint8_t node, uint8_t link, uint8_t* secondary, uint8_t* subordinate) {
  PlatformPolicy* p = policy_for("on_bus_override");
  return p && p->bus_override(node, link, secondary, subordinate);
}
FABRIC_STANDARD_CALL uint8_t cb_device_list(uint8_t node, uint8_t link, const uint8_t** list) {
  PlatformPolicy* p = policy_for("on_device_list");
  return p && p->device_list(node, link, list);
}
// The three unnamed arguments take no part in matching an entry, so they are not passed on.
FABRIC_STANDARD_CALL void cb_device_caps(uint8_t node, uint8_t link, uint8_t depth, uint32_t, uint32_t, uint32_t,
                                         uint32_t id, uint8_t device_link, uint8_t* width_in, uint8_t* width_out,
                                         uint16_t* freq_cap) {
  if (PlatformPolicy* p = policy_for("on_device_caps")) {
    p->device_caps(node, link, depth, id, device_link, width_in, width_out, freq_cap);
  }
}
FABRIC_STANDARD_CALL void cb_cpu_link_limits(uint8_t node_a, uint8_t link_a, uint8_t node_b, uint8_t link_b,
                                             uint8_t* width_a_to_b, uint8_t* width_b_to_a, uint16_t* freq_limit) {
  if (PlatformPolicy* p = policy_for("on_cpu_link_limits")) {
    p->cpu_link_limits(node_a, link_a, node_b, link_b, width_a_to_b, width_b_to_a, freq_limit);
  }
}
FABRIC_STANDARD_CALL void cb_io_link_limits(uint8_t node, uint8_t link, uint8_t depth, uint8_t* width_a_to_b,
                                            uint8_t* width_b_to_a, uint16_t* freq_limit) {
  if (PlatformPolicy* p = policy_for("on_io_link_limits")) {
    p->io_link_limits(node, link, depth, width_a_to_b, width_b_to_a, freq_limit);
  }
}
FABRIC_STANDARD_CALL uint8_t cb_skip_regang(uint8_t node_a, uint8_t link_a, uint8_t node_b, uint8_t link_b) {
  PlatformPolicy* p = policy_for("on_skip_regang");
  return p && p->skip_regang(node_a, link_a, node_b, link_b);
}
FABRIC_STANDARD_CALL uint8_t cb_custom_traffic() {
  PlatformPolicy* p = policy_for("on_custom_traffic");
  return p && p->custom_traffic();
}
FABRIC_STANDARD_CALL uint8_t cb_custom_buffers(uint8_t node) {
  PlatformPolicy* p = policy_for("on_custom_buffers");
  return p && p->custom_buffers(node);
}
FABRIC_STANDARD_CALL void cb_io_port_override(uint8_t node, uint8_t link, uint8_t depth, uint8_t device_link,
                                              uint8_t* width_in, uint8_t* width_out, uint8_t* freq) {
  if (PlatformPolicy* p = policy_for("on_io_port_override")) {
    p->io_port_override(node, link, depth, device_link, width_in, width_out, freq);
  }
}
FABRIC_STANDARD_CALL void cb_cpu_port_override(uint8_t node, uint8_t link, uint8_t* width_in, uint8_t* width_out,
                                               uint8_t* freq) {
  if (PlatformPolicy* p = policy_for("on_cpu_port_override"))
    p->cpu_port_override(node, link, width_in, width_out, freq);
}
FABRIC_STANDARD_CALL void cb_event(uint32_t event_class, uint32_t code, const uint8_t* payload) {
  if (PlatformPolicy* p = policy_for("on_event")) p->event(event_class, code, payload);
}

// ---- the platform's own configuration accesses ----
// They go out as the module's do: the address into port 0xCF8 (register bits
// 11:8 in its bits 27:24), the data through 0xCFC, and a register from 0x100
// up with the extended-register enable of MSR 0xC001001F set around it.

namespace nb = sim::nb_regs;

constexpr uint16_t kConfigAddressPort = 0xCF8;
constexpr uint16_t kConfigDataPort = 0xCFC;
constexpr uint32_t kConfigEnable = 0x80000000u;
// The northbridge of node n answers as device 0x18 + n, so node 1 is device 0x19.
constexpr uint32_t kNodeDeviceBase = 0x18;
constexpr uint16_t kFirstExtendedRegister = 0x100;
constexpr uint8_t kMiscellaneousControl = 3;  // the function of the buffer registers

// Node 1, function 3, register 0x148 gives 0x8100CB48: enable bit, 1 in bits 27:24, device 0x19 at
// bit 11, function at bit 8, and 0x48. The register must stay below 0x1000, or its upper part
// would run past bit 27. The low two address bits are dropped, since accesses are whole 32-bit
// words.
uint32_t node_config_address(uint8_t node, uint8_t function, uint16_t reg) {
  return kConfigEnable | (uint32_t{reg} >> 8) << 24 | (kNodeDeviceBase + node) << 11 | uint32_t{function} << 8 |
         (reg & 0xFCu);
}

// Read-modify-write of the bits `mask` of a northbridge register of `node`.
void write_node_fields(uint8_t node, uint8_t function, uint16_t reg, uint32_t mask, uint32_t value) {
  const uint32_t address = node_config_address(node, function, reg);
  const bool extended = reg >= kFirstExtendedRegister;
  uint64_t saved = 0;
  if (extended) {
    // The whole MSR value is kept, so the restore below leaves the enable bit as it was found, set
    // or clear.
    saved = platform_rdmsr(sim::Machine::kMsrNbConfig, 0);
    platform_wrmsr(sim::Machine::kMsrNbConfig, saved | sim::Machine::kEnableExtendedConfig);
  }
  platform_io_write32(kConfigAddressPort, address);
  const uint32_t word = platform_io_read32(kConfigDataPort);
  // The address is sent again so that the write, like the read, directly follows its own address.
  platform_io_write32(kConfigAddressPort, address);
  // Bits outside the mask keep what was read, and bits of `value` outside the mask are ignored.
  platform_io_write32(kConfigDataPort, (word & ~mask) | (value & mask));
  // Only after the last data access, which still needs the extended-register enable.
  if (extended) platform_wrmsr(sim::Machine::kMsrNbConfig, saved);
}

// What the platform writes for a node it tunes itself: the link buffer
// allocation fields it names in one write of function 3 register 0xDC, then
// each link's buffer tuning register it gives a value for.
void write_custom_buffers(const CustomBufferValues& v) {
  // With no allocation named, register 0xDC is not touched at all.
  if (!v.allocation.empty()) {
    write_node_fields(v.node, kMiscellaneousControl, nb::kLinkBufferAllocation, v.allocation_mask(),
                      v.allocation_word());
  }
  // The index in `tuning` is the link number: entry 0 goes to register 0x148, entry 2 to 0x150.
  // Links past the end of the list keep their values.
  for (size_t link = 0; link < v.tuning.size(); ++link) {
    write_node_fields(v.node, kMiscellaneousControl, nb::per_link(nb::kLinkBufferTuning, static_cast<uint8_t>(link)),
                      nb::kLinkBufferTuningFields, v.tuning[link]);
  }
}

// Compares the full link number, so sublink 5 and link 1 are different here; skip_regang needs its
// own looser comparison.
bool same(NodeLink a, uint8_t node, uint8_t link) { return a.node == node && a.link == link; }

// A selector the entry leaves out matches every value.
template <typename T>
bool matches(const std::optional<T>& wanted, T actual) {
  return !wanted || *wanted == actual;
}

// Can only reduce the value the module passed in, so several entries for one link combine to the
// lowest limit.
void lower(uint8_t* value, const std::optional<uint8_t>& limit) {
  if (limit) *value = std::min(*value, *limit);
}

// Unlike lower(), this can raise a value as well, and with several matching entries the last one
// given wins.
void replace(uint8_t* value, const std::optional<uint8_t>& with) {
  if (with) *value = *with;
}

}  // namespace

// previous_ is taken in the initializer list, before the body replaces g_active. Policies may
// therefore be nested, provided they are destroyed in the reverse order of their construction.
PlatformPolicy::PlatformPolicy(const PlatformDesc& desc) : desc_(desc), previous_(g_active) {
  g_active = this;
  const PlatformDesc& d = desc_;
  config_.bus_start = d.bus_start;
  config_.bus_max = d.bus_max;
  config_.bus_increment = d.bus_increment;
  // The list holds pointers to the graphs' bytes and ends with a null. With no graphs it is just
  // that null, which is still a list, unlike leaving topology_list unset.
  if (d.host_topologies) {
    for (const std::vector<uint8_t>& graph : d.topologies) topology_list_.push_back(graph.data());
    topology_list_.push_back(nullptr);
    // Taken after the last push_back, because growing the vector can move its storage.
    config_.topology_list = topology_list_.data();
  }
  if (!d.skip_links.empty()) config_.on_skip_link = cb_skip_link;
  if (!d.bus_overrides.empty()) config_.on_bus_override = cb_bus_override;
  if (!d.device_lists.empty()) config_.on_device_list = cb_device_list;
  if (!d.device_caps.empty()) config_.on_device_caps = cb_device_caps;
  if (!d.cpu_link_limits.empty()) config_.on_cpu_link_limits = cb_cpu_link_limits;
  if (!d.io_link_limits.empty()) config_.on_io_link_limits = cb_io_link_limits;
  // Either setting needs the callback; skip_all_regang works without a single skip_regang entry.
  if (d.skip_all_regang || !d.skip_regang.empty()) config_.on_skip_regang = cb_skip_regang;
  if (d.custom_traffic) config_.on_custom_traffic = cb_custom_traffic;
  // The values in custom_buffer_values are written from inside this callback, so with no node in
  // custom_buffers none of them is written.
  if (!d.custom_buffers.empty()) config_.on_custom_buffers = cb_custom_buffers;
  if (!d.io_port_overrides.empty()) config_.on_io_port_override = cb_io_port_override;
  if (!d.cpu_port_overrides.empty()) config_.on_cpu_port_override = cb_cpu_port_override;
  // Events are recorded only with this set, which is why the topology check in check.cpp turns it
  // on for its own runs.
  if (d.on_event) config_.on_event = cb_event;
}

// Puts back the policy that was active at construction, or null after the outermost one.
PlatformPolicy::~PlatformPolicy() { g_active = previous_; }

PlatformPolicy* PlatformPolicy::active() { return g_active; }

bool PlatformPolicy::skip_link(uint8_t node, uint8_t link) {
  return std::any_of(desc_.skip_links.begin(), desc_.skip_links.end(),
                     [&](const NodeLink& s) { return same(s, node, link); });
}

bool PlatformPolicy::bus_override(uint8_t node, uint8_t link, uint8_t* secondary, uint8_t* subordinate) {
  // The first entry for the chain wins. Without one, both outputs stay untouched and the answer is
  // false.
  for (const BusOverride& o : desc_.bus_overrides) {
    if (!same(o.chain, node, link)) continue;
    *secondary = o.secondary;
    *subordinate = o.subordinate;
    return true;
  }
  return false;
}

bool PlatformPolicy::device_list(uint8_t node, uint8_t link, const uint8_t** list) {
  for (const DeviceListPolicy& d : desc_.device_lists) {
    if (!same(d.chain, node, link)) continue;
    *list = d.bytes.data();
    // The module receives a pointer into the description's bytes, not a copy, so they must stay in
    // place while it uses the list.
    return true;
  }
  return false;
}

void PlatformPolicy::device_caps(uint8_t node, uint8_t link, uint8_t depth, uint32_t id, uint8_t device_link,
                                 uint8_t* width_in, uint8_t* width_out, uint16_t* freq_cap) {
  // All matching entries are applied in order, not just the first. A general entry can thus be
  // followed by one for a single device, which then overrides the fields it gives.
  for (const DeviceCapsPolicy& c : desc_.device_caps) {
    const bool applies = matches(c.node, node) && matches(c.link, link) && matches(c.depth, depth) &&
                         matches(c.device_link, device_link) && matches(c.id, id);
    if (!applies) continue;
    replace(width_in, c.width_in);
    replace(width_out, c.width_out);
    // Replaces the capability outright, where the link limit callbacks only mask it.
    if (c.freq_cap) *freq_cap = *c.freq_cap;
  }
}

void PlatformPolicy::cpu_link_limits(uint8_t node_a, uint8_t link_a, uint8_t node_b, uint8_t link_b,
                                     uint8_t* width_a_to_b, uint8_t* width_b_to_a, uint16_t* freq_limit) {
  for (const CpuLinkLimitPolicy& l : desc_.cpu_link_limits) {
    // The module may pass the two ends in either order, so an entry is tried against both. Without
    // `far`, its own end is enough.
    const bool from_a = same(l.end, node_a, link_a) && (!l.far || same(*l.far, node_b, link_b));
    const bool from_b = same(l.end, node_b, link_b) && (!l.far || same(*l.far, node_a, link_a));
    if (!from_a && !from_b) continue;
    // width_out is the direction leaving the entry's own end. If that end is b, it limits b to a,
    // and width_in limits a to b.
    lower(from_a ? width_a_to_b : width_b_to_a, l.width_out);
    lower(from_a ? width_b_to_a : width_a_to_b, l.width_in);
    // Limits are masks of frequency codes and combine by AND: 0x007F with 0x0035 leaves 0x0035. A
    // code survives only if every matching entry allows it.
    if (l.freq_limit) *freq_limit = static_cast<uint16_t>(*freq_limit & *l.freq_limit);
  }
}

void PlatformPolicy::io_link_limits(uint8_t node, uint8_t link, uint8_t depth, uint8_t* width_down, uint8_t* width_up,
                                    uint16_t* freq_limit) {
  // All entries that fit the chain and depth apply, each narrowing further; an entry without a
  // depth applies to every link of the chain. The callback passes its a-to-b width as width_down.
  for (const IoLinkLimitPolicy& l : desc_.io_link_limits) {
    if (!same(l.chain, node, link) || !matches(l.depth, depth)) continue;
    lower(width_down, l.width_down);
    lower(width_up, l.width_up);
    if (l.freq_limit) *freq_limit = static_cast<uint16_t>(*freq_limit & *l.freq_limit);
  }
}

bool PlatformPolicy::skip_regang(uint8_t node_a, uint8_t link_a, uint8_t node_b, uint8_t link_b) {
  if (desc_.skip_all_regang) return true;
  // The module names both ends by their link number with the sublink bit cleared.
  auto is_end = [](const NodeLink& e, uint8_t node, uint8_t link) { return e.node == node && (e.link & 3) == link; };
  // An entry given for sublink 5 matches link 1, since 5 & 3 = 1. As with the link limits, the two
  // ends may come in either order.
  return std::any_of(desc_.skip_regang.begin(), desc_.skip_regang.end(), [&](const SkipRegangPolicy& s) {
    return (is_end(s.end, node_a, link_a) && (!s.far || is_end(*s.far, node_b, link_b))) ||
           (is_end(s.end, node_b, link_b) && (!s.far || is_end(*s.far, node_a, link_a)));
  });
}

bool PlatformPolicy::custom_traffic() { return desc_.custom_traffic; }

bool PlatformPolicy::custom_buffers(uint8_t node) {
  // Answering the question also does the tuning: the values for this node are written on each
  // call, before the answer is returned. The answer itself comes from the separate custom_buffers
  // list.
  for (const CustomBufferValues& v : desc_.custom_buffer_values) {
    if (v.node == node) write_custom_buffers(v);
  }
  return std::find(desc_.custom_buffers.begin(), desc_.custom_buffers.end(), node) != desc_.custom_buffers.end();
}

void PlatformPolicy::io_port_override(uint8_t node, uint8_t link, uint8_t depth, uint8_t device_link, uint8_t* width_in,
                                      uint8_t* width_out, uint8_t* freq) {
  // Every matching entry applies in order and later ones win. The frequency is a single code here,
  // not a mask of codes.
  for (const IoPortOverride& o : desc_.io_port_overrides) {
    if (!same(o.chain, node, link) || !matches(o.depth, depth) || !matches(o.device_link, device_link)) continue;
    replace(width_in, o.width_in);
    replace(width_out, o.width_out);
    replace(freq, o.frequency_code);
  }
}

void PlatformPolicy::cpu_port_override(uint8_t node, uint8_t link, uint8_t* width_in, uint8_t* width_out,
                                       uint8_t* freq) {
  for (const CpuPortOverride& o : desc_.cpu_port_overrides) {
    // The exact link number counts, so each sublink of an unganged link can have an override of
    // its own.
    if (!same(o.port, node, link)) continue;
    replace(width_in, o.width_in);
    replace(width_out, o.width_out);
    replace(freq, o.frequency_code);
  }
}

void PlatformPolicy::event(uint32_t event_class, uint32_t code, const uint8_t* payload) {
  // Event::delivered copies the payload bytes, so the module's pointer is not kept after the
  // callback returns.
  events_.push_back(Event::delivered(event_class, code, payload));
}

}  // namespace fabric_sim
