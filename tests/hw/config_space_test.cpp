// Configuration-space access: port values, the extended-register MSR bracket,
// field reads and writes, and the write-1-to-clear protection.
#include "hw/config_space.h"

#include <gtest/gtest.h>

#include "hw/bits.h"
#include "sim/machine.h"
#include "support/module_routines.h"

namespace {

using fabric::CfgAddr;
using sim::AccessKind;

// One device function on the bench at bus 0, device 0x19, with a few registers.
struct BenchDevice : sim::Device {
  explicit BenchDevice(sim::Machine* m) : fn0(m, "bench F0"), fn3(m, "bench F3") {}
  sim::ConfigFunction* function(uint8_t fn) override { return fn == 0 ? &fn0 : fn == 3 ? &fn3 : nullptr; }
  sim::RegisterFile fn0;
  sim::RegisterFile fn3;
};

class ConfigSpaceTest : public ::testing::Test {
 protected:
  ConfigSpaceTest() : device(&machine) { machine.attach(0, 0x19, &device); }
  uint32_t latched_port_value() const {
    for (auto it = machine.log().rbegin(); it != machine.log().rend(); ++it)
      if (it->kind == AccessKind::PortWrite && it->where == 0xCF8) return static_cast<uint32_t>(it->value);
    return 0;
  }
  sim::Machine machine;
  BenchDevice device;
};

TEST_F(ConfigSpaceTest, PortValueCarriesRegisterBits11To8InBits27To24) {
  // F3 0xE8 of node 1 = 0xCB0E8 -> 0x8000CBE8; F0 0x170 of node 0 = 0xC0170 -> 0x8100C070.
  struct Case {
    CfgAddr addr;
    uint32_t port_value;
  };
  const Case cases[] = {{0xCB0E8, 0x8000CBE8}, {0xC0170, 0x8100C070}};
  machine.set_cpuid_address_sizes_ecx(0x3000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.addr);
    uint32_t value;
    fabric::cfg_read(c.addr, &value);
    EXPECT_EQ(latched_port_value(), c.port_value);
  }
}

TEST_F(ConfigSpaceTest, ExtendedRegisterBracketRestoresTheMsrAfterEveryAccess) {
  device.fn0.declare(0x170, 0x12345678);
  machine.set_cpuid_address_sizes_ecx(0x00001000);  // core-ID size 1: extended registers exist
  machine.set_nb_config_msr(0x0000000000000123ull);
  uint32_t value = 0;
  fabric::cfg_read(0xC8170, &value);
  EXPECT_EQ(value, 0x12345678u);
  fabric::cfg_write(0xC8170, &value);
  EXPECT_EQ(machine.nb_config_msr(), 0x123ull);
  EXPECT_TRUE(machine.faults().empty()) << machine.faults().front();
  // Each access: CPUID, RDMSR, WRMSR with bit 46 set, two port operations, WRMSR restoring.
  EXPECT_EQ(machine.count(AccessKind::Cpuid), 2u);
  EXPECT_EQ(machine.count(AccessKind::RdMsr), 2u);
  EXPECT_EQ(machine.count(AccessKind::WrMsr), 4u);
  const auto& log = machine.log();
  ASSERT_GE(log.size(), 6u);
  EXPECT_EQ(log[2].kind, AccessKind::WrMsr);
  EXPECT_EQ(log[2].value, 0x123ull | (1ull << 46));
  EXPECT_EQ(log[1].extra, 0u);
}

// A processor whose core-ID bits are 0 (CPUID 0x80000008 ECX bits 19:12):
// below 0x100 no bracket; at 0x100 and above the access is bracketed all the
// same, since without the enable it would land on register & 0xFF.
TEST_F(ConfigSpaceTest, NoBracketBelow0x100WhenCpuidReportsNoCoreIdBits) {
  device.fn0.declare(0x60, 0);
  machine.set_cpuid_address_sizes_ecx(0x00000FFF);  // bits 19:12 clear
  uint32_t value;
  fabric::cfg_read(0xC8060, &value);
  EXPECT_EQ(machine.count(AccessKind::RdMsr), 0u);
  EXPECT_EQ(machine.count(AccessKind::WrMsr), 0u);
  device.fn0.declare(0x170, 0x5A);
  device.fn0.declare(0x70, 0xA5);
  fabric::cfg_read(0xC8170, &value);
  EXPECT_EQ(value, 0x5Au);
  const uint32_t written = 0x77;
  fabric::cfg_write(0xC8170, &written);
  EXPECT_EQ(device.fn0.peek(0x170), 0x77u);
  EXPECT_EQ(device.fn0.peek(0x70), 0xA5u);
  EXPECT_EQ(machine.count(AccessKind::RdMsr), 2u);
  EXPECT_EQ(machine.count(AccessKind::WrMsr), 4u);
  EXPECT_EQ(machine.nb_config_msr() & (1ull << 46), 0u) << "restored after each access";
  EXPECT_TRUE(machine.faults().empty()) << machine.faults().front();
}

