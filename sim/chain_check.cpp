// Chain sanity after a run, from the model's registers alone: each chain the
// boot processor's map reaches owns its own buses, the numbered devices of a
// chain own their own unit IDs, and every processor that routes holds the
// same map as the boot processor (a request must leave any node the same way).
#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/format.h"
#include "sim/processor_regs.h"

namespace sim {
namespace {

std::string chain_name(const IoChain& chain) {
  return format("the chain behind processor %u link %u", static_cast<unsigned>(chain.position()), chain.link());
}

// Pairs a chain with the boot map entry that reaches it, so that the bus check can name both. The
// pointer is borrowed and holds only while the board keeps the chain.
struct MappedChain {
  const IoChain* chain;
  ConfigMapEntry entry;
};

// Both ends are inclusive: buses 0-1 and 1-3 overlap because 0 <= 3 and 1 <= 1, while 0-1 and 2-3
// do not because 2 <= 1 fails.
bool overlap(unsigned a_first, unsigned a_last, unsigned b_first, unsigned b_last) {
  return a_first <= b_last && b_first <= a_last;
}

// The first enabled entry of the boot processor's map naming the chain's node and link.
bool find_entry(const Board& board, const IoChain& chain, ConfigMapEntry* found) {
  for (uint8_t i = 0; i < nb_regs::kConfigMapEntries; ++i) {
    const ConfigMapEntry entry = board.config_map_entry(board.boot_position(), i);
    // The map holds node IDs but a chain knows its processor by board position, so the node is
    // translated before the two are compared.
    if (entry.enabled && entry.link == chain.link() && board.position_of_node(entry.node) == chain.position()) {
      *found = entry;
      return true;
    }
  }
  return false;
}

void check_bus_ranges(const std::vector<MappedChain>& mapped, std::vector<std::string>* problems) {
  for (size_t i = 0; i < mapped.size(); ++i) {
    // Starting at i + 1 takes each pair once, so a clash gives one problem and a chain is not
    // compared with itself.
    for (size_t j = i + 1; j < mapped.size(); ++j) {
      const ConfigMapEntry& a = mapped[i].entry;
      const ConfigMapEntry& b = mapped[j].entry;
      if (!overlap(a.bus_base, a.bus_limit, b.bus_base, b.bus_limit)) continue;
      problems->push_back(chain_name(*mapped[i].chain) +
                          format(" (map entry %u, buses 0x%02X-0x%02X) and ", a.index, a.bus_base, a.bus_limit) +
                          chain_name(*mapped[j].chain) +
                          format(" (map entry %u, buses 0x%02X-0x%02X) share buses", b.index, b.bus_base, b.bus_limit));
    }
  }
}

void check_unit_ranges(const IoChain& chain, std::vector<std::string>* problems) {
  for (size_t i = 0; i < chain.size(); ++i) {
    const IoDevice& a = chain.device(i);
    // A base unit ID of 0 counts as not numbered; several such devices on one chain are no clash.
    if (a.base_unit_id() == 0) continue;
    for (size_t j = i + 1; j < chain.size(); ++j) {
      const IoDevice& b = chain.device(j);
      if (b.base_unit_id() == 0) continue;
      // The last ID is inclusive: base 4 with 3 units ends at 6, so a device based at 7 is clear
      // of it and one based at 6 overlaps.
      const unsigned a_last = a.base_unit_id() + a.unit_count() - 1u;
      const unsigned b_last = b.base_unit_id() + b.unit_count() - 1u;
      if (!overlap(a.base_unit_id(), a_last, b.base_unit_id(), b_last)) continue;
      problems->push_back(chain_name(chain) + format(": devices %u (unit IDs %u-%u) and %u (unit IDs %u-%u) overlap",
                                                     static_cast<unsigned>(i), a.base_unit_id(), a_last,
                                                     static_cast<unsigned>(j), b.base_unit_id(), b_last));
    }
  }
}

void check_identical_maps(const Board& board, std::vector<std::string>* problems) {
  const int boot = board.boot_position();
  for (int position = 0; position < board.processor_count(); ++position) {
    if (position == boot || !board.processor(position).routing_enabled()) continue;
    for (uint8_t i = 0; i < nb_regs::kConfigMapEntries; ++i) {
      const uint16_t reg = nb_regs::config_map(i);
      // Whole registers are compared, so a difference in an entry that is not enabled is reported
      // too. peek gives the stored value without faults or read hooks.
      const uint32_t mine = board.processor(position).f(1).peek(reg);
      const uint32_t boots = board.processor(boot).f(1).peek(reg);
      if (mine == boots) continue;
      problems->push_back(
          format("processor %u configuration map entry %u reads 0x%08X, the boot processor's "
                 "(processor %u) 0x%08X",
                 static_cast<unsigned>(position), i, mine, static_cast<unsigned>(boot), boots));
    }
  }
}

}  // namespace

CheckResult Board::check_chains() const {
  CheckResult result{"chains", {}};
  // With no processors there is no boot map to read, so the result carries no problems.
  if (processors_.empty()) return result;
  std::vector<MappedChain> mapped;
  for (const auto& chain : chains_) {
    ConfigMapEntry entry;
    // A chain that no enabled entry reaches is left out without a problem: neither its buses nor
    // its unit IDs are checked.
    if (find_entry(*this, *chain, &entry)) mapped.push_back({chain.get(), entry});
  }
  check_bus_ranges(mapped, &result.problems);
  for (const MappedChain& m : mapped) check_unit_ranges(*m.chain, &result.problems);
  check_identical_maps(*this, &result.problems);
  return result;
}

}  // namespace sim
