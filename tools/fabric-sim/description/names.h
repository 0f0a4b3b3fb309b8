// How the tool writes the fabric's quantities: link names as a board
// schematic gives them, frequencies in MHz, widths in bits, hex numbers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace fabric_sim {

// HyperTransport link frequency code to MHz; 0 for the reserved code 15.
unsigned frequency_mhz(unsigned code);
std::optional<uint8_t> frequency_code_of_mhz(unsigned mhz);
// Codes whose frequency is at most `mhz`.
uint16_t frequencies_up_to(unsigned mhz);
// "2600 MHz"; "code 15" for the reserved code.
std::string frequency_text(unsigned code);
// "200-1000 MHz (0x0075)"; "none" for an empty set.
std::string frequency_set_text(uint16_t mask);
// Highest code of a set; -1 for an empty set.
int highest_frequency_code(uint16_t mask);

// HyperTransport width code to bits; 0 for codes that name no width here.
unsigned width_bits(unsigned code);
std::optional<uint8_t> width_code_of_bits(unsigned bits);
// "16"; "-" for a code that names no width.
std::string width_text(unsigned code);

// Link 1 is "L1"; when both of its sublinks are in use, "L1.0" and "L1.1"
// (link number 5). Numbers 4 to 7 are always sublink 1.
std::string link_name(unsigned link, bool split);
std::string processor_name(int position);  // "P0"
std::string node_name(unsigned node);      // "N0"

std::string hex(uint64_t value, int digits = 0);

// "1 node", "2 nodes"; `many` defaults to `one` and an s.
std::string count_of(size_t n, const std::string& one, const std::string& many = "");

}  // namespace fabric_sim
