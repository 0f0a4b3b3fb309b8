// One processor of each family and a host that provides nothing: no
// topology list and all twelve callbacks null, on_event included. Every
// decision is the module's own: the built-in catalogue, automatic bus and
// unit numbering, widths and frequencies from the capabilities alone.
#include "scenarios/scenario.h"

namespace {

using scenario::events;

// The board, the same for every family:
//  - southbridge chain on link 0: a tunnel (two unit IDs, upstream link 0,
//    8-bit links up to 1000 MHz) and behind its link 1 a cave on its own
//    link 1, which receives 4 bits and runs up to 800 MHz (0x0035);
//  - chain on link 2: one device that receives 16 bits, transmits 8, runs up
//    to 2400 MHz (0x3FF5) and has Retry Mode and Gen3 blocks.
bool cfg_is_processor(uint32_t where) { return (where >> 20) == 0 && ((where >> 15) & 0x1F) >= 0x18; }

class SingleNode : public scenario::Scenario {
 protected:
  SingleNode() { config.on_event = nullptr; }

  void build(const sim::ProcessorSpec& params) {
    board.add_processor(params);
    sim::IoChain& southbridge = board.add_chain(0, 0);
    sim::IoDeviceSpec tunnel;
    tunnel.unit_count = 2;
    southbridge.add_device(tunnel);
    sim::IoDeviceSpec cave;
    cave.master_host_link = 1;
    cave.links[1] = {5, 0, 0x0035};
    southbridge.add_device(cave);
    sim::IoDeviceSpec fast;
    fast.links[0] = {1, 0, 0x3FF5};
    fast.retry_mode = fast.gen3 = true;
    board.add_chain(0, 2).add_device(fast);
  }

  // What the module decides alike on every family.
  //
  // | register / link                  | value      | why                                           |
  // | F0 0x60 2:0, 6:4; F0 0x68 15     | 0, 0; 1    | node 0, one node, decode limit set            |
  // | F0 0x6C bit 0                    | 0          | routing enabled                               |
  // | F1 0xE0                          | 0x1F000003 | southbridge chain first: buses 0x00-0x1F      |
  // | F1 0xE4                          | 0x3F200203 | then link 2: buses 0x20-0x3F (increment 0x20) |
  // | F1 0xE8, 0xEC                    | 0, 0       | two chains, two entries                       |
  // | unit IDs                         | 1, 3; 1    | the tunnel takes 1-2; every chain from 1      |
  // | link 0 / tunnel link 0           | 0x00, 6    | 8 bits both ways; 0x0075 tops out at 1000 MHz |
  // | tunnel link 1 / cave link 1      | 0x50/0x05  | 4 bits down (the cave's receiver), 8 up       |
  // |                                  | 5          | 0x0075 & 0x0035: 800 MHz                      |
  // | link 2 / fast device             | 0x10/0x01  | 16 bits down, 8 up (the device transmits 8)   |
  void expect_chains_numbered() {
    EXPECT_TRUE(events().empty());
    EXPECT_EQ(field(0, 0, 0x60, 2, 0), 0u);
    EXPECT_EQ(field(0, 0, 0x60, 6, 4), 0u);
    EXPECT_EQ(field(0, 0, 0x68, 15, 15), 1u);
    EXPECT_EQ(field(0, 0, 0x6C, 0, 0), 0u);
    EXPECT_EQ(reg(0, 1, 0xE0), 0x1F000003u);
    EXPECT_EQ(reg(0, 1, 0xE4), 0x3F200203u);
    EXPECT_EQ(reg(0, 1, 0xE8), 0u);
    EXPECT_EQ(reg(0, 1, 0xEC), 0u);

    const sim::IoDevice& tunnel = device(0, 0, 0);
    const sim::IoDevice& cave = device(0, 0, 1);
    const sim::IoDevice& fast = device(0, 2, 0);
    EXPECT_EQ(tunnel.base_unit_id(), 1);
    EXPECT_EQ(cave.base_unit_id(), 3);
    EXPECT_EQ(fast.base_unit_id(), 1);
    EXPECT_EQ(widths(0, 0), 0x00u);
    EXPECT_EQ(frequency(0, 0), 6u);
    EXPECT_EQ(widths(tunnel, 0), 0x00u);
    EXPECT_EQ(tunnel.frequency_code(0), 6);
    EXPECT_EQ(widths(tunnel, 1), 0x50u);
    EXPECT_EQ(widths(cave, 1), 0x05u);
    EXPECT_EQ(tunnel.frequency_code(1), 5);
    EXPECT_EQ(cave.frequency_code(1), 5);
    EXPECT_EQ(widths(0, 2), 0x10u);
    EXPECT_EQ(widths(fast, 0), 0x01u);
    EXPECT_EQ(field(0, 0, 0x130, 0, 0), 0u);  // link 0 at 1000 MHz: not fast
    expect_checks_clean();
  }

