// The northbridge model on the bench: reset values derived from the processor
// description, and how each kind of field takes a write.
#include "sim/processor.h"

#include <gtest/gtest.h>

#include <string>

#include "sim/machine.h"

namespace {

using sim::Family;
using sim::LinkFailure;
using sim::LinkType;
using sim::Processor;
using sim::ProcessorSpec;

bool has_fault_containing(const sim::Machine& m, const std::string& text) {
  for (const std::string& f : m.faults()) {
    if (f.find(text) != std::string::npos) return true;
  }
  return false;
}

size_t warnings(const sim::Machine& m) {
  size_t n = 0;
  for (const std::string& f : m.faults()) n += f.rfind("warning: ", 0) == 0;
  return n;
}

ProcessorSpec family10h_spec() {
  ProcessorSpec s;
  s.family = Family::k10h;
  s.model = 9;
  s.stepping = 2;
  s.cores = 6;
  s.disabled_cores = 0x02;
  s.capacity_field = 1;
  s.southbridge_link = 2;
  s.clock = {true, 5, 3, true, 9, true};
  s.links[1].type = LinkType::kCoherent;
  s.links[2].type = LinkType::kCoherent;
  s.links[2].type_flags = 0x13;
  s.links[5].type = LinkType::kNoncoherent;
  s.links[5].max_width_in_code = 5;
  s.links[5].max_width_out_code = 0;
  return s;
}

ProcessorSpec family0fh_spec() {
  ProcessorSpec s;
  s.family = Family::k0Fh;
  s.model = 0x41;
  s.stepping = 3;
  s.cores = 2;
  s.capacity_field = 2;
  s.links[0].type = LinkType::kNoncoherent;
  return s;
}

struct RegCase {
  uint8_t fn;
  uint16_t reg;
  uint32_t expected;
  const char* why;
};

// Family 10h model 9, stepping 2, six cores (one disabled), capacity field 1:
//   F0 0x40, 0x5C  0x00040201  request, response and broadcast to the node itself
//   F0 0x6C        0x00000001  routing table disabled, default link 0
//   F0 0x64        0x00000200  southbridge link 2 in bits 10:8
//   F0 0xA4        0x00110000  link 1 control: max widths 16 in / 16 out, runs 8 bits
//   F0 0xA8        0xFFF50000  link 1 frequency: default capability (codes 0, 2, 4 to 14 and
//                              bit 15, as real parts report it), 200 MHz
//   F0 0xB8, 0xD8  0x03, 0x13  link 1 coherent, link 2 type flags overridden
//   F4 0xA4        0x05050000  link 5 control: max 4 bits in, 8 out; runs 4 in, 8 out
//   F4 0xB8        0x07        link 5 non-coherent
//   F0 0x98        0x00        link 0 unconnected
//   F3 0xFC        0x00100F92  extended family 1, base family F, model 9, stepping 2
//   F3 0xE8        0x00019000  capacity 1 in 18:16, cores - 1 = 5: 01 in 13:12, 1 in bit 15
//   F3 0x190       0x02        disabled-core mask
//   F3 0x1FC       0x0000C015  clock from fuse (bit 0), fuse value 5 in 6:2, addend 3 in 16:14
//   F3 0xA0, 0xD4  0x100, 0x09 addend disabled; clock value 9
//   F4 0x1E8       0x00010000  divide indicator; the other four clear
TEST(ProcessorModel, Family10hResetValues) {
  sim::Machine m;
  Processor p(&m, family10h_spec());
  const RegCase cases[] = {
      {0, 0x40, 0x00040201, "route entry 0"},    {0, 0x5C, 0x00040201, "route entry 7"},
      {0, 0x60, 0x00000000, "node ID"},          {0, 0x6C, 0x00000001, "link init control"},
      {0, 0x64, 0x00000200, "southbridge link"}, {0, 0xA4, 0x00110000, "link 1 control"},
      {0, 0xA8, 0xFFF50000, "link 1 frequency"}, {0, 0xB8, 0x00000003, "link 1 type"},
      {0, 0xD8, 0x00000013, "link 2 type"},      {4, 0xA4, 0x05050000, "link 5 control"},
      {4, 0xB8, 0x00000007, "link 5 type"},      {0, 0x98, 0x00000000, "link 0 type"},
      {0, 0x170, 0x00000000, "link 0 regang"},   {0, 0x18C, 0x00000000, "link 7 extended control"},
      {3, 0xFC, 0x00100F92, "family and model"}, {3, 0xE8, 0x00019000, "capabilities"},
      {3, 0x190, 0x00000002, "disabled cores"},  {3, 0x1FC, 0x0000C015, "clock source"},
      {3, 0xA0, 0x00000100, "addend disable"},   {3, 0xD4, 0x00000009, "clock value"},
      {4, 0x1E0, 0x00000000, "divide 0x1E0"},    {4, 0x1E8, 0x00010000, "divide 0x1E8"},
      {4, 0x1F0, 0x00000000, "divide 0x1F0"},    {1, 0xEC, 0x00000000, "config map 3"},
  };
  for (const RegCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(p.f(c.fn).read(c.reg), c.expected);
  }
  EXPECT_FALSE(p.routing_enabled());
  EXPECT_TRUE(m.faults().empty());
}

// Family 0Fh model 0x41, stepping 3, two cores, capacity field 2:
//   F0 0x40        0x00010101  the three routes to the node itself, 0Fh layout
//   F0 0x88        0x80750000  link 0 frequency: default capability (codes 0, 2, 4, 5, 6 and
//                              bit 15, as real parts report it)
//   F0 0x98        0x07        link 0 non-coherent
//   F3 0xFC        0x00040F13  extended model 4, base model 1, stepping 3, extended family 0
//   F3 0xE8        0x00001004  cores - 1 = 1 in 13:12, capacity 2 in bits 2:1
TEST(ProcessorModel, Family0FhResetValuesAndMissingRegisters) {
  sim::Machine m;
  Processor p(&m, family0fh_spec());
  const RegCase cases[] = {
      {0, 0x40, 0x00010101, "route entry 0"}, {0, 0x88, 0x80750000, "link 0 frequency"},
      {0, 0x98, 0x00000007, "link 0 type"},   {3, 0xFC, 0x00040F13, "family and model"},
      {3, 0xE8, 0x00001004, "capabilities"},
  };
  for (const RegCase& c : cases) {
    SCOPED_TRACE(c.why);
    EXPECT_EQ(p.f(c.fn).read(c.reg), c.expected);
  }
  ASSERT_TRUE(m.faults().empty());

  // Three links, no second sublinks, no function 4, no family 10h registers.
  EXPECT_EQ(p.link_count(), 3);
  p.f(0).read(0xE4);
  EXPECT_TRUE(has_fault_containing(m, "0x0E4"));
  m.clear_faults();
  p.f(3).read(0x190);
  EXPECT_TRUE(has_fault_containing(m, "0x190"));
  m.clear_faults();
  EXPECT_EQ(p.function(4), nullptr);
  EXPECT_TRUE(has_fault_containing(m, "no function 4"));
  m.clear_faults();
  // Nothing at 0x100 or above: no retry or extended link control registers.
  p.f(0).read(0x130);
  EXPECT_TRUE(has_fault_containing(m, "0x130"));
  m.clear_faults();
  p.f(0).write(0x170, 0);
  EXPECT_TRUE(has_fault_containing(m, "0x170"));
  EXPECT_THROW(p.set_link(3, {}), std::invalid_argument);
}

// F3 0xFC: extended family 27:20, extended model 19:16, base family 11:8,
// base model 7:4, stepping 3:0.
TEST(ProcessorModel, FamilyModelWord) {
  struct Case {
    Family family;
    uint8_t model;
    uint8_t stepping;
    int extended_family;
    int base_family;
    uint32_t expected;
  } cases[] = {
      {Family::k10h, 2, 3, -1, -1, 0x00100F23},     // family 10h model 2
      {Family::k10h, 8, 0, -1, -1, 0x00100F80},     // model 8: base model 8
      {Family::k10h, 0x10, 1, -1, -1, 0x00110F01},  // model 0x10: extended model 1
      {Family::k0Fh, 0x41, 2, -1, -1, 0x00040F12},  // family 0Fh: extended family 0
      {Family::k10h, 2, 0, 2, -1, 0x00200F20},      // an unknown extended family
      {Family::k0Fh, 2, 0, -1, 6, 0x00000620},      // an unknown base family
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "expected " << std::hex << c.expected);
    sim::Machine m;
    ProcessorSpec s;
    s.family = c.family;
    s.model = c.model;
    s.stepping = c.stepping;
    s.extended_family = c.extended_family;
    s.base_family = c.base_family;
    Processor p(&m, s);
    EXPECT_EQ(p.f(3).read(0xFC), c.expected);
  }
}

