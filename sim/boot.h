// A boot across a warm reset, as firmware does it: the fabric bring-up runs,
// the board is warm-reset so that the widths and frequencies it programmed
// take effect, and the bring-up runs again. The second boot must converge: it
// programs what the links already run at (no further reset is needed) and
// ends with the nodes, routes, unit IDs and bus numbers of the first.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "sim/board.h"

namespace sim {

// What convergence compares, read from the model's registers after a boot
// (no access, no side effect). Two outcomes of one board list the same
// items in the same order.
struct BoardOutcome {
  struct Item {
    std::string what;  // "processor 1 node ID", "processor 0 link 2 frequency code"
    uint32_t value = 0;
    std::string shown;  // the value as a message gives it
  };
  // Who is who and how requests travel: routing enable, node IDs, node
  // counts and core totals, routing tables, traffic distribution,
  // configuration maps, link bus numbers, the chain devices' unit IDs.
  std::vector<Item> fabric;
  // What a warm reset applies: every link end's widths and frequency, the
  // regang bits, the fast-link enables, the buffer counts and allocations.
  std::vector<Item> settings;
};

BoardOutcome read_outcome(const Board& board);

// The convergence check ("convergence"): the settings after the second boot
// are those the warm reset left (each one that is not names what would change
// at another warm reset), and the fabric after it is the first boot's (each
// item that is not is named with both values).
CheckResult check_convergence(const BoardOutcome& first, const BoardOutcome& after_reset, const BoardOutcome& second);

// Two boots of one board. Record is what the caller's boot returned.
template <class Record>
struct BootsAcrossWarmReset {
  struct Boot {
    Record record;                    // the caller's: its events, its report
    std::vector<CheckResult> checks;  // Board::check_all after the boot
    BoardOutcome outcome;
  };
  Boot first;
  BoardOutcome after_reset;  // as the warm reset left the board
  Boot second;
  CheckResult convergence;
  bool converged() const { return convergence.ok(); }
};

// Runs boot(1) on the board, applies a warm reset, runs boot(2). boot(n) is
// one call of the module as the caller makes it (its configuration, its
// event recorder, what it reads back) and returns what it recorded. The
// model's checks are taken after each boot; the first boot's faults and
// access log are cleared before the second, so that each boot's checks, cost
// and trace are its own.
template <class BootCall>
auto boot_across_warm_reset(Board& board, BootCall&& boot)
    -> BootsAcrossWarmReset<std::invoke_result_t<BootCall&, int>> {
  BootsAcrossWarmReset<std::invoke_result_t<BootCall&, int>> boots;
  const auto run = [&board, &boot](int number, auto& into) {
    into.record = boot(number);
    into.checks = board.check_all();
    into.outcome = read_outcome(board);
  };
  run(1, boots.first);
  board.clear_faults();
  board.clear_log();
  board.warm_reset();
  boots.after_reset = read_outcome(board);
  run(2, boots.second);
  boots.convergence = check_convergence(boots.first.outcome, boots.after_reset, boots.second.outcome);
  return boots;
}

}  // namespace sim