TEST_F(ConfigSpaceTest, InvalidAddressesNeverReachThePorts) {
  const CfgAddr invalid[] = {0xFFFFFFFFu, 0x100C8060u, 0xC8061u, 0xC8062u, 0x80000000u};
  for (CfgAddr addr : invalid) {
    SCOPED_TRACE(addr);
    machine.clear_log();
    uint32_t value = 0x5A5A5A5A;
    fabric::cfg_read(addr, &value);
    EXPECT_EQ(value, 0xFFFFFFFFu);
    fabric::cfg_write(addr, &value);
    fabric::cfg_write_bits(addr, 7, 0, &value);
    EXPECT_EQ(machine.count(AccessKind::PortWrite), 0u);
    EXPECT_EQ(machine.count(AccessKind::PortRead), 0u);
  }
  EXPECT_TRUE(machine.faults().empty());
}

TEST_F(ConfigSpaceTest, FieldReadsAtTheWordEdges) {
  device.fn0.declare(0x44, 0xA4000001);
  struct Case {
    uint8_t hi, lo;
    uint32_t expected;
  };
  const Case cases[] = {{31, 0, 0xA4000001}, {26, 26, 1}, {27, 27, 0}, {31, 31, 1}, {0, 0, 1}, {31, 24, 0xA4}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.hi) << ":" << int(c.lo));
    uint32_t value;
    fabric::cfg_read_bits(0xC8044, c.hi, c.lo, &value);
    EXPECT_EQ(value, c.expected);
  }
}

TEST_F(ConfigSpaceTest, FieldWriteTouchesOnlyItsBits) {
  // Random other bits must survive: 7:6 gets the low two bits of 7.
  device.fn0.declare(0x48, 0x9E3779B9);
  uint32_t value = 7;
  fabric::cfg_write_bits(0xC8048, 7, 6, &value);
  EXPECT_EQ(device.fn0.peek(0x48), (0x9E3779B9u & ~0xC0u) | 0xC0u);
  value = 0;
  fabric::cfg_write_bits(0xC8048, 31, 0, &value);
  EXPECT_EQ(device.fn0.peek(0x48), 0u);
  value = 0xFFFFFFFF;
  fabric::cfg_write_bits(0xC8048, 31, 31, &value);
  EXPECT_EQ(device.fn0.peek(0x48), 0x80000000u);
}

// Bounds must satisfy lo <= hi <= 31. A field past bit 31 (a per-link field
// array indexed by a link it has no entry for) or with lo above hi names no
// bit of the register: it reads as 0 and is written nowhere, and the register
// is not even read.
TEST_F(ConfigSpaceTest, FieldsOutsideTheWordAreNeitherReadNorWritten) {
  device.fn0.declare(0x4C, 0x9E3779B9);
  struct Case {
    uint8_t hi, lo;
  };
  const Case cases[] = {{37, 32}, {32, 0}, {0xFF, 0xFF}, {3, 5}, {0, 31}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int(c.hi) << ":" << int(c.lo));
    machine.clear_log();
    uint32_t value = 0x5A5A5A5A;
    fabric::cfg_read_bits(0xC804C, c.hi, c.lo, &value);
    EXPECT_EQ(value, 0u);
    value = 0xFFFFFFFF;
    fabric::cfg_write_bits(0xC804C, c.hi, c.lo, &value);
    fabric::cfg_write_control_bits(0xC804C, c.hi, c.lo, &value);
    fabric::cfg_write_frequency_bits(0xC804C, c.hi, c.lo, &value);
    EXPECT_TRUE(machine.cfg_accesses().empty());
    EXPECT_EQ(device.fn0.peek(0x4C), 0x9E3779B9u);
  }
  EXPECT_TRUE(machine.faults().empty());
}

