// Small boards for the tool's tests, as description text.
#pragma once

#include <dirent.h>

#include <algorithm>
#include <string>
#include <vector>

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

// P0 L0 - P1 L0 the only coherent link, its P0 end failing from the first
// warm reset on: one boot numbers both processors, the second only P0.
inline const char* const kLostAtTheWarmReset = R"([[processor]]
family = "10h"
southbridge_link = 2
[[processor]]
family = "10h"
[[coherent]]
from = 0
from_link = 0
to = 1
to_link = 0
[[chain]]
processor = 0
link = 2
  [[chain.device]]
[[fault]]
processor = 0
link = 0
failure = "after-warm-reset"
)";

// The descriptions (*.toml) of a folder, in name order.
inline std::vector<std::string> descriptions_in(const std::string& dir) {
  std::vector<std::string> files;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name.size() > 5 && name.substr(name.size() - 5) == ".toml") files.push_back(dir + "/" + name);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

}  // namespace fabric_sim
