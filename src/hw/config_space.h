// Configuration-space addresses and accesses through ports 0xCF8/0xCFC,
// extended to 4 KB of registers per function.
#pragma once

#include <stdint.h>

#include "hw/internal_call.h"

// For the thin forms below that only turn a named register or field into
// constants: left to itself, -Os keeps them out of line, once per file.
#define FABRIC_FOLDED inline __attribute__((always_inline))

namespace fabric {

// bus x 2^20 + device x 2^15 + function x 2^12 + register; bits 31:28 and 1:0 are 0.
using CfgAddr = uint32_t;

// The capability walk's "no block" cursor; never a valid address.
constexpr CfgAddr kCfgNone = 0xFFFFFFFFu;

// A register field named by its highest and lowest bit.
struct Field {
  uint8_t hi;
  uint8_t lo;
};

// A register of a processor northbridge function.
struct NbReg {
  uint8_t function;
  uint16_t offset;
};

constexpr uint8_t kNodeDeviceBase = 0x18;
constexpr uint8_t kMaxNodes = 8;
constexpr uint8_t kMaxProcessorLinks = 8;
constexpr uint16_t kRegisterMask = 0xFFF;

constexpr CfgAddr make_cfg_addr(unsigned bus, unsigned device, unsigned function, uint16_t reg) {
  return (static_cast<CfgAddr>(bus) << 20) | (static_cast<CfgAddr>(device & 0x1F) << 15) |
         (static_cast<CfgAddr>(function & 0x7) << 12) | (reg & kRegisterMask);
}

constexpr uint8_t node_device(unsigned node) { return static_cast<uint8_t>(kNodeDeviceBase + node); }

// The function and register bits of a northbridge register's address.
FABRIC_FOLDED constexpr uint32_t nb_register_bits(NbReg reg) {
  return (static_cast<uint32_t>(reg.function & 0x7) << 12) | (reg.offset & kRegisterMask);
}

// Function F register R of node n: bus 0, device 0x18 + n. A node number
// above 7 names no processor and gives an invalid address, which the access
// routines refuse, rather than wrapping onto another device. One out-of-line
// body: the inline form only folds the named register into a constant.
FABRIC_INTERNAL_CALL CfgAddr node_register(unsigned node, uint32_t register_bits);
FABRIC_FOLDED CfgAddr node_reg(unsigned node, NbReg reg) { return node_register(node, nb_register_bits(reg)); }

// The same register offset a given number of bytes further on (register arrays).
constexpr NbReg nb_reg_at(NbReg base, uint16_t byte_offset) {
  return NbReg{base.function, static_cast<uint16_t>(base.offset + byte_offset)};
}

// The device function that holds a register (register bits 11:0 cleared).
constexpr CfgAddr function_base(CfgAddr addr) { return addr & ~static_cast<CfgAddr>(kRegisterMask); }

constexpr uint8_t cfg_bus(CfgAddr addr) { return static_cast<uint8_t>(addr >> 20); }
constexpr uint8_t cfg_device(CfgAddr addr) { return static_cast<uint8_t>((addr >> 15) & 0x1F); }

// Address of a processor link's HyperTransport capability block: links 0 to 3
// in function 0, their second sublinks 4 to 7 at the same offsets in function 4.
// A node or link number out of range (the 0xCC "no link" answer, say) gives
// kCfgNone; every register offset from it stays invalid (bits 1:0 set).
FABRIC_INTERNAL_CALL CfgAddr link_cap_base(unsigned node, unsigned link);

// The field routines as the module calls them: the field by value, the value
// returned or passed by value (the forms through pointers are only the tests'
// and live in tests/support). Field hi:lo with lo <= hi <= 31. Bounds outside
// the word name no bit: the read gives 0 and the write is dropped, with no
// access at all. The control form writes the link control register's
// write-1-to-clear bits (CRC error flags 9:8, Link Failure 4) as 0, the
// frequency form the IO link error flags (bits 14:12, write-1-to-clear).
// Each inline form only unpacks the named field into constants, so that a
// call site pushes immediates instead of copying the field from read-only
// data; one out-of-line body each does the work.
FABRIC_INTERNAL_CALL uint32_t read_reg(CfgAddr addr);
FABRIC_INTERNAL_CALL void write_reg(CfgAddr addr, uint32_t value);
FABRIC_INTERNAL_CALL uint32_t read_bits(CfgAddr addr, unsigned hi, unsigned lo);
FABRIC_INTERNAL_CALL void write_bits(CfgAddr addr, unsigned hi, unsigned lo, uint32_t value);
FABRIC_INTERNAL_CALL void write_control_bits(CfgAddr addr, unsigned hi, unsigned lo, uint32_t value);
FABRIC_INTERNAL_CALL void write_frequency_bits(CfgAddr addr, unsigned hi, unsigned lo, uint32_t value);
// The link failure check's write-back: Link Failure (bit 4) written as given,
// which clears a set failure when given as read; the CRC error flags as 0.
FABRIC_INTERNAL_CALL void write_link_failure_back(CfgAddr control, uint32_t failure);

FABRIC_FOLDED uint32_t read_field(CfgAddr addr, Field f) { return read_bits(addr, f.hi, f.lo); }
FABRIC_FOLDED void write_field(CfgAddr addr, Field f, uint32_t value) { write_bits(addr, f.hi, f.lo, value); }
FABRIC_FOLDED void write_control_field(CfgAddr addr, Field f, uint32_t value) {
  write_control_bits(addr, f.hi, f.lo, value);
}
FABRIC_FOLDED void write_frequency_field(CfgAddr addr, Field f, uint32_t value) {
  write_frequency_bits(addr, f.hi, f.lo, value);
}

// A field or the whole word of a node's northbridge register, the address
// formed in the same call: most register accesses of the module are these.
FABRIC_INTERNAL_CALL uint32_t read_node_bits(unsigned node, uint32_t register_bits, unsigned hi, unsigned lo);
FABRIC_INTERNAL_CALL void write_node_bits(unsigned node, uint32_t register_bits, unsigned hi, unsigned lo,
                                          uint32_t value);
FABRIC_FOLDED uint32_t read_node_field(unsigned node, NbReg reg, Field f) {
  return read_node_bits(node, nb_register_bits(reg), f.hi, f.lo);
}
FABRIC_FOLDED void write_node_field(unsigned node, NbReg reg, Field f, uint32_t value) {
  write_node_bits(node, nb_register_bits(reg), f.hi, f.lo, value);
}
FABRIC_FOLDED uint32_t read_node_reg(unsigned node, NbReg reg) { return read_reg(node_reg(node, reg)); }
FABRIC_FOLDED void write_node_reg(unsigned node, NbReg reg, uint32_t value) { write_reg(node_reg(node, reg), value); }

}  // namespace fabric
