// Configuration requests from the boot processor travelling over the coherent
// links of a board, hop by hop, and their responses coming back.
#include <gtest/gtest.h>

#include <string>

#include "sim/board.h"

namespace {

using sim::Board;
using sim::Family;
using sim::ProcessorSpec;

constexpr uint32_t kAllOnes = 0xFFFFFFFFu;

// Bus 0 registers below 0x100 through ports 0xCF8/0xCFC.
uint32_t port_value(uint8_t device, uint8_t fn, uint16_t reg) {
  return 0x80000000u | uint32_t{device} << 11 | uint32_t{fn} << 8 | reg;
}
uint32_t read_cfg(sim::Machine& m, uint8_t device, uint8_t fn, uint16_t reg) {
  m.io_write32(0xCF8, port_value(device, fn, reg));
  return m.io_read32(0xCFC);
}
void write_cfg(sim::Machine& m, uint8_t device, uint8_t fn, uint16_t reg, uint32_t value) {
  m.io_write32(0xCF8, port_value(device, fn, reg));
  m.io_write32(0xCFC, value);
}

// F0 0x64 bits 10:8 come from the description: the processor that answers
// tells itself by them.
ProcessorSpec marked(uint8_t southbridge_link, Family family = Family::k10h) {
  ProcessorSpec s;
  s.family = family;
  s.southbridge_link = southbridge_link;
  return s;
}
uint32_t mark_of(uint8_t southbridge_link) { return uint32_t{southbridge_link} << 8; }

// Family 10h routing words: request route 8:0, response 17:9, broadcast 26:18,
// each with bit 0 for the node itself and bit 1 + L for link L.
constexpr uint32_t route_over(uint8_t link) { return 0x201u << (link + 1); }
constexpr uint32_t kRouteToSelf = 0x40201;

// Node ID and enabled routing through the back doors.
void number(sim::Processor& p, uint8_t node) {
  p.f(0).poke_field(0x60, 2, 0, node);
  p.f(0).poke_field(0x6C, 0, 0, 0);
}

bool has_fault_containing(const sim::Machine& m, const std::string& text) {
  for (const std::string& f : m.faults()) {
    if (f.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(BoardRouting, NoProcessorsLeavesTheBenchWiring) {
  Board board;
  EXPECT_EQ(board.route(sim::CfgRequest{0, 0x18, 0, 0x60}, false), nullptr);
  sim::Processor p(&board, marked(3));
  board.attach(0, 0x18, &p);
  EXPECT_EQ(read_cfg(board, 0x18, 0, 0x64), mark_of(3));
  EXPECT_TRUE(board.faults().empty());
}

TEST(BoardRouting, JoinRejectsImpossibleLinks) {
  Board board;
  board.add_processor();
  board.add_processor(marked(0, Family::k0Fh));
  board.add_processor();
  board.join(0, 1, 2, 5);
  EXPECT_EQ(board.peer(0, 1).kind, sim::LinkPeer::kProcessor);
  EXPECT_EQ(board.peer(0, 1).position, 2);
  EXPECT_EQ(board.peer(2, 5).link, 1);
  EXPECT_EQ(board.processor(2).f(4).read(0xB8), 0x03u);  // link 5 now coherent

  struct Case {
    int a;
    uint8_t link_a;
    int b;
    uint8_t link_b;
    const char* why;
  } cases[] = {
      {0, 1, 1, 0, "link 1 of position 0 is joined already"},
      {1, 0, 2, 5, "link 5 of position 2 is joined already"},
      {0, 2, 1, 3, "family 0Fh has links 0 to 2"},
      {0, 8, 1, 0, "no link 8"},
      {0, 2, 0, 3, "a processor joined to itself"},
      {0, 2, 3, 0, "no processor at position 3"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_THROW(board.join(c.a, c.link_a, c.b, c.link_b), std::invalid_argument);
  }
  for (int i = 0; i < 5; ++i) board.add_processor();
  EXPECT_THROW(board.add_processor(), std::invalid_argument);
}

// A joined link comes up 8 bits wide, or at the narrower end's width:
//   position 0 link 0: max 16 in, 16 out; position 1 link 0: max 4 in (code 5), 8 out
//   0 -> 1 runs 4 bits (code 5 out at 0, in at 1); 1 -> 0 runs 8 bits (code 0)
TEST(BoardRouting, JoinBringsLinksUpAtACommonWidth) {
  Board board;
  board.add_processor();
  ProcessorSpec narrow;
  narrow.links[0].max_width_in_code = 5;
  narrow.links[0].max_width_out_code = 0;
  board.add_processor(narrow);
  board.join(0, 0, 1, 0);
  EXPECT_EQ(board.processor(0).width_out_code(0), 5);
  EXPECT_EQ(board.processor(1).width_in_code(0), 5);
  EXPECT_EQ(board.processor(1).width_out_code(0), 0);
  EXPECT_EQ(board.processor(0).width_in_code(0), 0);
  EXPECT_EQ(board.processor(0).frequency_code(0), 0);
}

// Before routing is enabled anywhere the boot processor takes every request
// for devices 0x18 to 0x1F itself.
TEST(BoardRouting, BootProcessorAnswersForEveryNodeAtFirst) {
  Board board;
  board.add_processor(marked(1));
  board.add_processor(marked(2));
  board.join(0, 0, 1, 0);
  for (uint8_t device = 0x18; device <= 0x1F; ++device) {
    SCOPED_TRACE(device);
    EXPECT_EQ(read_cfg(board, device, 0, 0x64), mark_of(1));
  }
  board.set_boot_position(1);
  EXPECT_EQ(read_cfg(board, 0x1B, 0, 0x64), mark_of(2));
  EXPECT_TRUE(board.faults().empty());
}

// Two processors, position 0 link 1 to position 1 link 2, programmed by
// configuration writes the way discovery does it:
//   node 0 F0 0x6C = 0      routing enabled on the boot processor
//   node 0 F0 0x44 = 0x804  requests and responses for node 1 over link 1
//   node 1 F0 0x6C reads 0x9: routing disabled, default link 2 (the arrival link)
TEST(BoardRouting, SecondProcessorReachedOnlyOnceARouteExists) {
  Board board;
  board.add_processor(marked(0));
  board.add_processor(marked(3));
  board.join(0, 1, 1, 2);
  write_cfg(board, 0x18, 0, 0x6C, 0);
  EXPECT_EQ(read_cfg(board, 0x19, 0, 0x64), mark_of(0));  // node 0's entry 1 still routes to itself

  write_cfg(board, 0x18, 0, 0x44, route_over(1));
  EXPECT_EQ(read_cfg(board, 0x19, 0, 0x64), mark_of(3));
  EXPECT_EQ(read_cfg(board, 0x19, 0, 0x6C), 0x9u);

  // Route back to node 0 over link 2, node ID 1, then routing on.
  write_cfg(board, 0x19, 0, 0x40, route_over(2));
  write_cfg(board, 0x19, 0, 0x60, 1);
  write_cfg(board, 0x19, 0, 0x6C, 0x8);
  EXPECT_TRUE(board.processor(1).routing_enabled());
  EXPECT_EQ(read_cfg(board, 0x19, 0, 0x64), mark_of(3));
  EXPECT_TRUE(board.faults().empty());
}

// A coherent link carries nothing when at either end its Link Failure does
// not clear, or End Of Chain or Transmitter Off is set: a request over it is
// master-aborted (all ones) without a fault, whichever end shows it.
TEST(BoardRouting, ALinkThatIsDownAtEitherEndCarriesNothing) {
  struct Case {
    const char* what;
    int position;  // the end that shows it, -1 for none
    void (*show)(sim::ProcessorLinkSpec& l);
  } cases[] = {
      {"nothing", -1, [](sim::ProcessorLinkSpec&) {}},
      {"Link Failure that sticks, near end", 0,
       [](sim::ProcessorLinkSpec& l) { l.failure = sim::LinkFailure::kSticks; }},
      {"Link Failure that sticks, far end", 1,
       [](sim::ProcessorLinkSpec& l) { l.failure = sim::LinkFailure::kSticks; }},
      {"End Of Chain, near end", 0, [](sim::ProcessorLinkSpec& l) { l.end_of_chain = true; }},
      {"End Of Chain, far end", 1, [](sim::ProcessorLinkSpec& l) { l.end_of_chain = true; }},
      {"Transmitter Off, near end", 0, [](sim::ProcessorLinkSpec& l) { l.transmitter_off = true; }},
      {"Transmitter Off, far end", 1, [](sim::ProcessorLinkSpec& l) { l.transmitter_off = true; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board board;
    board.add_processor(marked(0));
    board.add_processor(marked(3));
    if (c.position >= 0) {
      const uint8_t link = c.position == 0 ? 1 : 2;
      sim::ProcessorLinkSpec described = board.processor(c.position).params().links[link];
      c.show(described);
      board.processor(c.position).set_link(link, described);
    }
    board.join(0, 1, 1, 2);
    write_cfg(board, 0x18, 0, 0x6C, 0);
    write_cfg(board, 0x18, 0, 0x44, route_over(1));
    const bool down = c.position >= 0;
    EXPECT_EQ(board.link_down(0, 1), down);
    EXPECT_EQ(board.link_down(1, 2), down);
    EXPECT_EQ(read_cfg(board, 0x19, 0, 0x64), down ? kAllOnes : mark_of(3));
    EXPECT_TRUE(board.faults().empty()) << board.faults().front();
  }
}

TEST(BoardRouting, NodeEnabledBeforeItHasARouteBackIsLost) {
  Board board;
  board.add_processor(marked(0));
  board.add_processor(marked(3));
  board.join(0, 1, 1, 2);
  write_cfg(board, 0x18, 0, 0x6C, 0);
  write_cfg(board, 0x18, 0, 0x44, route_over(1));
  write_cfg(board, 0x19, 0, 0x6C, 0x8);  // its entry for node 0 still routes to itself
  ASSERT_TRUE(board.faults().empty());

  EXPECT_EQ(read_cfg(board, 0x19, 0, 0x64), kAllOnes);
  ASSERT_EQ(board.faults().size(), 1u);
  EXPECT_TRUE(has_fault_containing(board, "response"));
  EXPECT_TRUE(has_fault_containing(board, "processor position 1"));

  const uint32_t entry_before = board.processor(1).route_entry(0);
  write_cfg(board, 0x19, 0, 0x40, route_over(2));  // the write is dropped as well
  EXPECT_EQ(board.processor(1).route_entry(0), entry_before);
  EXPECT_EQ(entry_before, kRouteToSelf);
}

// Three processors in a line, 0 -(link 0 : link 0)- 1 -(link 1 : link 3)- 2,
// with routes set through the back doors.
class ThreeInALine : public testing::Test {
 protected:
  void SetUp() override {
    for (uint8_t mark = 0; mark < 3; ++mark) board.add_processor(marked(mark));
    board.join(0, 0, 1, 0);
    board.join(1, 1, 2, 3);
    number(p(0), 0);
    route(0, 1, route_over(0));
    route(0, 2, route_over(0));
  }
  sim::Processor& p(int position) { return board.processor(position); }
  void route(int position, uint8_t target, uint32_t word) { p(position).f(0).poke(0x40 + 4 * target, word); }
  void number_middle() {
    route(1, 0, route_over(0));
    route(1, 2, route_over(1));
    number(p(1), 1);
  }
  Board board;
};

TEST_F(ThreeInALine, FarNodeReachedAfterTheMiddleRoutes) {
  EXPECT_EQ(read_cfg(board, 0x1A, 0, 0x64), mark_of(1));  // the middle one takes it while its routing is off
  number_middle();
  EXPECT_EQ(read_cfg(board, 0x1A, 0, 0x64), mark_of(2));
  EXPECT_EQ(p(2).f(0).peek(0x6C), 0x1u | 3u << 2);  // default link 3, where the request came in
  EXPECT_TRUE(board.faults().empty());
}

TEST_F(ThreeInALine, BrokenRoutesMasterAbortWithAFault) {
  struct Case {
    int position;
    uint8_t target;
    uint32_t word;
    const char* expected;
  } cases[] = {
      {1, 2, route_over(0), "loops at hop 2, processor position 1: link 0 leads back to processor position 0"},
      {0, 2, route_over(3), "at hop 1, processor position 0: it leaves on link 3, which is not connected"},
      {1, 2, 0, "at hop 2, processor position 1: its request route names no link"},
      {1, 2, route_over(0) | route_over(1), "at hop 2, processor position 1: its request route names several"},
      {1, 0, kRouteToSelf, "response of processor position 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    board.clear_faults();
    route(0, 2, route_over(0));
    number_middle();
    route(c.position, c.target, c.word);
    EXPECT_EQ(read_cfg(board, 0x1A, 0, 0x64), kAllOnes);
    ASSERT_EQ(board.faults().size(), 1u);
    EXPECT_TRUE(has_fault_containing(board, c.expected)) << board.faults()[0];
  }
}

// A request goes the way its routes say at the moment it travels: a route
// that worked a moment ago does not carry the next request once a write
// through the ports or a back door has changed it.
//   node 1 F0 0x48 = 0           entry for node 2 names no link: lost there
//   node 1 F0 0x48 over link 0   back to position 0: a loop
//   node 1 F0 0x6C bit 0 = 1     routing off: the middle one takes it (mark 1)
TEST_F(ThreeInALine, RequestsFollowEveryChangeOfTheRoutes) {
  struct Case {
    const char* change;
    void (*apply)(Board& b);
    uint32_t expected;
    const char* fault;
  } cases[] = {
      {"route removed through the ports", [](Board& b) { write_cfg(b, 0x19, 0, 0x48, 0); }, kAllOnes,
       "its request route names no link"},
      {"route turned back by a back door", [](Board& b) { b.processor(1).f(0).poke(0x48, route_over(0)); }, kAllOnes,
       "loops at hop 2"},
      {"routing disabled on the middle one", [](Board& b) { b.processor(1).f(0).poke_field(0x6C, 0, 0, 1); },
       mark_of(1), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.change);
    board.clear_faults();
    number_middle();
    ASSERT_EQ(read_cfg(board, 0x1A, 0, 0x64), mark_of(2));
    c.apply(board);
    EXPECT_EQ(read_cfg(board, 0x1A, 0, 0x64), c.expected);
    if (c.fault == nullptr) {
      EXPECT_TRUE(board.faults().empty());
    } else {
      ASSERT_EQ(board.faults().size(), 1u);
      EXPECT_TRUE(has_fault_containing(board, c.fault)) << board.faults()[0];
    }
  }
}

// The default link (F0 0x6C bits 3:2 and bit 8) reads as the link the last
// request came in on, sublinks included, and also on a node already routing.
TEST(BoardRouting, DefaultLinkFollowsTheArrivalLink) {
  Board board;
  board.add_processor();
  board.add_processor();
  board.join(0, 1, 1, 5);
  board.join(0, 2, 1, 3);
  number(board.processor(0), 0);
  board.processor(0).f(0).poke(0x44, route_over(1));
  EXPECT_EQ(read_cfg(board, 0x19, 0, 0x6C), 0x1u | 1u << 2 | 1u << 8);  // link 5: 1 in 3:2, 1 in bit 8

  board.processor(1).f(0).poke(0x40, route_over(5));
  number(board.processor(1), 1);
  board.processor(0).f(0).poke(0x44, route_over(2));
  EXPECT_EQ(read_cfg(board, 0x19, 0, 0x6C), 3u << 2);  // reached again, now over link 3
  EXPECT_TRUE(board.faults().empty());
}

// With the log off the accesses still reach the registers and are counted;
// only the entries are not kept.
TEST(BoardRouting, LogOffStillCountsEveryAccess) {
  Board board;
  board.add_processor(marked(1));
  board.set_logging(false);
  write_cfg(board, 0x18, 0, 0x40, route_over(0));
  EXPECT_EQ(read_cfg(board, 0x18, 0, 0x40), route_over(0));
  EXPECT_TRUE(board.log().empty());
  EXPECT_EQ(board.access_counts().config_writes, 1u);
  EXPECT_EQ(board.access_counts().config_reads, 1u);
  EXPECT_EQ(board.access_counts().port_writes, 3u);  // two addresses and one datum
  EXPECT_EQ(board.access_counts().port_reads, 1u);
  EXPECT_TRUE(board.faults().empty());
}

TEST(BoardRouting, MissingFunctionAndChainLinkAreFaults) {
  Board board;
  board.add_processor(marked(0, Family::k0Fh));
  EXPECT_EQ(read_cfg(board, 0x18, 4, 0x80), kAllOnes);
  EXPECT_TRUE(has_fault_containing(board, "no function 4"));

  board.clear_faults();
  board.add_chain(0, 2);
  number(board.processor(0), 0);
  board.processor(0).f(0).poke(0x44, 0x808);  // family 0Fh: requests and responses over link 2
  EXPECT_EQ(read_cfg(board, 0x19, 0, 0x64), kAllOnes);
  EXPECT_TRUE(has_fault_containing(board, "link 2, which leads to an IO chain"));
}

}  // namespace
