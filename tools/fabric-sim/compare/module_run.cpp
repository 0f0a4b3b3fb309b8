/*
 * Builds a simulated board, runs the module on it with a recorder in the request path, and reads
 * the outcome back. Later queries resolve a position to the same ConfigFunction address that the
 * recorder noted, so the recorded keys mean something only for this board.
 */
#include "fabric-sim/compare/module_run.h"

#include "fabric-sim/description/board_builder.h"
#include "fabric-sim/run/policy.h"
#include "fabric/fabric_init.h"

namespace fabric_sim {
namespace {

// Sits between the configuration mechanism and the board while the module
// runs: every request goes where the board sends it, and each write is noted
// by the register that takes it.
class WriteRecorder final : public sim::Router {
 public:
  WriteRecorder(sim::Board& board, std::set<std::pair<const sim::ConfigFunction*, uint16_t>>& written)
      : board_(board), written_(written) {
    board_.set_router(this);
  }
  // Makes the board its own router again, so no request reaches a recorder that is gone.
  ~WriteRecorder() override { board_.set_router(&board_); }
  WriteRecorder(const WriteRecorder&) = delete;
  WriteRecorder& operator=(const WriteRecorder&) = delete;

  sim::ConfigFunction* route(const sim::CfgRequest& request, bool is_write) override {
    sim::ConfigFunction* function = board_.route(request, is_write);
    // A write that no function takes leaves no record, and repeated writes to a register make one
    // entry.
    if (is_write && function != nullptr) written_.insert({function, request.reg});
    return function;
  }

 private:
  sim::Board& board_;
  std::set<std::pair<const sim::ConfigFunction*, uint16_t>>& written_;
};

}  // namespace

ModuleRun::ModuleRun(const MachineDescription& description) : board_(std::make_unique<sim::Board>()) {
  build_board(description, *board_);
  {
    // The recorder goes in after the board is built and leaves before read_back. The policy's
    // results must be copied out inside this scope.
    WriteRecorder recorder(*board_, written_);
    PlatformPolicy policy(description.platform);
    fabric_init(&policy.config());
    result_.events = policy.events();
    result_.on_event = policy.config().on_event != nullptr;
    result_.callback_calls = policy.calls();
  }
  read_back(*board_, description, result_);
}

bool ModuleRun::wrote(const sim::ConfigFunction* function, uint16_t reg) const {
  return written_.count({function, reg}) != 0;
}

bool ModuleRun::wrote_processor(int position, uint8_t function, uint16_t reg) const {
  if (position < 0 || position >= board_->processor_count()) return false;
  const sim::Processor& p = board_->processor(position);
  // The family decides how many functions exist, so the index is checked before f() is called.
  if (function >=
      (p.params().family == sim::Family::k10h ? sim::nb_regs::kFunctions10h : sim::nb_regs::kFunctions0Fh)) {
    return false;
  }
  return wrote(&p.f(function), reg);
}

bool ModuleRun::wrote_device(int position, uint8_t link, size_t depth, uint16_t reg) const {
  const sim::IoChain* chain = board_->chain_at(position, link);
  // Depth counts from 0, so a chain of two devices accepts 0 and 1.
  if (chain == nullptr || depth >= chain->size()) return false;
  return wrote(&chain->device(depth).f0(), reg);
}

}  // namespace fabric_sim