TEST(ProcessorModel, RejectsImpossibleProcessors) {
  sim::Machine m;
  ProcessorSpec s;
  s.model = 4;
  s.cores = 6;  // more than four cores only from model 8 on
  EXPECT_THROW(Processor(&m, s), std::invalid_argument);
  s.cores = 0;
  EXPECT_THROW(Processor(&m, s), std::invalid_argument);
  s = ProcessorSpec{};
  s.family = Family::k0Fh;
  s.capacity_field = 4;  // the family 0Fh field has two bits
  EXPECT_THROW(Processor(&m, s), std::invalid_argument);
}

// Plain fields take the written value; read-only fields keep theirs and the
// write that would change them is a fault.
//   F0 0x60 write 0x001F0073: node ID 3, node count - 1 = 7, core total - 1 = 0x1F
//   F0 0x6C write 0x0000000C: bit 0 enables routing; default link 3:2 is the
//                            hardware's (0): the change is refused and reported
//   F0 0xA4 write 0x00170000: max width in 18:16 is read-only: kept at 1
//   F3 0xFC write 0:          read-only whole
//   F0 0x44 write 0x08000000: bit 27 lies outside the routes
TEST(ProcessorModel, PlainAndReadOnlyFields) {
  sim::Machine m;
  Processor p(&m, family10h_spec());
  p.f(0).write(0x60, 0x001F0073);
  EXPECT_EQ(p.f(0).read(0x60), 0x001F0073u);
  EXPECT_EQ(p.node_id(), 3);
  EXPECT_TRUE(m.faults().empty());

  struct Case {
    uint8_t fn;
    uint16_t reg;
    uint32_t value;
    uint32_t after;
  } cases[] = {
      {0, 0x6C, 0x0000000C, 0x00000000},
      {0, 0xA4, 0x00170000, 0x00110000},
      {3, 0xFC, 0x00000000, 0x00100F92},
      {0, 0x44, 0x08040201, 0x00040201},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "F" << int(c.fn) << " 0x" << std::hex << c.reg);
    m.clear_faults();
    p.f(c.fn).write(c.reg, c.value);
    EXPECT_EQ(p.f(c.fn).read(c.reg), c.after);
    EXPECT_EQ(m.faults().size(), 1u);
    EXPECT_TRUE(has_fault_containing(m, "read-only"));
  }
  EXPECT_TRUE(p.routing_enabled());
}

