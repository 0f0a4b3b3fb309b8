// Forms of the module's routines that only the tests call: kept out of the
// module's library (libfabric_test_routines.a), so that the firmware image
// carries none of them. Each is the module's routine it names, through pointers
// or by single counts.
#pragma once

#include <stdint.h>

#include "hw/config_space.h"

namespace fabric {

void cfg_read(CfgAddr addr, uint32_t* value);
void cfg_write(CfgAddr addr, const uint32_t* value);
// Field hi:lo, as read_bits, write_bits, write_control_bits and write_frequency_bits.
void cfg_read_bits(CfgAddr addr, uint8_t hi, uint8_t lo, uint32_t* value);
void cfg_write_bits(CfgAddr addr, uint8_t hi, uint8_t lo, const uint32_t* value);
void cfg_write_control_bits(CfgAddr addr, uint8_t hi, uint8_t lo, const uint32_t* value);
void cfg_write_frequency_bits(CfgAddr addr, uint8_t hi, uint8_t lo, const uint32_t* value);

// The link buffer count register of (node, link), field by field in ascending
// order: c0..c3 into the four 4-bit counts, d0..d2 into the three 3-bit counts.
void write_buffer_counts_lo(uint8_t node, uint8_t link, uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3);
void write_buffer_counts_hi(uint8_t node, uint8_t link, uint8_t d0, uint8_t d1, uint8_t d2);

}  // namespace fabric
