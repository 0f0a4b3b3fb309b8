// The warm reset of a board: the fields that take effect at the reset (link
// widths, frequencies, regang, fast-link enables, buffer counts) and the
// sticky status stay; everything else the module writes returns to its reset
// value. Link failures move on across the reset, a link whose ends disagree
// does not come up, and a board can start in the state an earlier boot left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/board.h"
#include "sim/io_device_regs.h"
#include "sim/processor_regs.h"

namespace {

using namespace sim;

constexpr uint8_t kWidth8 = 0;
constexpr uint8_t kWidth16 = 1;

RegisterFile& link_file(Board& board, int position, uint8_t link) {
  return board.processor(position).f(nb_regs::link_block(link).function);
}
uint16_t link_offset(uint8_t link, uint16_t reg) { return nb_regs::link_reg(link, reg).offset; }

// Two family 10h processors, P0 L0 to P1 L0; P0's chain of one device on L2.
class BoardWarmReset : public ::testing::Test {
 protected:
  BoardWarmReset() {
    board.add_processor();
    board.add_processor();
    board.join(0, 0, 1, 0);
    board.add_chain(0, 2).add_device();
  }
  IoDevice& device() { return board.chain_at(0, 2)->device(0); }
  Board board;
};

// Each register as the module leaves it after a boot (both ends of link 0
// agreeing, so that it comes up), and as it reads after the warm reset: its
// reset value, or what it held.
TEST_F(BoardWarmReset, ProgrammedLinkSettingsStayAndTheRestResets) {
  struct Case {
    const char* what;
    int position;
    uint8_t function;
    uint16_t offset;
    uint32_t programmed;
    uint32_t after;
  };
  // Family 10h route to self: request bit 0, response bit 9, broadcast bit 18.
  constexpr uint32_t kRouteToSelf = 0x00040201;
  const Case cases[] = {
      {"route for node 1 (reset: to self)", 1, 0, 0x44, 0x00040402, kRouteToSelf},
      {"node ID, node count, core total", 1, 0, 0x60, 0x00030011, 0},
      {"link transaction control bit 15", 0, 0, 0x68, 0x00008000, 0},
      {"routing enabled (reset: disabled, default link 0)", 1, 0, 0x6C, 0x00000000, 0x00000001},
      {"core total high bits", 0, 0, 0x160, 0x00010000, 0},
      {"traffic distribution", 0, 0, 0x164, 0x00030107, 0},
      {"configuration map entry 0", 0, 1, 0xE0, 0x1F000203, 0},
      {"link 2 bus numbers", 0, 0, 0xD4, 0x001F0000, 0},
      {"P0 link 0 widths: 16 bits each way, maxima 16", 0, 0, 0x84, 0x11110000, 0x11110000},
      {"P1 link 0 widths", 1, 0, 0x84, 0x11110000, 0x11110000},
      {"P0 link 0 frequency code 12, capability 0xFFF5", 0, 0, 0x88, 0xFFF50C00, 0xFFF50C00},
      {"P1 link 0 frequency code 12", 1, 0, 0x88, 0xFFF50C00, 0xFFF50C00},
      {"link 0 buffer counts", 1, 0, 0x90, 0x01346136, 0x01346136},
      {"link 0 fast-link retry enable", 0, 0, 0x130, 0x00000001, 0x00000001},
      {"link 0 Gen3 fast-link enable", 0, 0, 0x170, 0x00000008, 0x00000008},
      {"SRI-to-XBAR buffers", 0, 3, 0x70, 0x10000000, 0x10000000},
      {"XBAR-to-SRI buffers", 0, 3, 0x78, 0x00002500, 0x00002500},
      {"link 0 buffer tuning", 0, 3, 0x148, 0x0000C0AA, 0x0000C0AA},
  };
  for (const Case& c : cases) board.processor(c.position).f(c.function).poke(c.offset, c.programmed);
  RegisterFile& io = device().f0();
  const uint16_t slave = device().slave_block();
  io.poke(slave, io_regs::kBaseUnitId.put(io.peek(slave), 1));
  io.poke(io_regs::kStatusCommand, io.peek(io_regs::kStatusCommand) | 0x0006);
  io.poke_field(static_cast<uint16_t>(slave + io_regs::kLinkControl0), io_regs::kWidthOut, kWidth8);
  io.poke_field(static_cast<uint16_t>(slave + io_regs::kLinkFrequency0), io_regs::kFrequency, 6);
  const uint32_t command_reset = io.reset_value(io_regs::kStatusCommand);

  board.warm_reset();

  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(board.processor(c.position).f(c.function).peek(c.offset), c.after);
  }
  EXPECT_EQ(device().base_unit_id(), 0) << "unit IDs return to 0";
  EXPECT_EQ(io.peek(io_regs::kStatusCommand), command_reset);
  EXPECT_EQ(device().frequency_code(0), 6);
  EXPECT_EQ(device().width_out_code(0), kWidth8);
  EXPECT_FALSE(board.processor(1).routing_enabled());
  EXPECT_TRUE(board.faults().empty());
}

