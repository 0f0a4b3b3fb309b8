// Boards built in the model with a tolerant list (K = 1) as the host's
// topology list: whatever single coherent link is dead, the coherent phase
// brings up every processor the boot processor can still reach, with routes
// that the routing check follows clean and whose channel dependencies have no
// cycle. A link is killed by a Link Failure that stays set at one of its ends,
// each end in turn: found at the end discovery explores, or only at the far
// end, where nothing answers the probe.
#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <string>

#include "coherent/coherent_fixture.h"
#include "topology/tolerant_list.h"

namespace {

using topology::CoherentLink;
using topology::Fabric;

struct BoardCase {
  const char* name;
  sim::Family family;
  int processors;
  int boot;
  std::vector<std::pair<int, int>> joined;  // processor pairs; links numbered in order at each processor
};

// Each processor's links numbered 0, 1, 2, ... in the order its pairs are listed.
Fabric fabric_of(const BoardCase& c) {
  Fabric f;
  f.processors = c.processors;
  f.boot = c.boot;
  std::vector<int> next_link(c.processors, 0);
  for (const auto& [a, b] : c.joined) f.links.push_back({{a, next_link[a]++}, {b, next_link[b]++}});
  return f;
}

// The processors the boot processor still reaches without link `dead`
// (-1: none dead), worked out on the board's pairs.
int reachable(const BoardCase& c, int dead) {
  std::vector<bool> seen(c.processors, false);
  std::deque<int> pending{c.boot};
  seen[c.boot] = true;
  int count = 1;
  while (!pending.empty()) {
    const int p = pending.front();
    pending.pop_front();
    for (int i = 0; i < static_cast<int>(c.joined.size()); ++i) {
      const auto [a, b] = c.joined[i];
      const int other = a == p ? b : b == p ? a : -1;
      if (i == dead || other < 0 || seen[other]) continue;
      seen[other] = true;
      ++count;
      pending.push_back(other);
    }
  }
  return count;
}

const BoardCase kBoards[] = {
    {"ring5", sim::Family::k10h, 5, 0, {{0, 1}, {1, 2}, {2, 3}, {3, 4}, {4, 0}}},
    {"grid6_diagonal", sim::Family::k10h, 6, 0, {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {2, 4}, {3, 5}, {4, 5}, {0, 3}}},
    {"ladder8",
     sim::Family::k10h,
     8,
     0,
     {{0, 1}, {0, 2}, {1, 3}, {2, 3}, {2, 4}, {3, 5}, {4, 5}, {4, 6}, {5, 7}, {6, 7}}},
    {"chain3_booting_at_an_end", sim::Family::k10h, 3, 2, {{0, 1}, {1, 2}}},
    {"pair_of_two_links", sim::Family::k10h, 2, 0, {{0, 1}, {0, 1}}},
    {"square_diagonal_0Fh", sim::Family::k0Fh, 4, 0, {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {0, 2}}},
};

// One run: a board, and the link that is dead (-1: none) at one of its ends.
struct DeadLink {
  BoardCase board;
  int dead = -1;
  int end = 0;  // 0: the link's first end, 1: its second
};

void PrintTo(const DeadLink& r, std::ostream* out) {
  *out << r.board.name << (r.dead < 0 ? ", whole" : ", link " + std::to_string(r.dead) + (r.end == 0 ? " a" : " b"));
}

std::vector<DeadLink> dead_links() {
  std::vector<DeadLink> runs;
  for (const BoardCase& board : kBoards) {
    runs.push_back({board, -1, 0});
    for (int i = 0; i < static_cast<int>(board.joined.size()); ++i)
      runs.insert(runs.end(), {{board, i, 0}, {board, i, 1}});
  }
  return runs;
}

class TolerantBoard : public coherent_test::CoherentTest, public ::testing::WithParamInterface<DeadLink> {
 protected:
  // The board, with a Link Failure that sticks at one end of the dead link.
  void build_board(const Fabric& fabric) {
    const DeadLink& r = GetParam();
    sim::ProcessorSpec described;
    described.family = r.board.family;
    if (described.family == sim::Family::k0Fh) described.capacity_field = 2;  // eight nodes
    for (int p = 0; p < fabric.processors; ++p) board.add_processor(described);
    board.set_boot_position(fabric.boot);
    for (int i = 0; i < static_cast<int>(fabric.links.size()); ++i) {
      const CoherentLink& l = fabric.links[i];
      if (i == r.dead) {
        const topology::LinkEnd& failing = r.end == 0 ? l.a : l.b;
        sim::Processor& p = board.processor(failing.processor);
        sim::ProcessorLinkSpec link = p.params().links[failing.link];
        link.failure = sim::LinkFailure::kSticks;
        p.set_link(static_cast<uint8_t>(failing.link), link);
      }
      board.join(l.a.processor, static_cast<uint8_t>(l.a.link), l.b.processor, static_cast<uint8_t>(l.b.link));
    }
  }

  void expect_reachable_up_clean(int expected_nodes) {
    EXPECT_EQ(state.last_node + 1, expected_nodes);
    int routing = 0;
    for (int p = 0; p < board.processor_count(); ++p) routing += board.processor(p).routing_enabled() ? 1 : 0;
    EXPECT_EQ(routing, expected_nodes);
    const sim::Processor& boot = board.processor(board.boot_position());
    EXPECT_EQ(sim::nb_regs::kNodeCount.get(boot.f(0).peek(sim::nb_regs::kNodeId)) + 1u,
              static_cast<unsigned>(expected_nodes));
    for (const coherent_test::Event& e : events) EXPECT_NE(e.code, uint32_t{EV_COH_UNMATCHED});
    expect_clean_routing();
    const sim::DependencyVerdict dependencies = board.check_channel_dependencies();
    EXPECT_TRUE(dependencies.acyclic()) << sim::verdict_text(dependencies);
  }
};

TEST_P(TolerantBoard, ReachableProcessorsComeUpClean) {
  if (!topology::can_tell_shapes_apart()) GTEST_SKIP() << "built without nauty: no tolerant lists";
  const Fabric fabric = fabric_of(GetParam().board);
  const std::vector<std::vector<uint8_t>> list = topology::tolerant_list(fabric, 1).bytes();
  std::vector<const uint8_t*> pointers;
  for (const std::vector<uint8_t>& g : list) pointers.push_back(g.data());
  pointers.push_back(nullptr);
  config.topology_list = pointers.data();
  build_board(fabric);
  run();
  expect_reachable_up_clean(reachable(GetParam().board, GetParam().dead));
}

INSTANTIATE_TEST_SUITE_P(Boards, TolerantBoard, ::testing::ValuesIn(dead_links()),
                         [](const ::testing::TestParamInfo<DeadLink>& row) {
                           const DeadLink& r = row.param;
                           return std::string(r.board.name) +
                                  (r.dead < 0 ? "_whole"
                                              : "_link" + std::to_string(r.dead) + (r.end == 0 ? "_a" : "_b"));
                         });

}  // namespace
