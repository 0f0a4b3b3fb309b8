// The module on hostile hardware: see hostile_hardware.h for the input and the checks.
#include <cstddef>
#include <cstdint>

#include "fuzz/hostile_hardware.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::run_hostile_hardware(data, size);
  return 0;
}