// A Link Failure across the reset, on P0 L0. "Touched" is the module's
// failure check before the reset: a read, then the word written back as read.
// After the reset: whether the failure sticks, what the first read shows,
// and what a read shows after a 1 is written back.
TEST_F(BoardWarmReset, LinkFailuresMoveOnAcrossTheReset) {
  struct Case {
    const char* what;
    LinkFailure failure;
    bool touched;
    bool stuck;
    uint32_t first_read;
    uint32_t after_write_back;
  };
  const Case cases[] = {
      {"none", LinkFailure::kNone, true, false, 0, 0},
      {"clears, cleared by the first boot: gone", LinkFailure::kClears, true, false, 0, 0},
      {"clears, left set: still set, still clears", LinkFailure::kClears, false, false, 1, 0},
      {"sticks", LinkFailure::kSticks, true, true, 1, 1},
      {"appears later, never written: still to appear", LinkFailure::kAppearsLater, false, false, 0, 1},
      {"appears later, appeared: now sticks from the first read", LinkFailure::kAppearsLater, true, true, 1, 1},
      {"after a warm reset: now sticks", LinkFailure::kAfterWarmReset, false, true, 1, 1},
  };
  const uint16_t control = link_offset(0, nb_regs::kLinkControl);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Board b;
    ProcessorSpec failing;
    failing.links[0].failure = c.failure;
    b.add_processor(failing);
    b.add_processor();
    b.join(0, 0, 1, 0);
    RegisterFile& f0 = b.processor(0).f(0);
    if (c.touched) {
      f0.write(control, f0.read(control));
      (void)f0.read(control);
    }
    b.warm_reset();
    EXPECT_EQ(b.processor(0).link_failure_stuck(0), c.stuck);
    EXPECT_EQ(nb_regs::kLinkFailure.get(f0.read(control)), c.first_read);
    f0.write(control, nb_regs::kLinkFailure.put(f0.peek(control), 1));
    EXPECT_EQ(nb_regs::kLinkFailure.get(f0.read(control)), c.after_write_back);
  }
}

TEST(WarmResetFailure, FailureDueAtTheWarmResetIsNotThereBefore) {
  Board b;
  ProcessorSpec failing;
  failing.links[0].failure = LinkFailure::kAfterWarmReset;
  b.add_processor(failing);
  b.add_processor();
  b.join(0, 0, 1, 0);
  RegisterFile& f0 = b.processor(0).f(0);
  const uint16_t control = link_offset(0, nb_regs::kLinkControl);
  for (int read = 0; read < 2; ++read) EXPECT_EQ(nb_regs::kLinkFailure.get(f0.read(control)), 0u);
  f0.write(control, f0.peek(control));
  EXPECT_EQ(nb_regs::kLinkFailure.get(f0.read(control)), 0u);
  EXPECT_FALSE(b.processor(0).link_failure_stuck(0));
}

// Ends that disagree at the reset do not train: the link's processor ends
// show a failure that sticks and carry nothing. Here the frequency codes
// differ, 12 at P0 and 6 at P1.
TEST_F(BoardWarmReset, LinkWhoseEndsDisagreeDoesNotComeUp) {
  link_file(board, 0, 0).poke_field(link_offset(0, nb_regs::kLinkFrequency), nb_regs::kFrequency, 12);
  link_file(board, 1, 0).poke_field(link_offset(0, nb_regs::kLinkFrequency), nb_regs::kFrequency, 6);
  board.warm_reset();
  for (int position : {0, 1}) {
    SCOPED_TRACE(position);
    EXPECT_TRUE(board.processor(position).link_failure_stuck(0));
    EXPECT_EQ(nb_regs::kLinkFailure.get(link_file(board, position, 0).peek(link_offset(0, nb_regs::kLinkControl))), 1u);
  }
  EXPECT_EQ(board.processor(0).frequency_code(0), 12) << "the settings stay as programmed";
  EXPECT_FALSE(board.processor(0).link_failure_stuck(2)) << "the chain link agrees and comes up";
}

