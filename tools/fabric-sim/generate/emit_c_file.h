// The pieces of the file emit-c writes, shared by the file's frame
// (emit_c.cpp) and its callbacks (emit_c_callbacks.cpp).
#pragma once

#include <cstddef>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "fabric-sim/description/description.h"
#include "fabric-sim/generate/emit_c.h"

namespace fabric_sim {
namespace emit {

// A callback's parameters as fabric_init.h declares them.
struct Param {
  const char* type;
  const char* name;
};

struct Signature {
  const char* result;
  std::vector<Param> params;
};

inline const Signature kEvent{"void",
                              {{"uint32_t", "event_class"}, {"uint32_t", "code"}, {"const uint8_t*", "payload"}}};

// The firmware's side of on_event, one documented name for each form.
inline const char* const kEventFunction = "fabric_platform_event";
inline const char* const kNamedEventFunction = "fabric_platform_event_named";

// The parameters after `opening` ("static void board_on_event("), wrapped
// to lines of at most 100 columns, continuation lines indented four.
std::string parameter_list(const Signature& s, size_t opening = 0);

// The generated file, written piece by piece: the heading, the topology
// list, one static function per callback the policies ask for, and the
// PlatformConfig that names them.
class CFile {
 public:
  CFile(const MachineDescription& d, const EmitOptions& o) : d_(d), o_(o), p_(d.platform) {}

  std::string text();

 private:
  std::string name(const std::string& what) const { return o_.prefix + "_" + what; }

  void heading();
  void function(const char* member, const Signature& s, const std::string& comment,
                const std::vector<std::string>& body);
  void topology_list();

  // The callbacks (emit_c_callbacks.cpp), each written only when a policy asks for it.
  void skip_link();
  void bus_override();
  void device_list();
  void device_caps();
  void cpu_link_limits();
  void io_link_limits();
  void skip_regang();
  void custom_traffic();
  void custom_buffers();
  void io_port_override();
  void cpu_port_override();
  void event();

  void config();

  const MachineDescription& d_;
  const EmitOptions& o_;
  const PlatformDesc& p_;
  std::ostringstream out_;
  std::string topology_list_;
  std::vector<std::pair<std::string, std::string>> members_;
};

}  // namespace emit
}  // namespace fabric_sim
