/*
 * Unpacks pointer arguments and gathers separate counts into small arrays, then leaves the
 * register access to a single call of the module's own routine; value is dereferenced unchecked,
 * so it has to point at a real uint32_t for writes as well as reads.
 */
#include "support/module_routines.h"

#include "family/shared_ops.h"
#include "hw/northbridge_regs.h"

namespace fabric {

void cfg_read(CfgAddr addr, uint32_t* value) { *value = read_reg(addr); }
void cfg_write(CfgAddr addr, const uint32_t* value) { write_reg(addr, *value); }

void cfg_read_bits(CfgAddr addr, uint8_t hi, uint8_t lo, uint32_t* value) { *value = read_bits(addr, hi, lo); }
void cfg_write_bits(CfgAddr addr, uint8_t hi, uint8_t lo, const uint32_t* value) { write_bits(addr, hi, lo, *value); }
void cfg_write_control_bits(CfgAddr addr, uint8_t hi, uint8_t lo, const uint32_t* value) {
  write_control_bits(addr, hi, lo, *value);
}
void cfg_write_frequency_bits(CfgAddr addr, uint8_t hi, uint8_t lo, const uint32_t* value) {
  write_frequency_bits(addr, hi, lo, *value);
}

void write_buffer_counts_lo(uint8_t node, uint8_t link, uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3) {
  const uint8_t counts[ht_link::kBufferCountsLow] = {c0, c1, c2, c3};
  write_buffer_count_fields(node, link, counts, 0, ht_link::kBufferCountsLow);
}

void write_buffer_counts_hi(uint8_t node, uint8_t link, uint8_t d0, uint8_t d1, uint8_t d2) {
  const uint8_t counts[ht_link::kBufferCountsHigh] = {d0, d1, d2};
  // Numbering starts after the low counts: with four of those, d0 goes to field 4 and d2 to field
  // 6.
  write_buffer_count_fields(node, link, counts, ht_link::kBufferCountsLow, ht_link::kBufferCountsHigh);
}

}  // namespace fabric
