// The model's result as a dump, decoded by the real pciutils (`lspci -F FILE
// -vvv -n`, by the absolute path the build found): for every HyperTransport
// link of every IO device, the unit ID, unit count, widths and frequency it
// decodes are those the run left in the model.
//
// pciutils names link frequencies only up to 1.6 GHz (code 9; above that it
// prints the code in brackets) and reads the frequency capability as one byte:
// it shows 200 MHz to 1.2 GHz from bits 0 to 7 and always "-" for 1.4 GHz, 1.6
// GHz and the vendor bit. The test compares what it decodes, in its terms.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "dump/board_source.h"
#include "dump/lspci_writer.h"
#include "model_boards.h"
#include "sim/processor_regs.h"

namespace {

// pciutils' names of the width codes.
std::string width_name(uint8_t code) {
  switch (code) {
    case 0:
      return "8bit";
    case 1:
      return "16bit";
    case 3:
      return "32bit";
    case 4:
      return "2bit";
    case 5:
      return "4bit";
    case 7:
      return "N/C";
    default:
      return "?";
  }
}

std::string frequency_name(uint8_t code) {
  static const char* const names[] = {"200MHz", "300MHz", "400MHz", "500MHz", "600MHz",
                                      "800MHz", "1.0GHz", "1.2GHz", "1.4GHz", "1.6GHz"};
  if (code < 10) return names[code];
  char text[8];
  std::snprintf(text, sizeof text, "[%x]", code);
  return text;
}

// "200MHz+ 300MHz- ... 1.6GHz- Vend-" from the capability's low byte.
std::string capability_flags(uint16_t capability) {
  static const char* const names[] = {"200MHz", "300MHz", "400MHz", "500MHz", "600MHz", "800MHz", "1.0GHz", "1.2GHz"};
  std::string flags;
  for (unsigned bit = 0; bit < 8; ++bit) {
    flags += std::string(names[bit]) + ((capability >> bit) & 1 ? "+ " : "- ");
  }
  return flags + "1.4GHz- 1.6GHz- Vend-";
}

// The lines lspci prints for each function, by the function's address.
std::map<std::string, std::vector<std::string>> run_lspci(const std::string& file) {
  const std::string command = std::string(FABRIC_LSPCI) + " -F " + file + " -vvv -n 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  std::map<std::string, std::vector<std::string>> sections;
  if (pipe == nullptr) return sections;
  char buffer[512];
  std::string current;
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) {
    std::string line(buffer);
    if (!line.empty() && line.back() == '\n') line.pop_back();
    if (line.empty()) continue;
    if (line[0] != '\t' && line[0] != ' ') {
      current = line.substr(0, line.find(' '));
      sections[current].push_back(line);
    } else if (!current.empty()) {
      sections[current].push_back(line.substr(line.find_first_not_of("\t ")));
    }
  }
  EXPECT_EQ(pclose(pipe), 0) << command;
  return sections;
}

// The value after "key" up to the next space, from the first line that starts with `prefix`.
std::string field(const std::vector<std::string>& lines, const std::string& prefix, const std::string& key) {
  for (const std::string& line : lines) {
    if (line.rfind(prefix, 0) != 0) continue;
    const size_t at = line.find(key);
    if (at == std::string::npos) return "";
    const size_t start = at + key.size();
    return line.substr(start, line.find(' ', start) - start);
  }
  return "";
}

std::string rest_of(const std::vector<std::string>& lines, const std::string& prefix) {
  for (const std::string& line : lines) {
    if (line.rfind(prefix, 0) == 0) return line.substr(prefix.size());
  }
  return "";
}

// The lines of the slave/primary block only.
std::vector<std::string> slave_block(const std::vector<std::string>& lines) {
  std::vector<std::string> block;
  bool inside = false;
  for (const std::string& line : lines) {
    if (line.rfind("Capabilities:", 0) == 0) inside = line.find("Slave or Primary Interface") != std::string::npos;
    if (inside) block.push_back(line);
  }
  return block;
}

uint8_t secondary_bus(const sim::Board& board, int position, uint8_t link) {
  const sim::nb_regs::Reg reg = sim::nb_regs::link_reg(link, sim::nb_regs::kLinkBusNumbers);
  return static_cast<uint8_t>(
      sim::nb_regs::kSecondaryBus.get(board.processor(position).f(reg.function).peek(reg.offset)));
}

TEST(Pciutils, DecodesEveryIoLinkOfARunAsTheModelHoldsIt) {
  for (auto make : dump_test::model_boards()) {
    dump_test::ModelBoard b = make();
    SCOPED_TRACE(b.name);
    dump_test::build_and_run(b);
    const std::string file = ::testing::TempDir() + b.name + ".lspci";
    {
      std::ofstream out(file);
      out << dump::write_lspci(dump::BoardSource(*b.board));
    }
    const auto sections = run_lspci(file);
    ASSERT_FALSE(sections.empty());

    const char* first_id = b.processors[0].family == sim::Family::k10h ? "1022:1200" : "1022:1100";
    ASSERT_EQ(sections.count("00:18.0"), 1u);
    EXPECT_NE(sections.at("00:18.0").front().find(first_id), std::string::npos) << sections.at("00:18.0").front();

    size_t links_checked = 0;
    for (const auto& chain : b.board->chains()) {
      const uint8_t bus = secondary_bus(*b.board, chain->position(), chain->link());
      for (size_t d = 0; d < chain->size(); ++d) {
        const sim::IoDevice& device = chain->device(d);
        char address[16];
        std::snprintf(address, sizeof address, "%02x:%02x.0", bus, device.base_unit_id());
        SCOPED_TRACE(address);
        ASSERT_EQ(sections.count(address), 1u);
        const std::vector<std::string> block = slave_block(sections.at(address));
        ASSERT_FALSE(block.empty());
        EXPECT_EQ(field(block, "Command:", "BaseUnitID="), std::to_string(device.base_unit_id()));
        EXPECT_EQ(field(block, "Command:", "UnitCnt="), std::to_string(device.unit_count()));
        for (uint8_t link = 0; link < 2; ++link) {
          SCOPED_TRACE("link " + std::to_string(link));
          const std::string config = "Link Config " + std::to_string(link) + ":";
          EXPECT_EQ(field(block, config, "MLWI="), width_name(device.max_width_in_code(link)));
          EXPECT_EQ(field(block, config, "MLWO="), width_name(device.max_width_out_code(link)));
          EXPECT_EQ(field(block, config, " LWI="), width_name(device.width_in_code(link)));
          EXPECT_EQ(field(block, config, " LWO="), width_name(device.width_out_code(link)));
          EXPECT_EQ(rest_of(block, "Link Frequency " + std::to_string(link) + ": "),
                    frequency_name(device.frequency_code(link)));
          EXPECT_EQ(rest_of(block, "Link Frequency Capability " + std::to_string(link) + ": "),
                    capability_flags(device.frequency_capability(link)));
          ++links_checked;
        }
      }
    }
    size_t devices = 0;
    for (const dump_test::BuiltChain& c : b.chains) devices += c.devices.size();
    EXPECT_EQ(links_checked, 2 * devices);
  }
}

}  // namespace
