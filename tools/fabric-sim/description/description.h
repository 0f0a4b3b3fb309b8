// A machine description as read from a TOML file: the board (processors,
// coherent links, IO chains, link faults) in the model's own terms, and the
// platform's side of PlatformConfig as declarative policies.
//
// Physical things are named by position (processor P0 to P7 in the order
// described, links by their number on the processor); policies are keyed by
// the node numbers the module gives, as the host's callbacks see them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/io_device.h"
#include "sim/processor.h"

namespace fabric_sim {

// A description that cannot be used: names the file, line and key, what is
// wrong and what is allowed.
class DescriptionError : public std::runtime_error {
 public:
  DescriptionError(std::string file, int line, std::string key, const std::string& problem);
  const std::string& file() const { return file_; }
  int line() const { return line_; }
  const std::string& key() const { return key_; }

 private:
  std::string file_;
  int line_;
  std::string key_;
};

struct LinkEnd {
  int position = 0;  // processor position
  uint8_t link = 0;  // link number on it, 0 to 7 (4 to 7: sublink 1 of links 0 to 3)
};

struct ProcessorDesc {
  int line = 0;
  std::string name;  // optional schematic label ("CPU0")
  sim::ProcessorSpec params;
  uint8_t capacity = 8;  // nodes the processor can take part in; the capacity field is derived from it
};

struct CoherentLinkDesc {
  int line = 0;
  LinkEnd a;
  LinkEnd b;
};

struct DeviceDesc {
  int line = 0;
  std::string name;
  sim::IoDeviceSpec params;
  // Buses its bridges take below it once firmware has enumerated them
  // (hardware behind the device, which the model does not build).
  unsigned buses_behind = 0;
};

struct ChainDesc {
  int line = 0;
  LinkEnd host;
  std::vector<DeviceDesc> devices;
  // The buses the chain takes as real firmware sizes it after enumeration:
  // its own and those behind its devices.
  unsigned enumerated_buses() const {
    unsigned buses = 1;
    for (const DeviceDesc& d : devices) buses += d.buses_behind;
    return buses;
  }
};

struct LinkFaultDesc {
  int line = 0;
  LinkEnd where;
  sim::LinkFailure failure = sim::LinkFailure::kNone;
  uint8_t crc_errors = 0;
  bool end_of_chain = false;
  bool transmitter_off = false;
};

// ---- the platform's policies, one per callback ----

struct NodeLink {
  uint8_t node = 0;
  uint8_t link = 0;
};

struct BusOverride {
  NodeLink chain;
  uint8_t secondary = 0;
  uint8_t subordinate = 0;
};

// The byte list the host hands out through on_device_list, built with its terminators.
struct DeviceListPolicy {
  NodeLink chain;
  std::vector<uint8_t> bytes;
};

// Adjusts the capabilities of matching IO device ports; unset fields match anything.
struct DeviceCapsPolicy {
  std::optional<uint8_t> node, link, depth, device_link;
  std::optional<uint32_t> id;
  std::optional<uint8_t> width_in, width_out;
  std::optional<uint16_t> freq_cap;
};

// Limits of a link between processors, seen from (node, link): out is what
// that end transmits, in what it receives.
struct CpuLinkLimitPolicy {
  NodeLink end;
  std::optional<NodeLink> far;
  std::optional<uint8_t> width_out, width_in;
  std::optional<uint16_t> freq_limit;
};

// Limits of the link that reaches device `depth` of the chain on (node, link).
struct IoLinkLimitPolicy {
  NodeLink chain;
  std::optional<uint8_t> depth;
  std::optional<uint8_t> width_down, width_up;
  std::optional<uint16_t> freq_limit;
};

struct CpuPortOverride {
  NodeLink port;
  std::optional<uint8_t> width_in, width_out, frequency_code;
};

struct IoPortOverride {
  NodeLink chain;
  std::optional<uint8_t> depth, device_link;
  std::optional<uint8_t> width_in, width_out, frequency_code;
};

struct SkipRegangPolicy {
  NodeLink end;
  std::optional<NodeLink> far;
};

// How the platform sizes the buses of a chain it does not override: the
// module's own rule (bus_increment per chain), or as real firmware sizes
// them after enumeration, given to the module through on_bus_override.
enum class BusSizing { kFixed, kEnumerated };

// Under kEnumerated, the buses of the chain behind a processor link.
struct EnumeratedChain {
  LinkEnd host;
  unsigned buses = 1;
};

// What a platform that tunes a node's buffers itself writes there, link by
// link from link 0; links without a value, and the other registers, it leaves.
struct CustomBufferValues {
  uint8_t node = 0;
  // Family 0Fh: each link's 6-bit field of function 3 register 0xDC (bits 8L + 5 : 8L).
  std::vector<uint8_t> allocation;
  // Family 10h: function 3 register 0x148 + 4L, its fields 7:0, 15:14 and 23:16 (the module's buffer step's).
  std::vector<uint32_t> tuning;

