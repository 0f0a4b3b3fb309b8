#include "hw/config_space.h"

#include "fabric/platform.h"
#include "hw/northbridge_regs.h"

namespace fabric {
namespace {

constexpr uint16_t kConfigAddressPort = 0xCF8;
constexpr uint16_t kConfigDataPort = 0xCFC;
constexpr uint32_t kConfigEnable = 0x80000000u;

// CPUID 0x80000008 ECX bits 19:12: core-ID size and the bits above it. Any set
// means a processor with extended configuration registers behind 0xCF8.
constexpr uint32_t kCpuidAddressSizes = 0x80000008u;
constexpr uint32_t kCoreIdSizeMask = 0x000FF000u;

// MSR 0xC001001F bit 46 lets port 0xCF8 reach registers 0x100 to 0xFFF.
constexpr uint32_t kMsrNbConfig = 0xC001001Fu;
constexpr uint64_t kEnableExtendedConfig = 1ull << 46;
constexpr CfgAddr kExtendedRegisterBits = 0xF00u;  // register bits 11:8

constexpr CfgAddr kInvalidAddressBits = 0xF0000003u;

constexpr uint32_t kCrcErrorBits = 0x00000300u;    // CRC error flags 9:8
constexpr uint32_t kLinkFailureBit = 0x00000010u;  // Link Failure, bit 4
// A link control write carries 0 in every write-1-to-clear bit: a failure
// raised after the link failure check must stay for the host to see.
constexpr uint32_t kControlW1cBits = kCrcErrorBits | kLinkFailureBit;
constexpr uint32_t kFrequencyW1cBits = 0x00007000u;  // IO link error flags 14:12

// Port 0xCF8 value: register bits 11:8 go to port bits 27:24.
uint32_t config_port_value(CfgAddr addr) {
  uint32_t extended_register = (addr >> 8) & 0xF;
  uint32_t bus_device_function = (addr >> 12) & 0xFFFF;
  return kConfigEnable | (extended_register << 24) | (bus_device_function << 8) | (addr & 0xFC);
}

// Opens extended configuration access for one access when the processor has
// it, and for every register at 0x100 or above, which a processor whose
// core-ID bits are 0 would otherwise answer from register & 0xFF; returns
// true when the MSR was changed and must be restored.
bool open_extended_config(CfgAddr addr, uint64_t* saved) {
  uint32_t eax, ebx, ecx, edx;
  platform_cpuid(kCpuidAddressSizes, &eax, &ebx, &ecx, &edx);
  if ((ecx & kCoreIdSizeMask) == 0 && (addr & kExtendedRegisterBits) == 0) return false;
  *saved = platform_rdmsr(kMsrNbConfig, 0);
  platform_wrmsr(kMsrNbConfig, *saved | kEnableExtendedConfig);
  return true;
}

void close_extended_config(bool opened, uint64_t saved) {
  if (opened) platform_wrmsr(kMsrNbConfig, saved);
}

// An address with bits 31:28 or 1:0 set (the capability walk's none value
// among them) would reach another register: it never reaches the ports.
bool is_valid_address(CfgAddr addr) { return (addr & kInvalidAddressBits) == 0; }

// Bounds that leave the 32-bit word (a field of link 4 in a four-link array,
// say) name no bit of the register: such a field is neither read nor written,
// so no shift can reach 32.
bool is_valid_field(unsigned hi, unsigned lo) { return lo <= hi && hi < 32; }

uint32_t field_mask(unsigned hi, unsigned lo) {
  uint32_t width = static_cast<uint32_t>(hi - lo) + 1;
  return width >= 32 ? 0xFFFFFFFFu : (1u << width) - 1;
}

// Read-modify-write of a valid field; `forced_zero` are write-1-to-clear flags
// that the written word must not carry.
void write_merged_bits(CfgAddr addr, unsigned hi, unsigned lo, uint32_t value, uint32_t forced_zero) {
  if (!is_valid_field(hi, lo)) return;
  uint32_t mask = field_mask(hi, lo);
  uint32_t word = read_reg(addr);
  word = (word & ~(mask << lo)) | ((value & mask) << lo);
  write_reg(addr, word & ~forced_zero);
}

// Both accesses: the MSR bracket around the address and data port operations.
uint32_t access(CfgAddr addr, bool write, uint32_t value) {
  uint64_t saved = 0;
  bool opened = open_extended_config(addr, &saved);
  platform_io_write32(kConfigAddressPort, config_port_value(addr));
  if (write) {
    platform_io_write32(kConfigDataPort, value);
  } else {
    value = platform_io_read32(kConfigDataPort);
  }
  close_extended_config(opened, saved);
  return value;
}

}  // namespace

uint32_t read_reg(CfgAddr addr) {
  // As a master abort: nothing answers there.
  if (!is_valid_address(addr)) return 0xFFFFFFFFu;
  return access(addr, false, 0);
}

void write_reg(CfgAddr addr, uint32_t value) {
  if (is_valid_address(addr)) access(addr, true, value);
}

uint32_t read_bits(CfgAddr addr, unsigned hi, unsigned lo) {
  if (!is_valid_field(hi, lo)) return 0;
  return (read_reg(addr) >> lo) & field_mask(hi, lo);
}

void write_bits(CfgAddr addr, unsigned hi, unsigned lo, uint32_t value) { write_merged_bits(addr, hi, lo, value, 0); }
void write_control_bits(CfgAddr addr, unsigned hi, unsigned lo, uint32_t value) {
  write_merged_bits(addr, hi, lo, value, kControlW1cBits);
}
void write_frequency_bits(CfgAddr addr, unsigned hi, unsigned lo, uint32_t value) {
  write_merged_bits(addr, hi, lo, value, kFrequencyW1cBits);
}
void write_link_failure_back(CfgAddr control, uint32_t failure) {
  write_merged_bits(control, 4, 4, failure, kCrcErrorBits);
}

CfgAddr node_register(unsigned node, uint32_t register_bits) {
  return node < kMaxNodes ? make_cfg_addr(0, node_device(node), 0, 0) | register_bits : kCfgNone;
}

uint32_t read_node_bits(unsigned node, uint32_t register_bits, unsigned hi, unsigned lo) {
  return read_bits(node_register(node, register_bits), hi, lo);
}

void write_node_bits(unsigned node, uint32_t register_bits, unsigned hi, unsigned lo, uint32_t value) {
  write_bits(node_register(node, register_bits), hi, lo, value);
}

CfgAddr nb::node_link_register(unsigned node, uint32_t register_bits, unsigned link, unsigned links) {
  return link < links ? node_register(node, register_bits + uint32_t{kLinkRegisterStride} * link) : kCfgNone;
}

CfgAddr link_cap_base(unsigned node, unsigned link) {
  constexpr uint16_t kFirstLinkBlock = 0x80;
  constexpr uint16_t kLinkBlockStride = 0x20;
  constexpr uint8_t kSublinkFunction = 4;
  if (node >= kMaxNodes || link >= kMaxProcessorLinks) return kCfgNone;
  uint8_t sublink_one = (link >> 2) & 1;
  uint16_t block = static_cast<uint16_t>(kFirstLinkBlock + kLinkBlockStride * (link & 3));
  return make_cfg_addr(0, node_device(node), sublink_one ? kSublinkFunction : 0, block);
}

}  // namespace fabric