  // The fast chain's frequency and the enables that follow it at both ends.
  void expect_fast_chain(uint32_t code, bool fast_link) {
    const sim::IoDevice& fast = device(0, 2, 0);
    EXPECT_EQ(frequency(0, 2), code);
    EXPECT_EQ(fast.frequency_code(0), code);
    EXPECT_EQ(field(0, 0, 0x138, 0, 0), fast_link ? 1u : 0u);
    EXPECT_EQ(field(0, 0, 0x178, 3, 3), fast_link ? 1u : 0u);
    EXPECT_EQ(fast.retry_enabled(0), fast_link);
    EXPECT_EQ(fast.gen3_fast_enabled(0), fast_link);
  }
};

// Family 10h model 2 (record 0x0F01): four cores, core 2 disabled; a
// northbridge clock value of 2 gives R = 2 x 2 + 8 = 12.
//
// | register             | value      | why                                                     |
// | F0 0x40, 0x44        | 0x00040201 | graph 0: node 0 and probe target 1 deliver to self      |
// | F0 0x60 20:16        | 2          | 4 cores, mask 0b0100: 3 working                         |
// | link 2 frequency     | 7          | mask 2^(12/2 + 2) - 1 = 0x00FF: 0xFFF5 & 0xFF & 0x3FF5  |
// | F0 0x138 0, 0x178 3  | 1, 1       | above 1000 MHz: fast; the device's retry and Gen3 bits  |
// | F0 0x94, 0xD4        | 0, 0x2000  | secondary bus only (family 10h map form)                |
// | F3 0x148, 0x150      | 0, 0       | nothing ganged: buffer tuning leaves them               |
TEST_F(SingleNode, Family10hModel2) {
  sim::ProcessorSpec params;
  params.cores = 4;
  params.disabled_cores = 0b0100;
  params.clock.clock_value = 2;
  build(params);
  run();

  EXPECT_EQ(reg(0, 0, 0x40), 0x00040201u);
  EXPECT_EQ(reg(0, 0, 0x44), 0x00040201u);
  EXPECT_EQ(field(0, 0, 0x60, 20, 16), 2u);
  expect_fast_chain(7, true);
  EXPECT_EQ(reg(0, 0, 0x94), 0u);
  EXPECT_EQ(reg(0, 0, 0xD4), 0x00002000u);
  EXPECT_EQ(reg(0, 3, 0x148), 0u);
  EXPECT_EQ(reg(0, 3, 0x150), 0u);
  expect_chains_numbered();
}

// Family 10h model 9 (record 0x8F01): six cores, cores 0 and 5 disabled; the
// same clock value 2, R = 12, but this record's table is more generous.
//
// | register             | value      | why                                                    |
// | F0 0x60 20:16        | 3          | core field 5 (bit 15 set), mask 0b100001: 4 working    |
// | F0 0x160 18:16       | 0          | core total - 1 = 3 has no bits above bit 4             |
// | link 2 frequency     | 13         | R = 12 gives 0x3FFF: 0xFFF5 & 0x3FFF & 0x3FF5 = 0x3FF5 |
// | F0 0x138 0, 0x178 3  | 1, 1       | fast                                                   |
TEST_F(SingleNode, Family10hModel9) {
  sim::ProcessorSpec params;
  params.model = 9;
  params.cores = 6;
  params.disabled_cores = 0b100001;
  params.clock.clock_value = 2;
  build(params);
  run();

  EXPECT_EQ(reg(0, 0, 0x40), 0x00040201u);
  EXPECT_EQ(reg(0, 0, 0x44), 0x00040201u);
  EXPECT_EQ(field(0, 0, 0x60, 20, 16), 3u);
  EXPECT_EQ(field(0, 0, 0x160, 18, 16), 0u);
  expect_fast_chain(13, true);
  EXPECT_EQ(reg(0, 0, 0xD4), 0x00002000u);
  EXPECT_EQ(reg(0, 3, 0x148), 0u);
  expect_chains_numbered();
}

// Family 0Fh (record 0x0F00): two cores, three links, frequencies held to
// codes 0 to 6 (mask 0x007F) whatever the links report.
//
// | register             | value      | why                                                   |
// | F0 0x40, 0x44        | 0x00010101 | the family 0Fh route word for self                    |
// | F0 0x60 20:16        | 1          | two cores                                             |
// | link 2 frequency     | 6          | 0x8075 (family default) & 0x007F & 0x3FF5             |
// | F0 0x138 0, 0x178 3  | 0, 0       | 1000 MHz is not fast: the device's enables stay clear |
// | F0 0x94, 0xD4        | 0x001F0000 | family 0Fh also writes the subordinate bus, 23:16     |
// |                      | 0x003F2000 |                                                       |
// | F3 0xDC              | 0x00250025 | 0x25 for the non-coherent links 0 and 2; link 1 left  |
TEST_F(SingleNode, Family0Fh) {
  sim::ProcessorSpec params;
  params.family = sim::Family::k0Fh;
  build(params);
  run();

  EXPECT_EQ(reg(0, 0, 0x40), 0x00010101u);
  EXPECT_EQ(reg(0, 0, 0x44), 0x00010101u);
  EXPECT_EQ(field(0, 0, 0x60, 20, 16), 1u);
  expect_fast_chain(6, false);
  EXPECT_EQ(reg(0, 0, 0x94), 0x001F0000u);
  EXPECT_EQ(reg(0, 0, 0xD4), 0x003F2000u);
  EXPECT_EQ(reg(0, 3, 0xDC), 0x00250025u);
  expect_chains_numbered();
  // Family 0Fh has no register at 0x100 or above: none is ever addressed.
  for (const sim::Access& a : board.cfg_accesses()) {
    if (cfg_is_processor(a.where)) {
      EXPECT_LT(a.where & 0xFFF, 0x100u) << std::hex << a.where;
    }
  }
}

}  // namespace