// Link control, F0 0x84 + 0x20L: bits 9:8 (CRC error) clear where 1 is written
// and stay where 0 is; any write carrying a 1 there is kept as a warning.
TEST(ProcessorModel, CrcFlagsClearOnOneAndWarn) {
  sim::Machine m;
  ProcessorSpec s = family10h_spec();
  s.links[1].crc_errors = 3;
  Processor p(&m, s);
  const uint32_t control = p.f(0).read(0xA4);
  EXPECT_EQ(control & 0x300, 0x300u);

  p.f(0).write(0xA4, control & ~0x300u);  // the protected read-modify-write
  EXPECT_EQ(p.f(0).read(0xA4) & 0x300, 0x300u);
  EXPECT_TRUE(m.faults().empty());

  p.f(0).write(0xA4, (control & ~0x300u) | 0x100);  // bit 8 written as 1
  EXPECT_EQ(p.f(0).read(0xA4) & 0x300, 0x200u);
  EXPECT_EQ(warnings(m), 1u);

  p.f(0).write(0xA4, control);  // bit 8 already clear: still a warning
  EXPECT_EQ(p.f(0).read(0xA4) & 0x300, 0u);
  EXPECT_EQ(warnings(m), 2u);
  EXPECT_EQ(m.faults().size(), 2u);
}

// A set Link Failure bit (4) cleared by a write that changes other fields (a
// read-modify-write of the widths, say) is a warning: the failure would be
// lost. The link failure check's write-back of the register as read is not;
// neither is a write that carries 0 in bit 4.
TEST(ProcessorModel, LinkFailureClearedByAReadModifyWriteWarns) {
  sim::Machine m;
  ProcessorSpec s = family10h_spec();
  s.links[0].failure = LinkFailure::kClears;
  s.links[1].failure = LinkFailure::kClears;
  Processor p(&m, s);
  const uint32_t control = p.f(0).read(0x84);
  ASSERT_EQ(control >> 4 & 1, 1u);
  p.f(0).write(0x84, (control & ~0x10u & 0x00FFFFFFu) | 0x01000000u);  // widths changed, bit 4 as 0
  EXPECT_EQ(p.f(0).read(0x84) >> 4 & 1, 1u);
  EXPECT_TRUE(m.faults().empty());
  p.f(0).write(0x84, p.f(0).read(0x84) & ~0x300u);  // the check's write-back of the register as read
  EXPECT_EQ(p.f(0).read(0x84) >> 4 & 1, 0u);
  EXPECT_TRUE(m.faults().empty());

  const uint32_t other = p.f(0).read(0xA4);
  p.f(0).write(0xA4, (other & 0x00FFFFFFu) | 0x01000000u);  // widths changed, bit 4 carried as 1
  EXPECT_EQ(p.f(0).read(0xA4) >> 4 & 1, 0u);
  EXPECT_EQ(warnings(m), 1u);
  EXPECT_TRUE(has_fault_containing(m, "Link Failure bit"));
}

