// Which coherent links of a described board discovery can record, given its
// faults. square-4 is the square P0-P1-P3-P2-P0 with links, in order:
//   0: P0 L0 - P1 L0    1: P0 L1 - P2 L0    2: P1 L1 - P3 L0    3: P2 L1 - P3 L1
// Discovery numbers P0 N0, P1 N1 (over P0 L0), P2 N2 (P0 L1), P3 N3 (P1 L1),
// and records link 3 from P2, the end it explores first.
#include "fabric-sim/campaign/board_fabric.h"

#include <gtest/gtest.h>

#include "fabric-sim/run/run.h"

namespace fabric_sim {
namespace {

const std::string kSquare = std::string(FABRIC_SOURCE_DIR) + "/examples/machines/square-4.toml";

MachineDescription square_with(const std::vector<std::pair<LinkEnd, sim::LinkFailure>>& faults) {
  MachineDescription m = load_description(kSquare);
  for (const auto& [end, failure] : faults) {
    LinkFaultDesc f;
    f.where = end;
    f.failure = failure;
    m.faults.push_back(f);
  }
  return m;
}

struct FabricCase {
  const char* name;
  std::vector<std::pair<LinkEnd, sim::LinkFailure>> faults;
  std::vector<size_t> kept, lost, dying;
  std::vector<int> reached;  // by position, in the order discovery numbers them
};

TEST(BoardFabric, LinksLostBeforeDiscoveryAndThoseThatDieAfter) {
  using F = sim::LinkFailure;
  const FabricCase cases[] = {
      {"no fault", {}, {0, 1, 2, 3}, {}, {}, {0, 1, 2, 3}},
      // A failure that stays set at one end kills the link for both.
      {"stuck at P3 L0", {{{3, 0}, F::kSticks}}, {0, 1, 3}, {2}, {}, {0, 1, 2, 3}},
      // Rising at P2 L1, explored first: the check raises it, P3's probe finds nothing.
      {"rising at P2 L1", {{{2, 1}, F::kAppearsLater}}, {0, 1, 2}, {3}, {}, {0, 1, 2, 3}},
      // Rising at P3 L1, explored second: P2's probe records the link before.
      {"rising at P3 L1", {{{3, 1}, F::kAppearsLater}}, {0, 1, 2, 3}, {}, {3}, {0, 1, 2, 3}},
      // Links 0 and 1 lost: P0 reaches nothing more.
      {"stuck at P0 L0 and P0 L1", {{{0, 0}, F::kSticks}, {{0, 1}, F::kSticks}}, {2, 3}, {0, 1}, {}, {0}},
      // Link 0 lost first (at P0 L0, explored first): P2 becomes N1 and P3
      // N2 over link 3, so link 2 is then explored from P3, where it rises too.
      {"rising at P0 L0 and P3 L0",
       {{{0, 0}, F::kAppearsLater}, {{3, 0}, F::kAppearsLater}},
       {1, 3},
       {0, 2},
       {},
       {0, 2, 3}},
      // Passing failures leave every link.
      {"clearing at P0 L0", {{{0, 0}, F::kClears}}, {0, 1, 2, 3}, {}, {}, {0, 1, 2, 3}},
  };
  for (const FabricCase& c : cases) {
    SCOPED_TRACE(c.name);
    const BoardFabric b = board_fabric(square_with(c.faults));
    EXPECT_EQ(b.kept, c.kept);
    EXPECT_EQ(b.lost, c.lost);
    EXPECT_EQ(b.dying, c.dying);
    EXPECT_EQ(b.reached(), c.reached);
    EXPECT_EQ(b.fabric.links.size(), b.kept.size());
    // The module, run on the board, numbers the same processors in the same order.
    const RunResult run = run_machine(square_with(c.faults));
    std::vector<int> numbered(run.processors.size(), -1);
    for (const ProcessorView& p : run.processors) {
      if (p.numbered) numbered.at(p.node) = p.position;
    }
    numbered.resize(c.reached.size());
    EXPECT_EQ(numbered, c.reached);
  }
}

}  // namespace
}  // namespace fabric_sim
