// Properties the module's results must have on every consistent machine, not
// only the checks of one run:
//  - a board without faults passes every check, after each boot and call;
//  - every split link (two sublinks of one family 10h link running apart)
//    ends at a pair of frequencies the sublinks allow, on any board, with any
//    fault;
//  - a boot across a warm reset converges;
//  - a second call of fabric_init, without a reset, leaves the state the
//    first left;
//  - no second call and no second boot ends with fewer nodes than the first.
// Each machine is booted twice across a warm reset on one board and called
// twice without one on another (sim/boot.h). A machine that breaks a
// property is minimised: parts are taken away while it still breaks it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "fabric-sim/description/description.h"

namespace fabric_sim {

enum class Property { kCleanWithoutFaults, kSublinkPairs, kBootsConverge, kSecondCallRepeats, kNoNodeLost };

struct PropertyInfo {
  Property property;
  const char* key;   // "second-call", in file names
  const char* text;  // "a second call leaves the state the first left"
};
const std::vector<PropertyInfo>& all_properties();
const PropertyInfo& info_of(Property property);

struct Violation {
  Property property;
  std::string problem;  // the first thing that breaks it: "second call: processor 0 link 2 frequency code: ..."
  // What kind of break it is, without the numbers of its places ("second
  // call: processor # link # frequency code"): minimising keeps the kind, so
  // that a smaller machine does not trade the break for another.
  std::string kind;
};

struct PropertyVerdict {
  // Which properties the machine is held to. A board with faults need not
  // pass its checks; nor need one whose boot processor's southbridge link is
  // one of its coherent links (the module walks it as the southbridge chain
  // all the same, so bus 0 is mapped down a coherent link). A Link Failure that appears once its register is
  // written is there from the start of a second call or boot; one due at the
  // warm reset is there from the second boot on: then the later call or boot
  // has other links to work with.
  bool without_faults = false;
  bool same_links_on_second_call = true;
  bool same_links_after_warm_reset = true;
  std::vector<Violation> violations;
  bool applies(Property property) const;
  bool violates(Property property) const;
  bool holds() const { return violations.empty(); }
};

// Runs the machine as the properties ask and tells which it breaks. Throws
// DescriptionError for a machine the model refuses to build.
PropertyVerdict check_properties(const MachineDescription& machine);

// A consistent machine: the links' starts agree (starts_consistent), every
// chain has a device, and the boot processor's southbridge link leads
// somewhere, to a chain or to another processor. The generator makes only
// such machines, and minimising keeps to them.
bool consistent(const MachineDescription& machine);

// A smaller machine that still breaks `property` in the same way, as small as taking away one
// part at a time (a fault, a policy, a device, a chain, a processor or link,
// a starting state, a capability) makes it. Every machine tried keeps its
// links' starts consistent and, when it has one, a host graph generated for
// what it has become.
MachineDescription minimise(const MachineDescription& machine, const Violation& violation);

// The minimised machine as a description file: the property and the problem
// in its first lines, then where it came from (`origin`).
std::string violation_text(const MachineDescription& minimised, const Violation& violation, const std::string& origin);
// "second-call-1a2b3c4d.toml": the property's key and a hash of the text.
std::string violation_file_name(Property property, const std::string& text);

// ---- `fabric-sim properties`: many machines, or described ones ----

struct PropertiesOptions {
  size_t machines = 1000;
  uint64_t seed = 1;
  unsigned jobs = 0;  // 0: every core
  std::string keep;   // a folder for the minimised violations; empty: none are written
  std::ostream* progress = nullptr;
};

struct MachineCheck {
  std::string name;    // "generated-1-17", or the file
  std::string origin;  // how to make it again
  PropertyVerdict verdict;
  std::string error;                   // the model refused it (a described machine)
  std::vector<std::string> minimised;  // the files written for its violations, in their order
};

struct PropertiesResult {
  std::string source;  // "1000 machines generated from seed 1", "3 described machines"
  std::vector<MachineCheck> machines;
  size_t violations() const;
  bool holds() const;
};

PropertiesResult check_generated(const PropertiesOptions& options);
PropertiesResult check_described(const std::vector<std::string>& files, const PropertiesOptions& options);
void write_properties(std::ostream& out, const PropertiesResult& result);
// Only the closing line.
void write_properties_verdict(std::ostream& out, const PropertiesResult& result);

}  // namespace fabric_sim
