// What the processors' northbridges let their links run at, read from the
// model's registers after a run: the frequency limit the module applies to
// every processor link, and the capability a processor link has once that
// limit and bit 15 are taken out of it.
#pragma once

#include <cstdint>

namespace sim {
class Board;
}

namespace fabric_sim {

// Bit 15 of a processor link's frequency capability names no frequency: every
// processor link reports it, and the module takes the capability without it.
constexpr uint16_t kProcessorCapabilityBit15 = 0x8000;

// The frequency codes every processor link of the board may use: codes 0 to 6
// on family 0Fh; on family 10h those up to the slowest northbridge clock of
// the nodes, by the table of the boot processor's record (models 8 and later
// have their own). Reads the registers as the run left them, unlogged.
uint16_t northbridge_frequencies(const sim::Board& board);

// A processor link's capability as the module takes it: without bit 15 and
// within the northbridges' limit.
constexpr uint16_t processor_link_frequencies(uint16_t capability, uint16_t northbridge_limit) {
  return static_cast<uint16_t>(capability & ~kProcessorCapabilityBit15 & northbridge_limit);
}

}  // namespace fabric_sim
