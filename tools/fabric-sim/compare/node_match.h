// Processors compared as processors, not as numbers: the module's discovery
// numbers nodes in its own fixed order (link order from the boot processor),
// which need not be the order the machine's firmware chose. Each processor of
// the dump is matched to the processor of the run that is joined by the same
// links (same link numbers at both ends) to the same neighbours and hosts the
// same chains; the boot processor is node 0 on both.
#pragma once

#include <vector>

#include "dump/imported_machine.h"
#include "fabric-sim/compare/compare.h"
#include "sim/board.h"

namespace fabric_sim {

// `machine` as read from the dump, `run` as read from the board after the
// run (both by the dump library's reader: link kinds and chains); `board`
// gives the positions and the links the run's processors are joined by.
// Among the matchings that keep the most links, chains and link kinds, the
// one closest to the machine's own numbering is taken. A processor of the
// dump with no counterpart in the run has no module node.
std::vector<MatchedNode> match_nodes(const dump::ImportedMachine& machine, const dump::ImportedMachine& run,
                                     const sim::Board& board);

// How many of the machine's coherent links the matching carries onto links of the board.
size_t matched_links(const dump::ImportedMachine& machine, const sim::Board& board,
                     const std::vector<MatchedNode>& nodes);

}  // namespace fabric_sim
