// Boards built in the model and run, for the tests that read the model's
// result as a dump: each with what it was built from, in the terms the
// importer gives back (node numbers, bits, frequency masks).
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "dump/imported_machine.h"
#include "fabric/fabric_init.h"
#include "sim/board.h"
#include "sim/module_watch.h"

namespace dump_test {

struct BuiltLink {
  uint8_t link;
  dump::LinkKind kind;
  uint8_t width_in;  // bits
  uint8_t width_out;
  uint16_t frequencies;
};

struct BuiltProcessor {
  sim::Family family;
  uint8_t model;
  uint8_t stepping;
  uint8_t cores;
  uint8_t capacity;  // nodes
  uint8_t southbridge_link;
  std::vector<BuiltLink> links;  // every link of the family
};

struct BuiltDevice {
  uint32_t id;
  uint8_t unit_count;
  uint8_t master_host_link;
  uint8_t widths[2];  // each link's widest width, both ways (bits)
  uint16_t frequencies[2];
  bool retry_mode;
  bool gen3;
  bool leading_block;
};

struct BuiltChain {
  int position;
  uint8_t link;
  std::vector<BuiltDevice> devices;
};

struct BuiltCoherent {
  int position_a;
  uint8_t link_a;
  int position_b;
  uint8_t link_b;
};

// A board as a test describes it, built in the model and run once.
struct ModelBoard {
  std::string name;
  std::vector<BuiltProcessor> processors;  // by position
  std::vector<BuiltCoherent> coherent;
  std::vector<BuiltChain> chains;
  std::vector<std::string> kernel_lines;  // what the kernel prints after the run
  std::unique_ptr<sim::Board> board;
};

inline uint8_t width_code(uint8_t bits) { return bits == 8 ? 0 : bits == 16 ? 1 : bits == 2 ? 4 : bits == 4 ? 5 : 7; }

inline uint8_t capacity_field(sim::Family family, uint8_t capacity) {
  if (family == sim::Family::k0Fh) return capacity == 1 ? 0 : capacity == 2 ? 1 : 2;
  return capacity == 8 ? 0 : capacity == 4 ? 1 : capacity == 2 ? 2 : 3;
}

// Builds and runs the board the description gives, with buses 0x20 per chain from 0.
inline void build_and_run(ModelBoard& b) {
  b.board = std::make_unique<sim::Board>();
  sim::Board& board = *b.board;
  for (const BuiltProcessor& p : b.processors) {
    sim::ProcessorSpec described;
    described.family = p.family;
    described.model = p.model;
    described.stepping = p.stepping;
    described.cores = p.cores;
    described.capacity_field = capacity_field(p.family, p.capacity);
    described.southbridge_link = p.southbridge_link;
    for (const BuiltLink& l : p.links) {
      described.links[l.link].max_width_in_code = width_code(l.width_in);
      described.links[l.link].max_width_out_code = width_code(l.width_out);
      described.links[l.link].freq_cap = l.frequencies;
    }
    board.add_processor(described);
  }
  for (const BuiltCoherent& c : b.coherent) board.join(c.position_a, c.link_a, c.position_b, c.link_b);
  for (const BuiltChain& c : b.chains) {
    sim::IoChain& chain = board.add_chain(c.position, c.link);
    for (const BuiltDevice& d : c.devices) {
      sim::IoDeviceSpec described;
      described.id = d.id;
      described.unit_count = d.unit_count;
      described.master_host_link = d.master_host_link;
      for (int l = 0; l < 2; ++l) {
        described.links[l].max_width_in_code = described.links[l].max_width_out_code = width_code(d.widths[l]);
        described.links[l].freq_cap = d.frequencies[l];
      }
      described.retry_mode = d.retry_mode;
      described.gen3 = d.gen3;
      described.leading_block = d.leading_block;
      // Revision 3.00 with a Gen3 block, else 1.03, as real devices report.
      described.revision = d.gen3 ? 0x60 : 0x23;
      chain.add_device(described);
    }
  }
  PlatformConfig config{};
  config.bus_start = 0x00;
  config.bus_max = 0xFF;
  config.bus_increment = 0x20;
  const sim::ModuleUse use = sim::run_module_watched(&config);
  EXPECT_EQ(use.module_allocations, 0u);
  for (const sim::CheckResult& check : board.check_all()) EXPECT_TRUE(check.ok()) << b.name << ": " << check.name;
}

constexpr uint16_t kDefault10h = 0x1FF5;  // the model's family 10h links: 200 to 2200 MHz
constexpr uint16_t kDefault0Fh = 0x0075;  // family 0Fh: 200 to 1000 MHz

inline BuiltLink coherent_link(uint8_t link, uint8_t bits, uint16_t frequencies) {
  return {link, dump::LinkKind::kCoherent, bits, bits, frequencies};
}
inline BuiltLink chain_link(uint8_t link, uint8_t bits, uint16_t frequencies) {
  return {link, dump::LinkKind::kNoncoherent, bits, bits, frequencies};
}
inline BuiltLink free_link(uint8_t link, uint16_t frequencies) {
  return {link, dump::LinkKind::kUnconnected, 16, 16, frequencies};
}

// Two family 10h processors of different models joined by two links, a
// southbridge chain of two devices on P0 L2 (the first taking two unit IDs,
// with Retry Mode, Gen3 and a leading block) and one device facing the host
// with its link 1 on P1 L3.
inline ModelBoard two_socket_10h() {
  ModelBoard b;
  b.name = "two-socket-10h";
  std::vector<BuiltLink> p0 = {coherent_link(0, 16, kDefault10h), coherent_link(1, 16, 0x07F5),
                               chain_link(2, 8, kDefault10h), free_link(3, kDefault10h)};
  std::vector<BuiltLink> p1 = {coherent_link(0, 16, kDefault10h), coherent_link(1, 16, kDefault10h),
                               free_link(2, kDefault10h), chain_link(3, 16, 0x00F5)};
  for (uint8_t l = 4; l < 8; ++l) {
    p0.push_back(free_link(l, kDefault10h));
    p1.push_back(free_link(l, kDefault10h));
  }
  b.processors = {{sim::Family::k10h, 9, 2, 6, 8, 2, p0}, {sim::Family::k10h, 4, 1, 4, 4, 0, p1}};
  b.coherent = {{0, 0, 1, 0}, {0, 1, 1, 1}};
  b.chains = {{0,
               2,
               {{0x0100FAB5, 2, 0, {16, 8}, {0x07F5, 0x0075}, true, true, true},
                {0x0200FAB5, 1, 0, {8, 8}, {0x0035, 0x0075}, false, false, false}}},
              {1, 3, {{0x0300FAB5, 1, 1, {8, 16}, {0x0075, 0x00F5}, false, false, false}}}};
  b.kernel_lines = {"bus: [bus 00-1f] on node 0 link 2", "bus: [bus 20-3f] on node 1 link 3"};
  return b;
}

// Four family 0Fh processors in a square, P0-P1 over P0 L0, P0-P2 over P0 L1,
// P1-P3 and P2-P3, with chains on P0 L2 (two devices), P1 L2 and P3 L2.
// Discovery numbers P1 node 1 (P0 L0), P2 node 2 (P0 L1), P3 node 3 (P1 L1).
inline ModelBoard square_0fh() {
  ModelBoard b;
  b.name = "square-0fh";
  auto processor = [](std::vector<BuiltLink> links, uint8_t southbridge_link) {
    return BuiltProcessor{sim::Family::k0Fh, 65, 2, 2, 8, southbridge_link, std::move(links)};
  };
  b.processors = {
      processor({coherent_link(0, 16, kDefault0Fh), coherent_link(1, 8, kDefault0Fh), chain_link(2, 16, kDefault0Fh)},
                2),
      processor({coherent_link(0, 16, kDefault0Fh), coherent_link(1, 16, 0x0035), chain_link(2, 16, kDefault0Fh)}, 0),
      processor({coherent_link(0, 8, kDefault0Fh), coherent_link(1, 16, kDefault0Fh), free_link(2, kDefault0Fh)}, 0),
      processor({coherent_link(0, 16, kDefault0Fh), coherent_link(1, 16, kDefault0Fh), chain_link(2, 8, 0x0015)}, 0),
  };
  b.coherent = {{0, 0, 1, 0}, {0, 1, 2, 0}, {1, 1, 3, 0}, {2, 1, 3, 1}};
  b.chains = {{0,
               2,
               {{0x0100FAB5, 2, 0, {16, 8}, {0x0075, 0x0075}, false, false, true},
                {0x0200FAB5, 1, 0, {8, 8}, {0x0075, 0x0075}, false, false, false}}},
              {1, 2, {{0x0300FAB5, 1, 0, {16, 8}, {0x0035, 0x0075}, false, false, false}}},
              {3, 2, {{0x0400FAB5, 3, 0, {8, 8}, {0x0075, 0x0075}, false, false, false}}}};
  b.kernel_lines = {"bus: [bus 00-1f] on node 0 link 2", "bus: [bus 20-3f] on node 1 link 2",
                    "bus: [bus 40-5f] on node 3 link 2"};
  return b;
}

// Two family 10h processors joined by both 8-bit sublinks of link 0, which
// the module gangs back into one; the southbridge chain on P0 L1.
inline ModelBoard split_link_10h() {
  ModelBoard b;
  b.name = "split-link-10h";
  std::vector<BuiltLink> p0 = {coherent_link(0, 8, kDefault10h), chain_link(1, 16, kDefault10h),
                               free_link(2, kDefault10h), free_link(3, kDefault10h), coherent_link(4, 8, kDefault10h)};
  std::vector<BuiltLink> p1 = {coherent_link(0, 8, kDefault10h), free_link(1, kDefault10h), free_link(2, kDefault10h),
                               free_link(3, kDefault10h), coherent_link(4, 8, kDefault10h)};
  for (uint8_t l = 5; l < 8; ++l) {
    p0.push_back(free_link(l, kDefault10h));
    p1.push_back(free_link(l, kDefault10h));
  }
  b.processors = {{sim::Family::k10h, 2, 0, 2, 8, 1, p0}, {sim::Family::k10h, 2, 0, 2, 8, 0, p1}};
  b.coherent = {{0, 0, 1, 0}, {0, 4, 1, 4}};
  b.chains = {{0, 1, {{0x0500FAB5, 1, 0, {16, 16}, {0x0075, 0x0075}, false, false, false}}}};
  b.kernel_lines = {"bus: [bus 00-1f] on node 0 link 1"};
  return b;
}

inline std::vector<ModelBoard (*)()> model_boards() { return {two_socket_10h, square_0fh, split_link_10h}; }

}  // namespace dump_test
