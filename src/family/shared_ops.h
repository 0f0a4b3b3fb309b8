// Family operations that other subsystems call directly rather than through
// the FamilyOps record: the width code conversions, the buffer count writers
// and the northbridge clock readers. read_family_key is in family_ops.h.
#pragma once

#include <stdint.h>

#include "family/family_ops.h"

namespace fabric {

// HyperTransport width code to bits (0 -> 8, 1 -> 16, 3 -> 32, 4 -> 2, 5 -> 4)
// and back. A code naming no width (2, 6, 7) reads as 8 bits; a width with no
// code passes through unchanged. `ops` is not used.
uint8_t width_from_code(uint8_t code, const FamilyOps* ops);
uint8_t width_to_code(uint8_t width, const FamilyOps* ops);

// The link buffer count register of (node, link), field by field in ascending
// order: c0..c3 into the four 4-bit counts, d0..d2 into the three 3-bit counts.
void write_buffer_counts_lo(uint8_t node, uint8_t link, uint8_t c0, uint8_t c1, uint8_t c2, uint8_t c3);
void write_buffer_counts_hi(uint8_t node, uint8_t link, uint8_t d0, uint8_t d1, uint8_t d2);
// Counts into `n` consecutive fields of the same register from field `first`
// (0 to 3 the 4-bit counts, 4 to 6 the 3-bit counts), in ascending order; a
// field beyond the seventh is not written.
void write_buffer_count_fields(uint8_t node, uint8_t link, const uint8_t* counts, uint8_t first, uint8_t n);

// Node count as the coherent phase programmed it into node 0: 1 to 8.
uint8_t read_node_count();
// The slowest northbridge clock of nodes 0 to read_node_count() - 1, in 100 MHz units.
uint8_t slowest_nb_clock();

}  // namespace fabric
