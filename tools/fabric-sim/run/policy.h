// The platform's side of a run: a PlatformConfig whose callbacks carry out
// the declarative policies of the description. The callbacks are plain C
// function pointers without user data, as firmware has them, so they find
// the policy of the run in progress through one pointer that the policy sets
// while it lives.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "fabric-sim/description/description.h"
#include "fabric-sim/run/events.h"
#include "fabric/fabric_init.h"

namespace fabric_sim {

class PlatformPolicy {
 public:
  explicit PlatformPolicy(const PlatformDesc& desc);
  ~PlatformPolicy();
  PlatformPolicy(const PlatformPolicy&) = delete;
  PlatformPolicy& operator=(const PlatformPolicy&) = delete;

  // The block for fabric_init: a callback for each policy the description
  // has, on_event unless it is turned off. Valid while the policy lives.
  const PlatformConfig& config() const { return config_; }

  const std::vector<Event>& events() const { return events_; }
  // How often the module called each callback, by callback name.
  const std::map<std::string, unsigned>& calls() const { return calls_; }

  // The policy of the run in progress, or nullptr.
  static PlatformPolicy* active();

  // What the callbacks decide; public so that tests can ask them directly.
  bool skip_link(uint8_t node, uint8_t link);
  bool bus_override(uint8_t node, uint8_t link, uint8_t* secondary, uint8_t* subordinate);
  bool device_list(uint8_t node, uint8_t link, const uint8_t** list);
  void device_caps(uint8_t node, uint8_t link, uint8_t depth, uint32_t id, uint8_t device_link, uint8_t* width_in,
                   uint8_t* width_out, uint16_t* freq_cap);
  void cpu_link_limits(uint8_t node_a, uint8_t link_a, uint8_t node_b, uint8_t link_b, uint8_t* width_a_to_b,
                       uint8_t* width_b_to_a, uint16_t* freq_limit);
  void io_link_limits(uint8_t node, uint8_t link, uint8_t depth, uint8_t* width_down, uint8_t* width_up,
                      uint16_t* freq_limit);
  bool skip_regang(uint8_t node_a, uint8_t link_a, uint8_t node_b, uint8_t link_b);
  bool custom_traffic();
  // True for the nodes the platform tunes itself; for those the description
  // gives values for, writes them first, through the platform functions.
  bool custom_buffers(uint8_t node);
  void io_port_override(uint8_t node, uint8_t link, uint8_t depth, uint8_t device_link, uint8_t* width_in,
                        uint8_t* width_out, uint8_t* freq);
  void cpu_port_override(uint8_t node, uint8_t link, uint8_t* width_in, uint8_t* width_out, uint8_t* freq);
  void event(uint32_t event_class, uint32_t code, const uint8_t* payload);

  void count_call(const char* callback) { ++calls_[callback]; }

 private:
  PlatformDesc desc_;
  std::vector<const uint8_t*> topology_list_;
  PlatformConfig config_{};
  std::vector<Event> events_;
  std::map<std::string, unsigned> calls_;
  PlatformPolicy* previous_;
};

}  // namespace fabric_sim
