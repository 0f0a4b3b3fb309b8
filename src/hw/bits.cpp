#include "hw/bits.h"

namespace fabric {

uint8_t highest_set_bit(uint32_t value) {
  for (uint8_t bit = 32; bit-- > 0;) {
    if (value & (1u << bit)) return bit;
  }
  return kNoBitSet;
}

void fill_bytes(void* dst, unsigned value, size_t count) {
  // volatile keeps the compiler from turning the loop into a memset call.
  volatile uint8_t* out = static_cast<volatile uint8_t*>(dst);
  for (size_t i = 0; i < count; ++i) out[i] = value;
}

void copy_bytes(void* dst, const void* src, size_t count) {
  volatile uint8_t* out = static_cast<volatile uint8_t*>(dst);
  const volatile uint8_t* in = static_cast<const volatile uint8_t*>(src);
  for (size_t i = 0; i < count; ++i) out[i] = in[i];
}

}  // namespace fabric
