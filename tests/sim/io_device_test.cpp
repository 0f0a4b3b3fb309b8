// The IO device model on the bench: its header and capability layout, which
// fields take writes, and the faults and warnings it raises for writes the
// hardware would not take as meant.
#include "sim/io_device.h"

#include <gtest/gtest.h>

#include <string>

#include "hw/config_space.h"
#include "sim/machine.h"

namespace {

using fabric::make_cfg_addr;

constexpr uint8_t kBus = 0x20;
constexpr uint8_t kDev = 3;

uint32_t reg(uint16_t offset) { return fabric::read_reg(make_cfg_addr(kBus, kDev, 0, offset)); }
void write(uint16_t offset, uint32_t value) { fabric::write_reg(make_cfg_addr(kBus, kDev, 0, offset), value); }

size_t count_starting(const std::vector<std::string>& faults, const std::string& prefix) {
  size_t n = 0;
  for (const std::string& f : faults) n += f.compare(0, prefix.size(), prefix) == 0;
  return n;
}

class IoDeviceBench : public ::testing::Test {
 protected:
  void build(const sim::IoDeviceSpec& params) {
    device = std::make_unique<sim::IoDevice>(&machine, params, "bench device");
    machine.attach(kBus, kDev, device.get());
  }
  sim::Machine machine;
  std::unique_ptr<sim::IoDevice> device;
};

// Header and list layout, per the device's options:
//   0x00 identification as given; 0x04 bit 20 = capability list present;
//   0x34 = first block; each block's 15:8 = the next one, 0 at the end.
//   slave header: ID 08h, Unit Count 25:21, Master Host 26, type 31:29 = 000b.
//   Retry Mode header masked 0xF80000FF = 0xC0000008, Gen3 = 0xD0000008.
//   A leading block (ID 01h) takes 0x40 and moves the others up by 0x10.
TEST_F(IoDeviceBench, HeaderAndCapabilityLayout) {
  struct Case {
    const char* what;
    bool leading, retry, gen3, looping;
    uint8_t unit_count, master_host;
    std::vector<std::pair<uint16_t, uint32_t>> expected;  // register, value
  };
  const Case cases[] = {
      {"slave only", false, false, false, false, 1, 0, {{0x34, 0x40}, {0x40, 0x00200008}}},
      {"unit count 3, master host link 1", false, false, false, false, 3, 1, {{0x40, 0x04600008}}},
      {"slave, retry, gen3",
       false,
       true,
       true,
       false,
       1,
       0,
       {{0x34, 0x40}, {0x40, 0x00206008}, {0x60, 0xC0008008}, {0x80, 0xD0000008}}},
      {"leading block",
       true,
       true,
       false,
       false,
       1,
       0,
       {{0x34, 0x40}, {0x40, 0x00005001}, {0x50, 0x00207008}, {0x70, 0xC0000008}}},
      {"looping list", false, true, true, true, 1, 0, {{0x40, 0x00206008}, {0x80, 0xD0004008}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    sim::IoDeviceSpec params;
    params.id = 0x7460FAB5;
    params.leading_block = c.leading;
    params.retry_mode = c.retry;
    params.gen3 = c.gen3;
    params.looping_list = c.looping;
    params.unit_count = c.unit_count;
    params.master_host_link = c.master_host;
    build(params);
    EXPECT_EQ(reg(0x00), 0x7460FAB5u);
    EXPECT_EQ(reg(0x04) & (1u << 20), 1u << 20);
    for (const auto& [offset, value] : c.expected) {
      SCOPED_TRACE(offset);
      EXPECT_EQ(reg(offset), value);
    }
    EXPECT_EQ(device->slave_block(), c.leading ? 0x50 : 0x40);
    EXPECT_EQ(device->retry_block(), c.retry ? (c.leading ? 0x70 : 0x60) : 0);
    EXPECT_EQ(device->gen3_block(), c.gen3 ? 0x80 : 0);
  }
  EXPECT_TRUE(machine.faults().empty());
}

TEST_F(IoDeviceBench, OnlyFunctionZeroAndDeclaredRegistersAnswer) {
  sim::IoDeviceSpec params;
  params.capability_list = false;
  build(params);
  EXPECT_EQ(reg(0x04) & (1u << 20), 0u);
  EXPECT_EQ(reg(0x34), 0x40u);  // the pointer stays; the status bit is what says "no list"
  EXPECT_EQ(fabric::read_reg(make_cfg_addr(kBus, kDev, 1, 0x00)), 0xFFFFFFFFu);
  EXPECT_TRUE(machine.faults().empty());
  reg(0x60);  // no Retry Mode block: nothing lives there
  ASSERT_EQ(machine.faults().size(), 1u);
  EXPECT_NE(machine.faults()[0].find("undeclared"), std::string::npos);
}

// Link registers after reset, with link 0 of 16-bit receive / 8-bit transmit
// capability and link 1 a 4-bit link (code 5) at 0x0035 (200 to 800 MHz):
//   +0x04  max in 18:16 = 1, max out 22:20 = 0; programmed 8 bits (code 0)  -> 0x00010000
//   +0x08  max 5 / 5; programmed at the 4-bit maximum (code 5)              -> 0x55550000
//   +0x0C  frequency 11:8 = 0 (200 MHz), capability 31:16 = 0x0075         -> 0x00750000
//   +0x10  capability 0x0035                                                -> 0x00350000
TEST_F(IoDeviceBench, LinkRegistersAfterReset) {
  sim::IoDeviceSpec params;
  params.links[0] = {1, 0, 0x0075};
  params.links[1] = {5, 5, 0x0035};
  build(params);
  EXPECT_EQ(reg(0x44), 0x00010000u);
  EXPECT_EQ(reg(0x48), 0x55550000u);
  EXPECT_EQ(reg(0x4C), 0x00750000u);
  EXPECT_EQ(reg(0x50), 0x00350000u);
  EXPECT_EQ(device->width_in_code(0), 0);
  EXPECT_EQ(device->width_out_code(1), 5);
  EXPECT_EQ(device->frequency_code(0), 0);
  EXPECT_EQ(device->max_width_in_code(0), 1);
  EXPECT_EQ(device->frequency_capability(1), 0x0035);
}

// Writable fields take the written value: Base UnitID, widths 26:24 / 30:28,
// frequency 11:8, retry enables 0 and 16, Gen3 bit 3 of +0x10 and +0x20.
TEST_F(IoDeviceBench, WritableFieldsTakeTheirValues) {
  sim::IoDeviceSpec params;
  params.retry_mode = true;
  params.gen3 = true;
  params.unit_count = 2;
  build(params);
  write(0x40, reg(0x40) | (5u << 16));
  write(0x44, reg(0x44) | 0x11000000u);  // 16 bits both ways: the maximum is 8 but the field takes it
  write(0x50, reg(0x50) | 0x00000900u);
  write(0x64, 0x00010000u);
  write(0xA0, 0x00000008u);
  EXPECT_EQ(device->base_unit_id(), 5);
  EXPECT_EQ(device->width_in_code(0), 1);
  EXPECT_EQ(device->width_out_code(0), 1);
  EXPECT_EQ(device->frequency_code(1), 9);
  EXPECT_FALSE(device->retry_enabled(0));
  EXPECT_TRUE(device->retry_enabled(1));
  EXPECT_FALSE(device->gen3_fast_enabled(0));
  EXPECT_TRUE(device->gen3_fast_enabled(1));
  EXPECT_TRUE(machine.faults().empty());
}

// A unit range is Base UnitID to Base UnitID + Unit Count - 1; after reset
// (Base UnitID 0) a device of count 2 claims 0 and 1.
TEST_F(IoDeviceBench, ClaimsItsUnitRange) {
  sim::IoDeviceSpec params;
  params.unit_count = 2;
  build(params);
  EXPECT_TRUE(device->claims(0));
  EXPECT_TRUE(device->claims(1));
  EXPECT_FALSE(device->claims(2));
  write(0x40, reg(0x40) | (5u << 16));
  EXPECT_FALSE(device->claims(4));
  EXPECT_TRUE(device->claims(5));
  EXPECT_TRUE(device->claims(6));
  EXPECT_FALSE(device->claims(7));
}

TEST_F(IoDeviceBench, UnitIdThatDoesNotStick) {
  sim::IoDeviceSpec params;
  params.unit_id_sticks = false;
  build(params);
  write(0x40, reg(0x40) | (5u << 16));
  EXPECT_EQ(device->base_unit_id(), 0);
  EXPECT_EQ(reg(0x40) & 0x001F0000u, 0u);
  EXPECT_TRUE(machine.faults().empty());  // the device's failing, not the module's
}

// A write that changes a read-only field leaves it as it was and is a fault;
// writing a read-only field back unchanged (a read-modify-write) is not.
TEST_F(IoDeviceBench, ReadOnlyFieldsKeepTheirValue) {
  struct Case {
    const char* field;
    uint16_t offset;
    uint32_t flip;
  };
  const Case cases[] = {
      {"identification", 0x00, 0x00000001},
      {"capabilities pointer", 0x34, 0x00000080},
      {"Unit Count", 0x40, 0x00400000},
      {"Master Host bit", 0x40, 0x04000000},
      {"maximum receive width", 0x44, 0x00010000},
      {"frequency capability", 0x4C, 0x80000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    build({});
    machine.clear_faults();
    const uint32_t before = reg(c.offset);
    write(c.offset, before);
    EXPECT_TRUE(machine.faults().empty());
    write(c.offset, before ^ c.flip);
    EXPECT_EQ(reg(c.offset), before);
    ASSERT_EQ(machine.faults().size(), 1u);
    EXPECT_NE(machine.faults()[0].find(c.field), std::string::npos) << machine.faults()[0];
  }
}

// CRC error flags (control 9:8) and link errors (frequency 14:12) clear when
// written with 1. The protecting writes leave them standing; a plain
// read-modify-write carries them back as 1, clears them and is a warning.
TEST_F(IoDeviceBench, WriteOneToClearFlagsAndWarnings) {
  struct Case {
    const char* what;
    uint16_t offset;
    uint32_t flags;
    fabric::Field field;
  };
  const Case cases[] = {{"control link 0", 0x44, 0x300, {26, 24}},
                        {"control link 1", 0x48, 0x100, {30, 28}},
                        {"frequency link 0", 0x4C, 0x7000, {11, 8}},
                        {"frequency link 1", 0x50, 0x2000, {11, 8}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    build({});
    machine.clear_faults();
    device->f0().poke(c.offset, device->f0().peek(c.offset) | c.flags);
    const fabric::CfgAddr addr = make_cfg_addr(kBus, kDev, 0, c.offset);
    const bool control = c.offset < 0x4C;
    if (control) {
      fabric::write_control_field(addr, c.field, 1);
    } else {
      fabric::write_frequency_field(addr, c.field, 1);
    }
    EXPECT_EQ(reg(c.offset) & c.flags, c.flags);
    EXPECT_TRUE(machine.faults().empty());

    fabric::write_field(addr, c.field, 0);
    EXPECT_EQ(reg(c.offset) & c.flags, 0u);
    EXPECT_EQ(count_starting(machine.faults(), "warning: "), 1u);
    EXPECT_EQ(machine.faults().size(), 1u);
  }
}

}  // namespace

// HyperTransport blocks of other types before the slave/primary block: a
// leading block (ID 01h) at 0x40, then each named block's 0x10 bytes, its
// header (ID 08h, type in 31:27, next in 15:8) and zeros, then the link
// blocks moved up by as much:
//   0x40 0x00005001  leading block, next 0x50
//   0x50 0x80006008  interrupt discovery (10000b), next 0x60
//   0x60 0xA8007008  MSI mapping (10101b), next 0x70
//   0x70 0x00209008  slave/primary, unit count 1, next 0x90 (0x60 + 0x30)
//   0x90 0xC000B008  Retry Mode, next 0xB0 (0x80 + 0x30)
//   0xB0 0xD0000008  Gen3, the last; its link 1 control at 0xD0 ends the list at 0xD4
TEST_F(IoDeviceBench, OtherHyperTransportBlocksBeforeTheSlaveBlock) {
  sim::IoDeviceSpec params;
  params.leading_block = true;
  params.leading_ht_blocks = {0x10, 0x15};
  params.retry_mode = true;
  params.gen3 = true;
  build(params);
  const std::pair<uint16_t, uint32_t> expected[] = {{0x34, 0x40},       {0x40, 0x00005001}, {0x50, 0x80006008},
                                                    {0x54, 0},          {0x5C, 0},          {0x60, 0xA8007008},
                                                    {0x70, 0x00209008}, {0x90, 0xC000B008}, {0xB0, 0xD0000008}};
  for (const auto& [offset, value] : expected) EXPECT_EQ(reg(offset), value) << std::hex << offset;
  EXPECT_EQ(device->slave_block(), 0x70);
  EXPECT_EQ(device->retry_block(), 0x90);
  EXPECT_EQ(device->gen3_block(), 0xB0);
  EXPECT_EQ(sim::capability_space_used(params), 0xD4);
  EXPECT_TRUE(machine.faults().empty());

  // With Gen3 and a leading block four such blocks fit (the list ends at
  // 0x80 + 0x50 + 0x24 = 0xF4); a fifth would take it to 0x104.
  params.leading_ht_blocks = {0x10, 0x15, 0x12, 0x11};
  EXPECT_EQ(sim::capability_space_used(params), 0xF4);
  params.leading_ht_blocks.push_back(0x13);
  EXPECT_EQ(sim::capability_space_used(params), 0x104);
  EXPECT_THROW(sim::IoDevice(&machine, params, "crowded"), std::invalid_argument);
}