TEST_F(ConfigSpaceTest, ProtectingWritesLeaveWriteOneToClearFlagsSet) {
  // Link control: CRC error flags 9:8 clear on a written 1. IO frequency register: 14:12 likewise.
  device.fn0.declare(0x84, 0x00000310, 0xFFFFFFFF, 0x00000300);
  device.fn0.declare(0x8C, 0x00007005, 0xFFFFFFFF, 0x00007000);
  uint32_t value = 1;
  fabric::cfg_write_control_bits(0xC8084, 4, 4, &value);
  EXPECT_EQ(device.fn0.peek(0x84) & 0x300u, 0x300u) << "CRC flags were cleared";
  EXPECT_EQ(machine.cfg_accesses().back().value & 0x300u, 0u);
  value = 9;
  fabric::cfg_write_frequency_bits(0xC808C, 11, 8, &value);
  EXPECT_EQ(device.fn0.peek(0x8C), 0x7905u);
  EXPECT_EQ(machine.cfg_accesses().back().value & 0x7000u, 0u);
  // The plain field write would write the flags back as read, clearing them.
  fabric::cfg_write_bits(0xC8084, 4, 4, &value);
  EXPECT_EQ(machine.cfg_accesses().back().value & 0x300u, 0x300u);
  EXPECT_EQ(device.fn0.peek(0x84) & 0x300u, 0u);
}

// Link Failure (bit 4) is write-1-to-clear too: a link control write carries
// 0 there, so a failure raised after the link failure check stays set. Only
// that check's write-back carries bit 4, as given (the CRC flags as 0).
TEST_F(ConfigSpaceTest, ControlWritesCarryZeroInLinkFailure) {
  device.fn0.declare(0x84, 0x00000310, 0xFFFFFFFF, 0x00000310);
  uint32_t widths = 0x11;
  fabric::cfg_write_control_bits(0xC8084, 31, 24, &widths);
  EXPECT_EQ(machine.cfg_accesses().back().value, 0x11000000u);
  EXPECT_EQ(device.fn0.peek(0x84), 0x11000310u) << "Link Failure and CRC flags stay";
  fabric::write_link_failure_back(0xC8084, 1);
  EXPECT_EQ(machine.cfg_accesses().back().value, 0x11000010u);
  EXPECT_EQ(device.fn0.peek(0x84), 0x11000300u) << "the write-back clears Link Failure only";
}

TEST(LinkCapBase, AddressesOfLinkBlocks) {
  EXPECT_EQ(fabric::link_cap_base(2, 5), 0xD40A0u);  // device 0x1A, function 4, register 0xA0
  EXPECT_EQ(fabric::link_cap_base(0, 0), 0xC0080u);
  EXPECT_EQ(fabric::link_cap_base(7, 3), 0xF80E0u);
  EXPECT_EQ(fabric::link_cap_base(1, 4), 0xCC080u);
  // Out of range: no address at all, and offsets from it stay invalid.
  EXPECT_EQ(fabric::link_cap_base(0, 0xCC), fabric::kCfgNone);
  EXPECT_EQ(fabric::link_cap_base(8, 0), fabric::kCfgNone);
  EXPECT_EQ((fabric::link_cap_base(0, 8) + 0x14) & 3u, 3u);
}

TEST(Bits, HighestSetBit) {
  EXPECT_EQ(fabric::highest_set_bit(0), 0xFF);
  EXPECT_EQ(fabric::highest_set_bit(0x8000), 15);
  EXPECT_EQ(fabric::highest_set_bit(0xFFFFFFFF), 31);
  EXPECT_EQ(fabric::highest_set_bit(1), 0);
  EXPECT_EQ(fabric::bit_or_zero(fabric::highest_set_bit(0)), 0u);
}

TEST(Bits, CopyBytesMovesOverlappingBytesDown) {
  uint8_t p[80];
  for (int i = 0; i < 80; ++i) p[i] = static_cast<uint8_t>(i * 3 + 1);
  fabric::copy_bytes(p, p + 40, 40);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(p[i], static_cast<uint8_t>((i + 40) * 3 + 1)) << i;
  fabric::fill_bytes(p, 0xCC, 7);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(p[i], 0xCC);
  EXPECT_EQ(p[7], static_cast<uint8_t>(47 * 3 + 1));
}

}  // namespace
