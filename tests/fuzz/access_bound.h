// The most configuration accesses one fabric_init can make, whatever the
// hardware and the callbacks answer: each loop of the module is bounded by a
// table size, a field width or a count the module keeps itself. docs/budgets.md
// ("The bound on one run's accesses") derives it term by term; the terms carry
// the same names here.
// An access is one write of port 0xCF8 (a field write is two: read, write).
#pragma once

#include <cstdint>

namespace fuzz {

inline constexpr uint32_t kNodes = 8;   // route targets and node numbers 0 to 7
inline constexpr uint32_t kLinks = 8;   // links of a family 10h processor (family 0Fh: 3)
inline constexpr uint32_t kPairs = 64;  // the port table: 64 pairs, 128 ends
inline constexpr uint32_t kPorts = 2 * kPairs;
inline constexpr uint32_t kConfigMaps = 4;  // chains walked: one per configuration map entry
inline constexpr uint32_t kUnitIds = 31;    // entries of a list's first section that are followed
inline constexpr uint32_t kCapabilitySteps = 48;

// A capability search: per block the identification, status and pointer
// reads and the block's own header.
inline constexpr uint32_t kFind = 4 * kCapabilitySteps;

// Entry: family key and model (4), the key again (2), node 0's capacity (1).
inline constexpr uint32_t kEntry = 7;

// Discovery, per node: routes along the tree to the node and to the next (2 x 8),
// the route back (default link: 2, write: 1), node ID and routing enable (2 + 2);
// per link: the failure check (6) and the link type (1), then the probe:
// route (1), family key (2), token (1), capacity (1), token write (2), default
// link (2) (a probe nobody answers: route, family key and one more read).
// One pass over the nodes, after an earlier run's processors are put back:
// node 0's node count (1), then at most seven rounds, each trying every node
// but node 0 still routing: its token and routing off (2 + 2), the routing of
// the others still to do (at most 6), routing back on (2). Once, when
// discovery is abandoned: each link's type and stop (3) and 8 routes.
inline constexpr uint32_t kOpenNode = 2 * kNodes + 3 + 2 + 2;
inline constexpr uint32_t kLinkCheck = 6 + 1;
inline constexpr uint32_t kProbe = 1 + 2 + 1 + 1 + 2 + 2;
inline constexpr uint32_t kDiscoveryPass = kNodes * (kOpenNode + kLinks * (kLinkCheck + kProbe));
inline constexpr uint32_t kPutBackTry = 2 + 2 + (kNodes - 2) + 2;
inline constexpr uint32_t kPutBackEarlierRun = 1 + (kNodes - 1) * (kNodes - 1) * kPutBackTry;
inline constexpr uint32_t kAbandon = 3 * kLinks + kNodes;
inline constexpr uint32_t kDiscovery = kPutBackEarlierRun + kDiscoveryPass + kAbandon;

// Routes of the matched graph: one entry per node and target; core count
// (2), totals (6) and the configuration limit (2) per node.
inline constexpr uint32_t kRoutes = kNodes * kNodes;
inline constexpr uint32_t kFinish = kNodes * (2 + 6 + 2);

// IO chains: the southbridge link (1); each node's links: failure check and
// type (7); per chain its map (bus numbers 2 + 2, the entry on every node 8);
// a list's first section (a search and a field write per entry); per device
// pair its search and four reads and a write (6), and the attempt that ends
// a chain (a search and five more).
inline constexpr uint32_t kChainMap = 2 + 2 + kNodes;
inline constexpr uint32_t kListedUnitIds = kUnitIds * (kFind + 2);
inline constexpr uint32_t kDevice = kFind + 6;
inline constexpr uint32_t kChainEnd = kFind + 5;
inline constexpr uint32_t kChains =
    1 + kNodes * kLinks * kLinkCheck + kConfigMaps * (kChainMap + kListedUnitIds + kChainEnd) + kPairs * kDevice;

// Links: per processor end, its capabilities (3) and the frequency limit
// (node count 1, per node 5 divide and 3 clock reads) at gathering, the code
// of an unpaired other sublink at each of the sublink fix-up's two runs (2),
// and at programming regang (2), widths (2), frequency and the two fast-link
// enables (6); per IO end its capabilities and identification (4), widths (2),
// frequency (2) and the searches for the retry and Gen3 blocks with their
// writes (2 x (search + 2)). Every end counted at the dearer kind.
inline constexpr uint32_t kProcessorEnd = 3 + 1 + kNodes * 8 + 2 + 2 + 2 + 6;
inline constexpr uint32_t kIoEnd = 4 + 2 + 2 + 2 * (kFind + 2);
inline constexpr uint32_t kEnd = kProcessorEnd > kIoEnd ? kProcessorEnd : kIoEnd;
inline constexpr uint32_t kLinkProgramming = kPorts * kEnd;

// Tuning: family 0Fh traffic distribution of two nodes (two routing reads and
// writes, 2 x 2 x 7 buffer fields of 2, the third links: type and 4 fields),
// then buffers: per end of a family 10h node up to 6, per family 0Fh node its
// three links' allocations (4 each), and in fabrics of seven or more the
// revision (9) and chain (4) reads, per link type and four counts (10), and
// two more fields (4). Each counted at the dearer family.
inline constexpr uint32_t kTraffic = 4 + 2 * 2 * 7 * 2 + 2 * (1 + 4 * 2);
inline constexpr uint32_t kBuffers10h = kPorts * 6;
inline constexpr uint32_t kBuffers0Fh = kNodes * (3 * 4 + 9 + 4 + 3 * 10 + 4);
inline constexpr uint32_t kBuffers = kBuffers10h > kBuffers0Fh ? kBuffers10h : kBuffers0Fh;

inline constexpr uint32_t kAccessBound =
    kEntry + kDiscovery + kRoutes + kFinish + kChains + kLinkProgramming + kTraffic + kBuffers;

}  // namespace fuzz
