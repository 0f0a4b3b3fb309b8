// What processors and IO devices share at either end of a HyperTransport
// link: the layout of the link control and link frequency registers (offsets
// differ, fields do not), the width and frequency codes, and how the two ends
// settle on a width at cold reset.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "sim/config_function.h"

namespace sim {
namespace link_regs {

// ---- link control ----
constexpr Field kEndOfChain{6, 6};
constexpr Field kTransmitterOff{7, 7};
constexpr Field kCrcError{9, 8};  // write-1-to-clear
constexpr Field kMaxWidthIn{18, 16};
constexpr Field kMaxWidthOut{22, 20};
constexpr Field kWidthIn{26, 24};
constexpr Field kWidthOut{30, 28};

// ---- link frequency ----
constexpr Field kFrequency{11, 8};
constexpr Field kFrequencyCapability{31, 16};

// ---- width and frequency codes ----
constexpr uint8_t kWidthCode8 = 0;
constexpr uint8_t kWidthCode16 = 1;
constexpr uint8_t kWidthCode32 = 3;  // IO devices only: processor links are at most 16 bits wide
constexpr uint8_t kWidthCode2 = 4;
constexpr uint8_t kWidthCode4 = 5;
constexpr uint8_t kWidthNotConnected = 7;
constexpr uint8_t kFrequency200MHz = 0;

// Bits of a width code; 0 for codes that name no width of these links.
constexpr unsigned width_bits(uint32_t code) {
  return code == kWidthCode8    ? 8
         : code == kWidthCode16 ? 16
         : code == kWidthCode32 ? 32
         : code == kWidthCode2  ? 2
         : code == kWidthCode4  ? 4
                                : 0;
}

// After reset an end runs 8 bits wide, or narrower when that is all it has,
// before it has met the other end.
constexpr uint8_t reset_width(uint8_t max_code) {
  return (max_code == kWidthCode2 || max_code == kWidthCode4 || max_code == kWidthNotConnected) ? max_code
                                                                                                : kWidthCode8;
}

// At cold reset one direction of a link comes up 8 bits wide, or narrower
// when the transmitter or the receiver can do no more.
constexpr uint8_t negotiated_reset_width(uint8_t max_out_code, uint8_t max_in_code) {
  unsigned narrowest = 8;
  for (const uint8_t code : {max_out_code, max_in_code}) {
    const unsigned bits = width_bits(code);
    if (bits != 0 && bits < narrowest) narrowest = bits;
  }
  return narrowest == 2 ? kWidthCode2 : narrowest == 4 ? kWidthCode4 : kWidthCode8;
}

// One end of a link as its cold-reset negotiation sees it: the function and
// offset of its link control register and the maximum widths of the end.
struct LinkEnd {
  RegisterFile* regs;
  uint16_t control;
  uint8_t max_in_code;
  uint8_t max_out_code;
};

// The end whose widths are those its link control register reports.
LinkEnd reported_end(RegisterFile& regs, uint16_t control);

// Sets both ends' width fields to what each direction negotiated.
void set_negotiated_widths(const LinkEnd& a, const LinkEnd& b);

}  // namespace link_regs
}  // namespace sim