// Bit 4 of link control seen the way a link failure check sees it: read,
// write back the value read (bits 9:8 as 0), read again.
TEST(ProcessorModel, LinkFailureModes) {
  struct Case {
    LinkFailure mode;
    uint32_t before;
    uint32_t after;
    const char* why;
  } cases[] = {
      {LinkFailure::kNone, 0, 0, "clear throughout"},
      {LinkFailure::kClears, 1, 0, "set at reset, cleared by the 1 written back"},
      {LinkFailure::kSticks, 1, 1, "set and stuck"},
      {LinkFailure::kAppearsLater, 0, 1, "rises once the link has been touched"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    sim::Machine m;
    ProcessorSpec s = family10h_spec();
    s.links[5].failure = c.mode;
    Processor p(&m, s);
    sim::RegisterFile& f4 = p.f(4);
    const uint32_t first = f4.read(0xA4);
    EXPECT_EQ(first >> 4 & 1, c.before);
    f4.write(0xA4, first & ~0x300u);
    EXPECT_EQ(f4.read(0xA4) >> 4 & 1, c.after);
    EXPECT_EQ(f4.read(0xA4) >> 4 & 1, c.after);
    EXPECT_TRUE(m.faults().empty());
  }
}

// Routing words decoded into link masks (bit 0 the node, bit 1 + L link L).
//   family 10h 0x00341004: request 8:0 = 0x004 (link 1), response 17:9 = 0x008
//     (link 2), broadcast 26:18 = 0x00D (node, links 1 and 2)
//   family 0Fh 0x000D0804: request 3:0 = 0x4, response 11:8 = 0x8, broadcast 19:16 = 0xD
TEST(ProcessorModel, RoutingAccessors) {
  struct Case {
    Family family;
    uint32_t word;
  } cases[] = {{Family::k10h, 0x00341004}, {Family::k0Fh, 0x000D0804}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family == Family::k10h ? "family 10h" : "family 0Fh");
    sim::Machine m;
    ProcessorSpec s;
    s.family = c.family;
    Processor p(&m, s);
    p.f(0).write(0x4C, c.word);
    EXPECT_EQ(p.route_entry(3), c.word);
    EXPECT_EQ(p.request_links(3), 0x4u);
    EXPECT_EQ(p.response_links(3), 0x8u);
    EXPECT_EQ(p.broadcast_links(3), 0xDu);
    EXPECT_EQ(p.request_links(0), 0x1u);
    EXPECT_EQ(p.route_entry(8), 0u);
    EXPECT_TRUE(m.faults().empty());
  }
}

// The default link, F0 0x6C bits 3:2 (link bits 1:0) and bit 8 (bit 2), and
// the programmed link settings read back through the accessors.
//   note_arrival(6): bits 3:2 = 2, bit 8 = 1 -> 0x109 with routing still disabled
//   F4 0xA4 write 0x51000000: link 5 width in 26:24 = 1, width out 30:28 = 5
//   F4 0xA8 bits 11:8 = 9; F0 0x184 bit 0 = 1 (link 5 regang)
TEST(ProcessorModel, DefaultLinkAndLinkSettings) {
  sim::Machine m;
  Processor p(&m, family10h_spec());
  p.note_arrival(6);
  EXPECT_EQ(p.f(0).read(0x6C), 0x109u);

  sim::RegisterFile& f4 = p.f(4);
  f4.write(0xA4, (f4.read(0xA4) & 0x00FFFFFF) | 0x51000000);
  f4.write(0xA8, f4.read(0xA8) | 0x900);
  p.f(0).write(0x184, 1);
  EXPECT_EQ(p.width_in_code(5), 1);
  EXPECT_EQ(p.width_out_code(5), 5);
  EXPECT_EQ(p.frequency_code(5), 9);
  EXPECT_TRUE(p.regang_bit(5));
  EXPECT_FALSE(p.regang_bit(4));
  EXPECT_TRUE(m.faults().empty());
}

}  // namespace
