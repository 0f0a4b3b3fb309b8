/*
 * Turns link codes, masks and numbers into the text the tool prints, and finds the code for a
 * given frequency or width. The frequency functions share one table indexed by code, so a code's
 * bit in a mask is also its place in the table. Entry 15 holds 0, which stands for no frequency,
 * and the searches by MHz stop before it. Width codes go through the decoder of the register
 * header instead.
 */
#include "fabric-sim/description/names.h"

#include <cstdio>

#include "sim/processor_regs.h"

namespace fabric_sim {
namespace {

// MHz of HyperTransport link frequency codes 0 to 14; code 15 is reserved.
constexpr unsigned kMhz[16] = {200, 300, 400, 500, 600, 800, 1000, 1200, 1400, 1600, 1800, 2000, 2200, 2400, 2600, 0};

}  // namespace

unsigned frequency_mhz(unsigned code) { return code < 16 ? kMhz[code] : 0; }

std::optional<uint8_t> frequency_code_of_mhz(unsigned mhz) {
  for (uint8_t code = 0; code < 15; ++code) {
    if (kMhz[code] == mhz) return code;
  }
  return std::nullopt;
}

uint16_t frequencies_up_to(unsigned mhz) {
  uint16_t mask = 0;
  // Code 15 stays out because its table entry 0 would pass any limit. A limit of 1000 sets bits 0
  // to 6, giving 0x007F.
  for (unsigned code = 0; code < 15; ++code) {
    if (kMhz[code] <= mhz) mask = static_cast<uint16_t>(mask | (1u << code));
  }
  return mask;
}

std::string frequency_text(unsigned code) {
  if (frequency_mhz(code) == 0) return "code " + std::to_string(code);
  return std::to_string(frequency_mhz(code)) + " MHz";
}

int highest_frequency_code(uint16_t mask) {
  for (int code = 15; code >= 0; --code) {
    if (mask & (1u << code)) return code;
  }
  return -1;
}

std::string frequency_set_text(uint16_t mask) {
  if (mask == 0) return "none";
  int low = 0;
  while ((mask & (1u << low)) == 0) ++low;
  const int high = highest_frequency_code(mask);
  // Mask 0x0075 has lowest code 0 and highest code 6, giving 200-1000 MHz; gaps inside the range
  // show only in the hex mask.
  std::string text = frequency_mhz(static_cast<unsigned>(low)) == frequency_mhz(static_cast<unsigned>(high))
                         ? frequency_text(static_cast<unsigned>(high))
                         : std::to_string(frequency_mhz(static_cast<unsigned>(low))) + "-" +
                               frequency_text(static_cast<unsigned>(high));
  return text + " (" + hex(mask, 4) + ")";
}

unsigned width_bits(unsigned code) { return sim::nb_regs::width_bits(code); }

std::optional<uint8_t> width_code_of_bits(unsigned bits) {
  for (uint8_t code = 0; code < 8; ++code) {
    // Codes without a width decode to 0, so asking for 0 bits must not match one of them.
    if (bits != 0 && width_bits(code) == bits) return code;
  }
  return std::nullopt;
}

std::string width_text(unsigned code) {
  const unsigned bits = width_bits(code);
  return bits == 0 ? "-" : std::to_string(bits);
}

std::string link_name(unsigned link, bool split) {
  const std::string base = "L" + std::to_string(link & 3);
  // Link 5 gives 5 & 3 = 1, so L1.1, whatever `split` says.
  if (link >= 4) return base + ".1";
  return split ? base + ".0" : base;
}

std::string processor_name(int position) { return "P" + std::to_string(position); }

std::string node_name(unsigned node) { return "N" + std::to_string(node); }

std::string hex(uint64_t value, int digits) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
  return text;
}

std::string count_of(size_t n, const std::string& one, const std::string& many) {
  return std::to_string(n) + " " + (n == 1 ? one : many.empty() ? one + "s" : many);
}

}  // namespace fabric_sim
