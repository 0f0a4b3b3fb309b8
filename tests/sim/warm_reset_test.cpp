// The warm-reset check: both ends of every physical link must have been
// given the same widths and frequency, within what each end can do, and the
// two sublinks of a processor link must run at a combination they allow.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "sim/board.h"
#include "sim/io_device_regs.h"
#include "sim/processor_regs.h"

namespace {

using namespace sim;

// Programmed values of one end, poked as the module would leave them.
void program_processor(Board& board, int position, uint8_t link, uint8_t in, uint8_t out, uint8_t freq) {
  const nb_regs::Reg control = nb_regs::link_reg(link, nb_regs::kLinkControl);
  const nb_regs::Reg frequency = nb_regs::link_reg(link, nb_regs::kLinkFrequency);
  RegisterFile& fn = board.processor(position).f(control.function);
  fn.poke_field(control.offset, nb_regs::kWidthIn.hi, nb_regs::kWidthIn.lo, in);
  fn.poke_field(control.offset, nb_regs::kWidthOut.hi, nb_regs::kWidthOut.lo, out);
  fn.poke_field(frequency.offset, nb_regs::kFrequency.hi, nb_regs::kFrequency.lo, freq);
}

void program_device(IoDevice& device, uint8_t link, uint8_t in, uint8_t out, uint8_t freq) {
  const uint16_t control = static_cast<uint16_t>(device.slave_block() + io_regs::link_control(link));
  const uint16_t frequency = static_cast<uint16_t>(device.slave_block() + io_regs::link_frequency(link));
  device.f0().poke_field(control, io_regs::kWidthIn.hi, io_regs::kWidthIn.lo, in);
  device.f0().poke_field(control, io_regs::kWidthOut.hi, io_regs::kWidthOut.lo, out);
  device.f0().poke_field(frequency, io_regs::kFrequency.hi, io_regs::kFrequency.lo, freq);
}

void set_regang(Board& board, int position, uint8_t link) {
  board.processor(position).f(0).poke_field(nb_regs::per_link(nb_regs::kLinkExtendedControl, link), 0, 0, 1);
}

// Two family 10h processors joined on both sublinks of link 0 (0 <-> 1 and
// 4 <-> 5 of processor 1), sublinks 8 bits wide; a chain of two devices on
// processor 0 link 2, device 1 hanging on device 0's link 1.
//   processor links: 16-bit maximum on link 2, frequencies 0xFFF5 (family default)
//   devices: 8-bit links, frequencies 0x0075 (200, 400, 600, 800, 1000 MHz)
class WarmReset : public ::testing::Test {
 public:  // the cases' lambdas reach in
  WarmReset() {
    ProcessorSpec params;
    for (uint8_t l : {0, 1, 4, 5}) params.links[l].max_width_in_code = params.links[l].max_width_out_code = 0;
    board.add_processor(params);
    board.add_processor(params);
    board.join(0, 0, 1, 1);
    board.join(0, 4, 1, 5);
    IoChain& chain = board.add_chain(0, 2);
    chain.add_device();
    chain.add_device();
  }
  IoDevice& device(size_t i) { return board.chain_at(0, 2)->device(i); }
  // Every link programmed to agree: 8 bits, 1000 MHz (code 6) everywhere.
  void program_agreeing() {
    for (uint8_t l : {0, 4}) program_processor(board, 0, l, 0, 0, 6);
    for (uint8_t l : {1, 5}) program_processor(board, 1, l, 0, 0, 6);
    program_processor(board, 0, 2, 0, 0, 6);
    program_device(device(0), 0, 0, 0, 6);
    program_device(device(0), 1, 0, 0, 6);
    program_device(device(1), 0, 0, 0, 6);
  }
  Board board;
};

TEST_F(WarmReset, ResetValuesAndAgreeingEndsPass) {
  CheckResult result = board.check_warm_reset();
  EXPECT_TRUE(result.ok()) << result.problems.front();
  program_agreeing();
  result = board.check_warm_reset();
  EXPECT_TRUE(result.ok()) << result.problems.front();
  EXPECT_TRUE(board.faults().empty());
}

// Each case starts from the agreeing board and breaks one rule; the problem
// must name the link by both its ends.
TEST_F(WarmReset, FindsEachBrokenRule) {
  struct Case {
    const char* what;
    std::function<void(WarmReset&)> change;
    size_t problems;
    std::vector<std::string> expected;  // texts the first problem holds
  };
  const Case cases[] = {
      {"width mismatch: processor 0 sends 4 bits (code 5), processor 1 receives 8",
       [](WarmReset& t) { program_processor(t.board, 0, 0, 0, 5, 6); },
       1,
       {"processor 0 link 0 <-> processor 1 link 1", "transmits 4 bits (code 5)", "receives 8 bits (code 0)"}},
      {"frequency 1600 MHz (code 9) is above the devices' 0x0075",
       [](WarmReset& t) {
         program_device(t.device(0), 1, 0, 0, 9);
         program_device(t.device(1), 0, 0, 0, 9);
       },
       2,  // one per end
       {"device 0 behind processor 0 link 2 (its link 1) <-> device 1 behind processor 0 link 2 (its link 0)",
        "frequency code 9", "0x0075"}},
      {"sublinks at 2000 MHz (code 11) and 800 MHz (code 5): 11 allows only 6",
       [](WarmReset& t) {
         program_processor(t.board, 0, 0, 0, 0, 11);
         program_processor(t.board, 1, 1, 0, 0, 11);
         program_processor(t.board, 0, 4, 0, 0, 5);
         program_processor(t.board, 1, 5, 0, 0, 5);
       },
       2,  // one per processor
       {"processor 0 link 0 (code 11)", "link 4 (code 5)"}},
      {"regang bit on one end only",
       [](WarmReset& t) { set_regang(t.board, 0, 0); },
       1,
       {"processor 0 link 0 <-> processor 1 link 1", "regang bit is set on processor 0 link 0 only"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    program_agreeing();
    c.change(*this);
    const CheckResult result = board.check_warm_reset();
    ASSERT_EQ(result.problems.size(), c.problems);
    for (const std::string& text : c.expected) {
      EXPECT_NE(result.problems[0].find(text), std::string::npos) << result.problems[0];
    }
  }
}

// Allowed sublink pairs of the table (H: L): 13: 2, 4, 7; 9: 0, 2, 5; and
// equal codes. Lower codes are always on the second sublink here.
TEST_F(WarmReset, AllowedSublinkCombinationsPass) {
  const std::pair<uint8_t, uint8_t> allowed[] = {{13, 7}, {13, 2}, {9, 5}, {9, 0}, {7, 4}, {5, 2}, {2, 0}, {11, 6}};
  for (const auto& [high, low] : allowed) {
    SCOPED_TRACE(std::to_string(high) + " with " + std::to_string(low));
    ProcessorSpec params;
    params.links[0].freq_cap = params.links[1].freq_cap = params.links[4].freq_cap = params.links[5].freq_cap = 0x3FFF;
    Board b;
    b.add_processor(params);
    b.add_processor(params);
    b.join(0, 0, 1, 1);
    b.join(0, 4, 1, 5);
    program_processor(b, 0, 0, 0, 0, high);
    program_processor(b, 1, 1, 0, 0, high);
    program_processor(b, 0, 4, 0, 0, low);
    program_processor(b, 1, 5, 0, 0, low);
    const CheckResult result = b.check_warm_reset();
    EXPECT_TRUE(result.ok()) << result.problems.front();
  }
}

// Link 0 of both processors at 2000 MHz (code 11) beside their second
// sublinks at 200 MHz (code 0), which 11 does not allow. A second sublink
// whose Link Failure sticks does not run and imposes nothing; one whose Link
// Failure bit is set but would clear on a write-back is a passing fault: the
// link runs, and the pair is refused.
TEST(WarmResetFailure, AFailureThatSticksImposesNothingAPassingOneDoes) {
  for (const LinkFailure failure : {LinkFailure::kSticks, LinkFailure::kClears}) {
    SCOPED_TRACE(failure == LinkFailure::kSticks ? "sticks" : "clears");
    Board board;
    ProcessorSpec params;
    params.links[4].failure = failure;
    board.add_processor(params);
    board.add_processor(params);
    board.join(0, 0, 1, 0);
    board.join(0, 4, 1, 4);
    for (int p : {0, 1}) {
      program_processor(board, p, 0, 0, 0, 11);
      program_processor(board, p, 4, 0, 0, 0);
    }
    const CheckResult result = board.check_warm_reset();
    bool clash = false;
    for (const std::string& problem : result.problems)
      clash |= problem.find("do not allow this pair") != std::string::npos;
    EXPECT_EQ(clash, failure == LinkFailure::kClears);
  }
}

// A Link Failure that shows once the link is touched: the register's stored
// bit stays clear (the failure is added as the bit is read), yet the sublink
// has failed and imposes nothing, as one whose failure sticks.
TEST(WarmResetFailure, FailureThatAppearedImposesNothingOnItsPartner) {
  Board board;
  ProcessorSpec params;
  params.links[4].failure = LinkFailure::kAppearsLater;
  board.add_processor(params);
  board.add_processor(ProcessorSpec{});
  board.join(0, 0, 1, 0);
  board.join(0, 4, 1, 4);
  program_processor(board, 0, 0, 0, 0, 11);
  program_processor(board, 1, 0, 0, 0, 11);
  const nb_regs::Reg control = nb_regs::link_reg(4, nb_regs::kLinkControl);
  RegisterFile& fn = board.processor(0).f(control.function);
  ASSERT_FALSE(board.check_warm_reset().ok()) << "11 beside 0, both running";
  fn.write(control.offset, fn.peek(control.offset));  // touched: the failure appears
  ASSERT_EQ(nb_regs::kLinkFailure.get(fn.peek(control.offset)), 0u) << "not in the stored bits";
  ASSERT_TRUE(board.processor(0).link_failure_stuck(4));
  const CheckResult result = board.check_warm_reset();
  for (const std::string& p : result.problems) EXPECT_EQ(p.find("processor 0 link 0"), std::string::npos) << p;
}

// Reganged on both ends: link 0 runs 16 bits although each sublink can do 8,
// and the second sublinks' registers are not looked at.
TEST_F(WarmReset, RegangedLinkRunsSixteenBitsOverBothSublinks) {
  program_agreeing();
  set_regang(board, 0, 0);
  set_regang(board, 1, 1);
  program_processor(board, 0, 0, 1, 1, 6);
  program_processor(board, 1, 1, 1, 1, 6);
  program_processor(board, 0, 4, 5, 0, 0);  // left over from before the regang: ignored
  const CheckResult result = board.check_warm_reset();
  EXPECT_TRUE(result.ok()) << result.problems.front();
}

}  // namespace
