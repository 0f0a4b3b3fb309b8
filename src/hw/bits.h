// Small helpers the module uses in place of a standard library.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "hw/internal_call.h"

namespace fabric {

constexpr uint8_t kNoBitSet = 0xFF;

// Number (31 to 0) of the highest set bit; kNoBitSet when value is 0.
FABRIC_INTERNAL_CALL uint8_t highest_set_bit(uint32_t value);

// Single bit n of a 32-bit word; 0 when n is out of range, so an unchecked
// link number can never shift by 32 or more.
constexpr uint32_t bit_or_zero(uint32_t n) { return n < 32 ? (1u << n) : 0u; }

FABRIC_INTERNAL_CALL void fill_bytes(void* dst, unsigned value, size_t count);
// Byte by byte from the lowest address up: safe when dst lies below an overlapping src.
FABRIC_INTERNAL_CALL void copy_bytes(void* dst, const void* src, size_t count);

}  // namespace fabric
