// The [platform] policies a comparison finds: each difference classed as
// policy adds what makes the module do what the machine's firmware did, and
// the book writes them as the description's [platform] block. Policies name
// nodes as the module numbers them, as the host's callbacks receive them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "fabric-sim/description/description.h"

namespace fabric_sim {

// One policy of the book, as a difference names it; the line it stands for
// is rendered once the book holds everything (a limit gathers the keys of
// several differences).
struct PolicyRef {
  enum class Kind {
    kCpuLimit,
    kIoLimit,
    kBusOverride,
    kDeviceList,
    kCustomBuffers,
    kCustomTraffic,
    kSkipRegang,
    kSkipLink,
    kTopology
  };
  Kind kind = Kind::kCustomTraffic;
  uint8_t node = 0;
  uint8_t link = 0;
  uint8_t depth = 0;
  bool operator==(const PolicyRef& o) const {
    return kind == o.kind && node == o.node && link == o.link && depth == o.depth;
  }
};

class PolicyBook {
 public:
  PolicyRef cpu_width_out(uint8_t node, uint8_t link, unsigned bits);
  PolicyRef cpu_width_in(uint8_t node, uint8_t link, unsigned bits);
  PolicyRef cpu_max_frequency(uint8_t node, uint8_t link, unsigned mhz);
  PolicyRef io_width_down(uint8_t node, uint8_t link, uint8_t depth, unsigned bits);
  PolicyRef io_width_up(uint8_t node, uint8_t link, uint8_t depth, unsigned bits);
  PolicyRef io_max_frequency(uint8_t node, uint8_t link, uint8_t depth, unsigned mhz);
  PolicyRef bus_override(uint8_t node, uint8_t link, uint8_t secondary, uint8_t subordinate);
  // The unit IDs of the chain's devices, nearest first, as the firmware left them.
  PolicyRef device_list(uint8_t node, uint8_t link, const std::vector<uint8_t>& unit_ids);
  // The platform tunes the node's buffers itself; where the dump shows
  // what it writes, the values too: family 0Fh, each link's field of
  // function 3 register 0xDC from link 0; family 10h, function 3 registers
  // 0x148 + 4L from link 0.
  PolicyRef custom_buffers(uint8_t node);
  PolicyRef custom_allocation(uint8_t node, const std::vector<uint8_t>& allocation);
  PolicyRef custom_tuning(uint8_t node, const std::vector<uint32_t>& tuning);
  PolicyRef custom_traffic();
  PolicyRef skip_regang(uint8_t node, uint8_t link);
  PolicyRef skip_link(uint8_t node, uint8_t link);
  // The machine's own routes as a host topology graph (module node numbers).
  PolicyRef topology(const std::vector<uint8_t>& graph);

  // The line a difference names: the section with its keys inline.
  std::string line(const PolicyRef& ref) const;

  bool empty() const;
  // The [platform] block: `header` comment lines first.
  std::string text(const std::vector<std::string>& header) const;

 private:
  struct CpuLimit {
    std::optional<unsigned> width_out, width_in, max_mhz;
  };
  struct IoLimit {
    std::optional<unsigned> width_down, width_up, max_mhz;
  };
  using NodeLink = std::pair<uint8_t, uint8_t>;
  using ChainDepth = std::tuple<uint8_t, uint8_t, uint8_t>;

  std::map<NodeLink, CpuLimit> cpu_;
  std::map<ChainDepth, IoLimit> io_;
  std::map<NodeLink, std::pair<uint8_t, uint8_t>> buses_;
  std::map<NodeLink, std::vector<uint8_t>> device_lists_;
  std::map<uint8_t, CustomBufferValues> custom_buffers_;  // by node; values empty where none are known
  bool custom_traffic_ = false;
  std::set<NodeLink> skip_regang_;
  std::set<NodeLink> skip_links_;
  std::optional<std::vector<uint8_t>> topology_;
};

}  // namespace fabric_sim
