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
FABRIC_INTERNAL_CALL uint8_t width_from_code(unsigned code, const FamilyOps* ops);
FABRIC_INTERNAL_CALL uint8_t width_to_code(unsigned width, const FamilyOps* ops);

// The link buffer count register of (node, link) (the tests' forms by count,
// write_buffer_counts_lo and _hi, live in tests/support). Counts into `n` consecutive fields of the same register from
// field `first` (0 to 3 the 4-bit counts, 4 to 6 the 3-bit counts), in ascending order; a field beyond the seventh is
// not written.
FABRIC_INTERNAL_CALL void write_buffer_count_fields(unsigned node, unsigned link, const uint8_t* counts, unsigned first,
                                                    unsigned n);

// Node count as the coherent phase programmed it into node 0: 1 to 8. Before
// this run's coherent phase, an earlier run's (1 after reset).
FABRIC_INTERNAL_CALL uint8_t read_node_count();
// The slowest northbridge clock of nodes 0 to read_node_count() - 1, in 100 MHz units.
FABRIC_INTERNAL_CALL uint8_t slowest_nb_clock();

}  // namespace fabric
