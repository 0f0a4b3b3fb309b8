// Small boards for the tool's tests, as description text.
#pragma once

#include <string>

namespace fabric_sim {

// `processors` processors of `family`, P0 the boot processor with the
// southbridge chain of one device on L2 (`device_keys` added to the device),
// P0 Ln joined to P1 Ln for every n below `links`.
inline std::string small_board(const std::string& family, int processors, int links,
                               const std::string& device_keys = "") {
  std::string text = "[[processor]]\nfamily = \"" + family + "\"\nsouthbridge_link = 2\n";
  for (int p = 1; p < processors; ++p) text += "[[processor]]\nfamily = \"" + family + "\"\n";
  for (int n = 0; n < links; ++n) {
    const std::string link = std::to_string(n);
    text += "[[coherent]]\nfrom = 0\nfrom_link = " + link + "\nto = 1\nto_link = " + link + "\n";
  }
  return text + "[[chain]]\nprocessor = 0\nlink = 2\n  [[chain.device]]\n  vendor = 0xFAB5\n  device = 0x0200\n" +
         device_keys;
}

}  // namespace fabric_sim
