// The description reader alone: any bytes are read and either accepted or
// refused with a DescriptionError; nothing else may happen. The check's
// reading, which goes on past every error, ends in a list of them.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fabric-sim/description/description.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    fabric_sim::parse_description(text, "fuzz.toml");
  } catch (const fabric_sim::DescriptionError&) {
  }
  fabric_sim::description_errors(text, "fuzz.toml", 20);
  return 0;
}