// Both sublinks of link 0, 8 bits each, P0 L0 / L4 to P1 L0 / L4.
class SublinksWarmReset : public ::testing::Test {
 protected:
  SublinksWarmReset() {
    ProcessorSpec params;
    for (uint8_t l : {0, 4}) params.links[l].max_width_in_code = params.links[l].max_width_out_code = kWidth8;
    board.add_processor(params);
    board.add_processor(params);
    board.join(0, 0, 1, 0);
    board.join(0, 4, 1, 4);
  }
  void regang(int position) {
    board.processor(position).f(0).poke_field(nb_regs::per_link(nb_regs::kLinkExtendedControl, 0), nb_regs::kRegang, 1);
  }
  void program_sixteen_bits(int position) {
    link_file(board, position, 0).poke_field(link_offset(0, nb_regs::kLinkControl), nb_regs::kWidthIn, kWidth16);
    link_file(board, position, 0).poke_field(link_offset(0, nb_regs::kLinkControl), nb_regs::kWidthOut, kWidth16);
  }
  uint32_t type_flags(int position, uint8_t link) {
    return nb_regs::kLinkTypeFlags.get(link_file(board, position, link).peek(link_offset(link, nb_regs::kLinkType)));
  }
  uint32_t max_width_in(int position, uint8_t link) {
    return nb_regs::kMaxWidthIn.get(link_file(board, position, link).peek(link_offset(link, nb_regs::kLinkControl)));
  }
  Board board;
};

// Reganged at both ends, the link comes up as one: 16 bits on sublink 0,
// which now reports 16-bit maxima; sublink 1 reads unconnected.
TEST_F(SublinksWarmReset, RegangedAtBothEndsComesUpAsOneLink) {
  for (int position : {0, 1}) {
    regang(position);
    program_sixteen_bits(position);
  }
  board.warm_reset();
  for (int position : {0, 1}) {
    SCOPED_TRACE(position);
    const Processor& p = board.processor(position);
    EXPECT_TRUE(p.regang_bit(0));
    EXPECT_EQ(max_width_in(position, 0), kWidth16);
    EXPECT_EQ(p.width_in_code(0), kWidth16);
    EXPECT_EQ(type_flags(position, 0), nb_regs::kLinkTypeCoherent);
    EXPECT_EQ(type_flags(position, 4), nb_regs::kLinkTypeUnconnected);
    EXPECT_FALSE(p.link_failure_stuck(0));
    EXPECT_FALSE(p.link_failure_stuck(4));
  }
  const CheckResult check = board.check_warm_reset();
  EXPECT_TRUE(check.ok()) << check.problems.front();
}

TEST_F(SublinksWarmReset, RegangAtOneEndOnlyBringsNeitherSublinkUp) {
  regang(0);
  board.warm_reset();
  for (int position : {0, 1}) {
    for (uint8_t link : {0, 4}) {
      SCOPED_TRACE(std::to_string(position) + " " + std::to_string(link));
      EXPECT_TRUE(board.processor(position).link_failure_stuck(link));
    }
  }
}

// A board described as an earlier boot left it: the starting frequency code
// and widths read back as the registers' values at reset, at both ends,
// whatever the cold-reset negotiation would have chosen, and stay so across
// a warm reset; a ganged link reads as one.
TEST(WarmStart, DescribedSettingsAreTheResetValues) {
  ProcessorSpec params;
  params.southbridge_link = 2;
  ProcessorLinkSpec& coherent = params.links[0];
  coherent.max_width_in_code = coherent.max_width_out_code = kWidth8;
  params.links[4] = coherent;
  coherent.ganged = true;
  coherent.start_frequency = 12;
  coherent.start_width_in = coherent.start_width_out = kWidth16;
  params.links[2].start_frequency = 6;
  params.links[2].start_width_in = params.links[2].start_width_out = kWidth8;
  Board board;
  board.add_processor(params);
  board.add_processor(params);
  board.join(0, 0, 1, 0);
  board.join(0, 4, 1, 4);
  IoDeviceSpec device;
  device.links[0].start_frequency = 6;
  device.links[0].start_width_in = device.links[0].start_width_out = kWidth8;
  const IoDevice& southbridge = board.add_chain(0, 2).add_device(device);

  for (int reset = 0; reset < 2; ++reset) {
    SCOPED_TRACE(reset == 0 ? "as described" : "after a warm reset");
    for (int position : {0, 1}) {
      const Processor& p = board.processor(position);
      EXPECT_EQ(p.frequency_code(0), 12);
      EXPECT_EQ(p.width_in_code(0), kWidth16);
      EXPECT_EQ(p.width_out_code(0), kWidth16);
      EXPECT_TRUE(p.regang_bit(0));
      EXPECT_EQ(nb_regs::kLinkTypeFlags.get(p.f(4).peek(link_offset(4, nb_regs::kLinkType))),
                nb_regs::kLinkTypeUnconnected);
    }
    EXPECT_EQ(board.processor(0).frequency_code(2), 6);
    EXPECT_EQ(southbridge.frequency_code(0), 6);
    EXPECT_EQ(southbridge.width_in_code(0), kWidth8);
    const CheckResult check = board.check_warm_reset();
    EXPECT_TRUE(check.ok()) << check.problems.front();
    board.warm_reset();
  }
}

}  // namespace