namespace {

// A device on P0's 16-bit link 2 whose link 0 receives 32 bits (code 3),
// which the conversion table once passed through as the number 3, so that
// both ends were programmed with code 3. 32 bits counts as 32: the
// processor's 16 wins (code 1 at both ends). The warm-reset check, which knows
// what each end can run, is clean.
class WidthCodes : public scenario::Scenario {};

TEST_F(WidthCodes, ThirtyTwoBitsLoseToTheNarrowerEnd) {
  sim::ProcessorSpec params;
  params.southbridge_link = 2;
  board.add_processor(params);
  sim::IoDeviceSpec wide;
  wide.links[0] = {3, 1, 0x0075};  // receives 32 bits, transmits 16
  board.add_chain(0, 2).add_device(wide);
  run();
  // Width byte: transmit code 6:4, receive code 2:0.
  EXPECT_EQ(widths(0, 2), 0x11u);
  EXPECT_EQ(widths(device(0, 2, 0), 0), 0x11u);
  expect_checks_clean();
}

// A single-core processor (CPUID 0x80000008 ECX bits 19:12 all 0) whose
// firmware left extended configuration access off: every access at 0x100 or
// above is bracketed all the same, so a fast link's enables land in F0 0x130
// and 0x170 rather than in 0x30 and 0x70, and the model sees no access made
// without the enable. Accesses below 0x100 go out unbracketed, as before.
class SingleCoreProcessor : public scenario::Scenario {};

TEST_F(SingleCoreProcessor, ReachesItsExtendedRegisters) {
  sim::ProcessorSpec boot;
  boot.southbridge_link = 2;
  board.add_processor(boot);
  board.add_processor({});
  board.join(0, 0, 1, 0);
  board.add_chain(0, 2).add_device();
  board.set_cpuid_address_sizes_ecx(0);
  run();
  EXPECT_EQ(frequency(0, 0), 14u);
  EXPECT_EQ(field(0, 0, 0x130, 0, 0), 1u) << "retry fast-link enable";
  EXPECT_EQ(field(0, 0, 0x170, 3, 3), 1u) << "Gen3 fast-link enable";
  size_t extended = 0;
  for (const sim::Access& a : board.cfg_accesses()) extended += (a.where & 0xF00) != 0;
  EXPECT_EQ(board.count(sim::AccessKind::RdMsr), 1 + extended);
  expect_checks_clean();
}

}  // namespace
