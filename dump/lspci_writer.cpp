#include "dump/lspci_writer.h"

#include <cstdio>

namespace dump {

std::string write_lspci(const ConfigSource& source) {
  std::string text;
  char buffer[16];
  for (const FunctionAddress& f : source.functions()) {
    // lspci prints a description of the function after its address; its
    // reader and ours look only at the address.
    text += to_string(f) + " device\n";
    const size_t extent = source.extent(f.bus, f.device, f.function);
    for (size_t row = 0; row + 16 <= extent; row += 16) {
      std::snprintf(buffer, sizeof buffer, row < 0x100 ? "%02zx:" : "%03zx:", row);
      text += buffer;
      for (size_t reg = row; reg < row + 16; reg += 4) {
        const uint32_t word = source.read32(f.bus, f.device, f.function, static_cast<uint16_t>(reg)).value_or(0);
        for (unsigned byte = 0; byte < 4; ++byte) {
          std::snprintf(buffer, sizeof buffer, " %02x", (word >> (8 * byte)) & 0xFFu);
          text += buffer;
        }
      }
      text += "\n";
    }
    text += "\n";
  }
  return text;
}

}  // namespace dump
