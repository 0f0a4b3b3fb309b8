// Placeholder: processors, coherent links and request travel land with the processor model work.
#include "sim/board.h"

namespace sim {

Board::Board() { set_router(this); }
Board::~Board() { set_router(nullptr); }
Processor& Board::add_processor(const ProcessorSpec& spec) {
  processors_.push_back(std::make_unique<Processor>(this, spec));
  peers_.emplace_back(8);
  return *processors_.back();
}
void Board::join(int, uint8_t, int, uint8_t) {}
LinkPeer Board::peer(int position, uint8_t link) const { return peers_.at(position).at(link); }
int Board::position_of_node(uint8_t) const { return -1; }
ConfigFunction* Board::route(const CfgRequest&, bool) { return nullptr; }
Processor* Board::deliver_to_node(uint8_t) { return nullptr; }
std::vector<CheckResult> Board::check_all() const { return {check_routing(), check_chains(), check_warm_reset()}; }

}  // namespace sim
