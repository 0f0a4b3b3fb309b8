// The readers of a description's sections, each from its Table: the
// processors and coherent links, the IO chains, the link faults and the
// platform's policies. description.cpp puts them together into a machine.
// Each reader takes every key of its table on its own (Table::attempt), so
// that a check reports each mistake, however many a section holds.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "fabric-sim/description/description.h"
#include "fabric-sim/description/names.h"
#include "fabric-sim/description/toml_table.h"

namespace fabric_sim {
namespace reader {

// Each processor link is joined, chained or left free; never two of these.
class LinkUse {
 public:
  void claim(const Table& t, const std::string& key, LinkEnd end, const std::string& what) {
    auto [it, fresh] = uses_.emplace(std::make_pair(end.position, end.link), Use{t.line(), what});
    if (!fresh) {
      t.fail(key, processor_name(end.position) + " link " + std::to_string(end.link) + " is already " +
                      it->second.what + " at line " + std::to_string(it->second.line) + "; a link has one far end");
    }
  }

 private:
  struct Use {
    int line;
    std::string what;
  };
  std::map<std::pair<int, uint8_t>, Use> uses_;
};

// A processor link named by a position key and a link key, both checked
// against the processors described.
LinkEnd link_end(const Table& t, const std::vector<ProcessorDesc>& processors, const std::string& position_key,
                 const std::string& link_key);

ProcessorDesc read_processor(const Table& t);
CoherentLinkDesc read_coherent(const Table& t, const std::vector<ProcessorDesc>& processors, LinkUse& use);
ChainDesc read_chain(const Table& t, const std::vector<ProcessorDesc>& processors, LinkUse& use);
// `seen` holds the links already given a fault: a link's faults are described once.
LinkFaultDesc read_fault(const Table& t, const std::vector<ProcessorDesc>& processors,
                         std::set<std::pair<int, uint8_t>>& seen);
PlatformDesc read_platform(const Table& t);

}  // namespace reader
}  // namespace fabric_sim
