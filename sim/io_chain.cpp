// Placeholder: chains and their routing land with the IO model work.
#include "sim/board.h"

namespace sim {

IoDevice& IoChain::add_device(const IoDeviceSpec& spec) {
  devices_.push_back(std::make_unique<IoDevice>(machine_, spec));
  return *devices_.back();
}
IoChain& Board::add_chain(int position, uint8_t link) {
  chains_.push_back(std::make_unique<IoChain>(this, position, link));
  return *chains_.back();
}
ConfigFunction* Board::route_io(const CfgRequest&) { return nullptr; }

}  // namespace sim
