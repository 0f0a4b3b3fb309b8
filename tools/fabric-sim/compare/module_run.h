// The module's run on a board, kept for the comparison: the board after the
// run (read as a machine would be), the run read back as the reports have
// it, and every register written during the run, found by the register that
// took the write rather than by the address it was sent to (discovery and
// unit numbering address the same register by several numbers). The writes
// are the module's, and those the platform's callbacks make in its place (a
// custom-buffers policy's values).
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <utility>

#include "fabric-sim/description/description.h"
#include "fabric-sim/run/run.h"
#include "sim/board.h"

namespace fabric_sim {

class ModuleRun {
 public:
  // Builds the board, runs the module with the description's policies, and reads back.
  explicit ModuleRun(const MachineDescription& description);

  const sim::Board& board() const { return *board_; }
  const RunResult& result() const { return result_; }

  // Whether the module wrote register `reg` of the board's processor at `position`, function `function`.
  bool wrote_processor(int position, uint8_t function, uint16_t reg) const;
  // Whether it wrote register `reg` of device `depth` of the chain behind (position, link).
  bool wrote_device(int position, uint8_t link, size_t depth, uint16_t reg) const;

 private:
  bool wrote(const sim::ConfigFunction* function, uint16_t reg) const;

  std::unique_ptr<sim::Board> board_;
  RunResult result_;
  std::set<std::pair<const sim::ConfigFunction*, uint16_t>> written_;
};

}  // namespace fabric_sim