  // The allocation fields given, as bits of register 0xDC, and their values there.
  uint32_t allocation_mask() const {
    uint32_t mask = 0;
    for (size_t link = 0; link < allocation.size(); ++link) mask |= kAllocationField << (8 * link);
    return mask;
  }
  uint32_t allocation_word() const {
    uint32_t word = 0;
    for (size_t link = 0; link < allocation.size(); ++link) word |= uint32_t{allocation[link]} << (8 * link);
    return word;
  }
  static constexpr uint32_t kAllocationField = 0x3F;  // link 0's: bits 5:0
};

struct PlatformDesc {
  uint8_t bus_start = 0x00;
  uint8_t bus_max = 0xFF;
  uint8_t bus_increment = 0x20;
  BusSizing bus_sizing = BusSizing::kFixed;
  std::vector<EnumeratedChain> enumerated_chains;  // every described chain, under kEnumerated
  bool on_event = true;
  // A host topology list, used instead of the built-in catalogue when present.
  bool host_topologies = false;
  std::vector<std::vector<uint8_t>> topologies;
  std::vector<NodeLink> skip_links;
  std::vector<BusOverride> bus_overrides;
  std::vector<DeviceListPolicy> device_lists;
  std::vector<DeviceCapsPolicy> device_caps;
  std::vector<CpuLinkLimitPolicy> cpu_link_limits;
  std::vector<IoLinkLimitPolicy> io_link_limits;
  std::vector<CpuPortOverride> cpu_port_overrides;
  std::vector<IoPortOverride> io_port_overrides;
  bool skip_all_regang = false;
  std::vector<SkipRegangPolicy> skip_regang;
  bool custom_traffic = false;
  std::vector<uint8_t> custom_buffers;                   // nodes the host tunes itself
  std::vector<CustomBufferValues> custom_buffer_values;  // what it writes for some of them
};

struct MachineDescription {
  std::string file;  // where it was read from ("built-in" for the default machine)
  std::string name;
  std::string summary;
  int boot_position = 0;
  std::vector<ProcessorDesc> processors;
  std::vector<CoherentLinkDesc> coherent;
  std::vector<ChainDesc> chains;
  std::vector<LinkFaultDesc> faults;
  PlatformDesc platform;
};

// The most a description may hold: larger input is refused unread.
constexpr size_t kMaxDescriptionBytes = size_t{16} << 20;

// Input guards, applied before the TOML parser sees the text (each throws DescriptionError).
void check_description_size(uintmax_t bytes, const std::string& file);
void check_toml_input(const std::string& text, const std::string& file);
// The whole stream, refused past kMaxDescriptionBytes without reading further.
std::string read_bounded(std::istream& in, const std::string& file);

// Reads and validates a description. Throws DescriptionError.
MachineDescription parse_description(const std::string& text, const std::string& file);
MachineDescription load_description(const std::string& path);
// The file's text; throws DescriptionError when it cannot be read.
std::string read_description_file(const std::string& path);
// Every error of a description, up to `limit` (at least 1), in the order of
// the file; empty for a valid one. Each section, entry and key is checked on
// its own, so one mistake hides no other (and can bring others after it).
std::vector<DescriptionError> description_errors(const std::string& text, const std::string& file, size_t limit);

// The links of each family's processors: 0 to 2 on family 0Fh, 0 to 7 on family 10h.
uint8_t links_of(sim::Family family);

inline bool operator==(const LinkEnd& a, const LinkEnd& b) { return a.position == b.position && a.link == b.link; }

// The boot processor's southbridge link.
LinkEnd southbridge_end(const MachineDescription& m);
// The described coherent link with an end at `end`; null when there is none.
const CoherentLinkDesc* coherent_link_at(const MachineDescription& m, const LinkEnd& end);

}  // namespace fabric_sim
