/*
 * Reads an end's maximum widths from its link control register, then settles each direction
 * separately and stores the result at both ends.
 */
#include "sim/link_regs.h"

namespace sim {
namespace link_regs {

LinkEnd reported_end(RegisterFile& regs, uint16_t control) {
  const uint32_t word = regs.peek(control);
  return {&regs, control, static_cast<uint8_t>(kMaxWidthIn.get(word)), static_cast<uint8_t>(kMaxWidthOut.get(word))};
}

void set_negotiated_widths(const LinkEnd& a, const LinkEnd& b) {
  // A 16-bit transmitter facing a 4-bit receiver gives code 5, whatever the other direction gets.
  const uint8_t a_to_b = negotiated_reset_width(a.max_out_code, b.max_in_code);
  const uint8_t b_to_a = negotiated_reset_width(b.max_out_code, a.max_in_code);
  a.regs->poke_field(a.control, kWidthOut, a_to_b);
  a.regs->poke_field(a.control, kWidthIn, b_to_a);
  b.regs->poke_field(b.control, kWidthIn, a_to_b);
  b.regs->poke_field(b.control, kWidthOut, b_to_a);
}

}  // namespace link_regs
}  // namespace sim
