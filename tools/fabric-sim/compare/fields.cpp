/*
 * Describes, register by register, which bit ranges the comparison looks at, what part each plays
 * and how its value is printed. Each register function hands out a reference to one function-local
 * static table, built on the first call and valid until the program ends, so callers may keep the
 * address. A table holds no register value: the caller reads the register, cuts out a field by its
 * bits and passes the result to that field's render function. Registers that repeat per link or
 * per map entry share one table. The list of masked fields at the end is gathered from these same
 * tables.
 */
#include "fabric-sim/compare/fields.h"

#include "dump/description_writer.h"
#include "fabric-sim/description/names.h"
#include "sim/io_device_regs.h"
#include "sim/processor_regs.h"

namespace fabric_sim {
namespace {

namespace nb = sim::nb_regs;
namespace io = sim::io_regs;
namespace lr = sim::link_regs;
using sim::Field;

// Link control bit 5, set by the hardware once the link has trained.
constexpr Field kInitComplete{5, 5};
// Link control bit 1 of an IO device's link: CRC errors flood the link.
constexpr Field kCrcFloodEnable{1, 1};
// Link type register (processor link block + 0x18).
constexpr Field kLinkConnected{0, 0};
// The link type register has its own completion bit at bit 1, apart from kInitComplete, which is
// bit 5 of link control. The two must not be swapped.
constexpr Field kLinkInitComplete{1, 1};
constexpr Field kLinkNoncoherent{2, 2};
constexpr Field kLinkConnectPending{4, 4};
// F0 0x60 bits 10:8: the node that holds the southbridge, which the kernel reads.
constexpr Field kSouthbridgeNode{10, 8};
// F0 0x6C bits 6:4: which kinds of reset the hardware has seen since firmware last cleared them.
constexpr Field kResetDetection{6, 4};
// Slave/primary command bits the module leaves as they are.
constexpr Field kDefaultDirection{27, 27};
constexpr Field kDropOnUninitLink{28, 28};
// Buffer tuning of a family 10h link (F3 0x148 + 4L).
constexpr Field kTuningLow{7, 0};
// Bits 13:8 lie between this field and kTuningLow and belong to neither, so a difference there
// goes unseen.
constexpr Field kTuningGanged{15, 14};
constexpr Field kTuningHigh{23, 16};
// Buffer counts of a link (block + 0x10): four command buffer counts, three data buffer counts.
constexpr Field kRequestBuffers{3, 0};
constexpr Field kPostedBuffers{7, 4};
constexpr Field kResponseBuffers{11, 8};
constexpr Field kProbeBuffers{15, 12};
// The data counts are three bits wide, 0 to 7, but start every four bits, so bits 19 and 23 fall
// between them. The command counts above use the full four bits, 0 to 15.
constexpr Field kRequestDataBuffers{18, 16};
constexpr Field kPostedDataBuffers{22, 20};
constexpr Field kResponseDataBuffers{26, 24};

constexpr FieldRole kModule = FieldRole::kModule;
constexpr FieldRole kBoard = FieldRole::kBoard;
constexpr FieldRole kFirmware = FieldRole::kFirmware;
constexpr FieldRole kMasked = FieldRole::kMasked;

// Gives each link one byte of the register and takes the low six bits of it: link 0 is 5:0, link 1
// is 13:8, link 2 is 21:16. Bits 7:6 of each byte are left out. The high bit comes first in Field.
Field allocation_field(unsigned link) { return Field{8 * link + 5, 8 * link}; }

}  // namespace

// Turns a width code into words. The not-connected code is tested first so that it gets its own
// text whatever width_bits returns for it. A result of 0 from width_bits means the code has no
// width, and the raw code is then shown, such as "code 6" if 6 has none.
std::string width_value(uint32_t code) {
  if (code == lr::kWidthNotConnected) return "not connected (code 7)";
  const unsigned bits = lr::width_bits(code);
  return bits == 0 ? "code " + std::to_string(code) : std::to_string(bits) + " bits";
}
// Wraps frequency_text in the signature FieldRender asks for, so that it can stand in a table.
std::string frequency_value(uint32_t code) { return frequency_text(code); }
// Shows the mask in hex and then the frequencies it stands for. The list is made from the low 16
// bits alone, so a field wider than that would show hex digits that the list does not cover.
std::string frequency_mask_value(uint32_t mask) {
  return hex(mask, 4) + " (" + dump::frequency_list(static_cast<uint16_t>(mask)) + ")";
}
// Any nonzero value reads as "set", so this suits single-bit fields. On a wider field it would
// hide which bits differ.
std::string flag_value(uint32_t bit) { return bit != 0 ? "set" : "clear"; }
std::string number_value(uint32_t value) { return std::to_string(value); }
// Undoes the minus-one encoding: a stored 0 is shown as "1" and a stored 7 as "8". Use it only for
// fields kept that way, or the report is off by one.
std::string count_value(uint32_t minus_one) { return std::to_string(minus_one + 1); }
std::string bus_value(uint32_t bus) { return hex(bus, 2); }
std::string hex_value(uint32_t value) { return hex(value); }

// The node count is kept as count minus one, while the southbridge node is an index and is printed
// as it stands. Its firmware role keeps a difference there from being laid to the module.
const RegisterSpec& node_id_register() {
  static const RegisterSpec layout{"node ID (F0 0x60)",
                                   {{"node count", nb::kNodeCount, kModule, count_value},
                                    {"southbridge node", kSouthbridgeNode, kFirmware, number_value},
                                    {"core total", nb::kCoreTotalLow, kModule, count_value}}};
  return layout;
}

// The link to the southbridge follows from the wiring, so a difference here speaks of another
// board and not of another choice by the firmware.
const RegisterSpec& unit_id_register() {
  static const RegisterSpec layout{"unit ID (F0 0x64)",
                                   {{"southbridge link", nb::kSouthbridgeLink, kBoard, number_value}}};
  return layout;
}

const RegisterSpec& transaction_control_register() {
  static const RegisterSpec layout{"link transaction control (F0 0x68)",
                                   {{"configuration limit", nb::kConfigLimit, kModule, flag_value}}};
  return layout;
}

// The routing table bit is the one field here that is compared. The default link and sublink
// depend on the path of the latest configuration request, so even reading the registers another
// way can change them, and reset detection depends on the history of the machine.
const RegisterSpec& init_control_register() {
  static const RegisterSpec layout{
      "link initialisation control (F0 0x6C)",
      {{"routing table disabled", nb::kRoutingTableDisable, kModule, flag_value},
       {"default link (the link the last configuration request arrived on)", nb::kDefaultLink, kMasked, number_value},
       {"default sublink", nb::kDefaultSublink, kMasked, number_value},
       {"reset detection", kResetDetection, kMasked, hex_value}}};
  return layout;
}

// The three bits are printed as stored, with nothing added. They sit at 7:5 of the total, so a 1
// here stands for 32 in the stored number.
const RegisterSpec& core_total_high_register() {
  static const RegisterSpec layout{"node ID extension (F0 0x160)",
                                   {{"core total, bits 7:5", nb::kCoreTotalHigh, kModule, number_value}}};
  return layout;
}

// Both values are printed in hex, because the links form a set of bits and a decimal number would
// not show which are chosen.
const RegisterSpec& traffic_distribution_register() {
  static const RegisterSpec layout{"traffic distribution (F0 0x164)",
                                   {{"links the traffic spreads over", nb::kDistributionLinks, kModule, hex_value},
                                    {"distribution control", nb::kDistributionControl, kModule, hex_value}}};
  return layout;
}

// One table serves every link, and the caller adds the link's offset: link 2 is read at 0x84 +
// 0x40 = 0xC4. The widths in use belong to the module, but the widest widths are capabilities of
// the hardware, so the two pairs have different roles although they print alike. The three masked
// fields also enter compare_masks.
const RegisterSpec& link_control_register() {
  static const RegisterSpec layout{"link control (link block + 0x04: F0 0x84 + 0x20 x L)",
                                   {{"receive width", lr::kWidthIn, kModule, width_value},
                                    {"transmit width", lr::kWidthOut, kModule, width_value},
                                    {"End Of Chain", lr::kEndOfChain, kFirmware, flag_value},
                                    {"Transmitter Off", lr::kTransmitterOff, kFirmware, flag_value},
                                    {"widest receive width", lr::kMaxWidthIn, kBoard, width_value},
                                    {"widest transmit width", lr::kMaxWidthOut, kBoard, width_value},
                                    {"Link Failure (write-one-to-clear)", nb::kLinkFailure, kMasked, flag_value},
                                    {"Initialization Complete", kInitComplete, kMasked, flag_value},
                                    {"CRC error (write-one-to-clear)", lr::kCrcError, kMasked, hex_value}}};
  return layout;
}

// The capability mask and the chosen frequency share this register, so their roles keep a hardware
// difference apart from a programmed one. The field constants are the same as in
// device_link_frequency_register, and changing one changes both tables.
const RegisterSpec& link_frequency_register() {
  static const RegisterSpec layout{"link frequency (link block + 0x08)",
                                   {{"frequency", lr::kFrequency, kModule, frequency_value},
                                    {"frequency capability", lr::kFrequencyCapability, kBoard, frequency_mask_value},
                                    {"link errors (write-one-to-clear)", io::kLinkErrors, kMasked, hex_value}}};
  return layout;
}

// These counts are stored directly, so they use number_value and a stored 0 means no buffers.
// count_value would add one too many.
const RegisterSpec& link_buffer_count_register() {
  static const RegisterSpec layout{"link buffer counts (link block + 0x10)",
                                   {{"request buffers", kRequestBuffers, kModule, number_value},
                                    {"posted request buffers", kPostedBuffers, kModule, number_value},
                                    {"response buffers", kResponseBuffers, kModule, number_value},
                                    {"probe buffers", kProbeBuffers, kModule, number_value},
                                    {"request data buffers", kRequestDataBuffers, kModule, number_value},
                                    {"posted request data buffers", kPostedDataBuffers, kModule, number_value},
                                    {"response data buffers", kResponseDataBuffers, kModule, number_value}}};
  return layout;
}

// Both tables name the same bits in the same order and differ only in the role of the subordinate
// bus. Both are built on the first call, whichever family it asks for.
const RegisterSpec& link_bus_numbers_register(sim::Family family) {
  // Family 10h links keep only the secondary bus; the module writes the subordinate bus on family 0Fh alone.
  static const RegisterSpec spec_0fh{"link bus numbers (link block + 0x14)",
                                     {{"secondary bus", nb::kSecondaryBus, kModule, bus_value},
                                      {"subordinate bus", nb::kSubordinateBus, kModule, bus_value}}};
  static const RegisterSpec spec_10h{"link bus numbers (link block + 0x14)",
                                     {{"secondary bus", nb::kSecondaryBus, kModule, bus_value},
                                      {"subordinate bus", nb::kSubordinateBus, kFirmware, bus_value}}};
  // Every family other than 0Fh gets the 10h table, so a new family value would fall there without
  // notice.
  return family == sim::Family::k0Fh ? spec_0fh : spec_10h;
}

// Connection and coherence describe the wiring and are checked as such, while the other two bits
// follow the state of training. "Initialization Complete" is also a field name in the link control
// tables, so a field is identified by register name and field name together.
const RegisterSpec& link_type_register() {
  static const RegisterSpec layout{"link type (link block + 0x18)",
                                   {{"link connected", kLinkConnected, kBoard, flag_value},
                                    {"non-coherent", kLinkNoncoherent, kBoard, flag_value},
                                    {"Initialization Complete", kLinkInitComplete, kMasked, flag_value},
                                    {"link connect pending", kLinkConnectPending, kMasked, flag_value}}};
  return layout;
}

// The registers lie four bytes apart, so link 3 is at 0x130 + 12 = 0x13C.
const RegisterSpec& link_retry_control_register() {
  static const RegisterSpec layout{"link retry control (F0 0x130 + 4 x L)",
                                   {{"fast link retry enable", nb::kFastLinkRetryEnable, kModule, flag_value}}};
  return layout;
}

const RegisterSpec& link_extended_control_register() {
  static const RegisterSpec layout{"link extended control (F0 0x170 + 4 x L)",
                                   {{"regang", nb::kRegang, kModule, flag_value},
                                    {"fast link Gen3 enable", nb::kFastLinkGen3Enable, kModule, flag_value}}};
  return layout;
}

const RegisterSpec& sri_buffers_register() {
  static const RegisterSpec layout{"SRI-to-XBAR buffer counts (F3 0x70)",
                                   {{"SRI-to-XBAR command buffers", nb::kSriCommandBuffers, kModule, number_value}}};
  return layout;
}

const RegisterSpec& xbar_buffers_register() {
  static const RegisterSpec layout{"XBAR-to-SRI buffer counts (F3 0x78)",
                                   {{"XBAR-to-SRI command buffers", nb::kXbarCommandBuffers, kModule, number_value}}};
  return layout;
}

// All three links share this one register, so it has a field for each link where other registers
// have an address for each.
const RegisterSpec& buffer_allocation_register() {
  static const RegisterSpec layout{"link buffer allocation (F3 0xDC)",
                                   {{"link 0 buffer allocation", allocation_field(0), kModule, hex_value},
                                    {"link 1 buffer allocation", allocation_field(1), kModule, hex_value},
                                    {"link 2 buffer allocation", allocation_field(2), kModule, hex_value}}};
  return layout;
}

// The three parts are separate fields so that a difference in the ganged-link bits is reported
// apart from the rest of the tuning value.
const RegisterSpec& buffer_tuning_register() {
  static const RegisterSpec layout{"link buffer tuning (F3 0x148 + 4 x L)",
                                   {{"buffer tuning, bits 7:0", kTuningLow, kModule, hex_value},
                                    {"ganged-link buffers", kTuningGanged, kModule, hex_value},
                                    {"buffer tuning, bits 23:16", kTuningHigh, kModule, hex_value}}};
  return layout;
}

// Only the Base UnitID is assigned by the module. The Unit Count is the device's own, and the
// Master Host bit follows from which of its links faces the host, so both help tell one board from
// another.
const RegisterSpec& slave_command_register() {
  static const RegisterSpec layout{"slave/primary command (block + 0x00)",
                                   {{"Base UnitID", io::kBaseUnitId, kModule, number_value},
                                    {"Unit Count", io::kUnitCount, kBoard, number_value},
                                    {"Master Host (the link towards the host)", io::kMasterHost, kBoard, number_value},
                                    {"Default Direction", kDefaultDirection, kFirmware, flag_value},
                                    {"Drop On Uninitialized Link", kDropOnUninitLink, kFirmware, flag_value}}};
  return layout;
}

// Serves both links of a device, at + 0x04 and + 0x08. It has the fields of link_control_register
// plus the CRC flood enable, which firmware sets. A change to a shared link field usually has to
// be made in both tables.
const RegisterSpec& device_link_control_register() {
  static const RegisterSpec layout{"device link control (block + 0x04, + 0x08 for link 1)",
                                   {{"receive width", lr::kWidthIn, kModule, width_value},
                                    {"transmit width", lr::kWidthOut, kModule, width_value},
                                    {"End Of Chain", lr::kEndOfChain, kFirmware, flag_value},
                                    {"Transmitter Off", lr::kTransmitterOff, kFirmware, flag_value},
                                    {"CRC flood enable", kCrcFloodEnable, kFirmware, flag_value},
                                    {"widest receive width", lr::kMaxWidthIn, kBoard, width_value},
                                    {"widest transmit width", lr::kMaxWidthOut, kBoard, width_value},
                                    {"Link Failure", nb::kLinkFailure, kMasked, flag_value},
                                    {"Initialization Complete", kInitComplete, kMasked, flag_value},
                                    {"CRC error (write-one-to-clear)", lr::kCrcError, kMasked, hex_value}}};
  return layout;
}

const RegisterSpec& device_link_frequency_register() {
  static const RegisterSpec layout{"device link frequency and error (block + 0x0C, + 0x10 for link 1)",
                                   {{"frequency", lr::kFrequency, kModule, frequency_value},
                                    {"frequency capability", lr::kFrequencyCapability, kBoard, frequency_mask_value},
                                    {"link errors (write-one-to-clear)", io::kLinkErrors, kMasked, hex_value}}};
  return layout;
}

// One register holds the enables of both links, hence two fields. In device_gen3_register each
// link has its own register, and one field read at two addresses is enough.
const RegisterSpec& device_retry_register() {
  static const RegisterSpec layout{"Retry Mode control (Retry Mode block + 0x04)",
                                   {{"link 0 retry enable", io::retry_enable(0), kModule, flag_value},
                                    {"link 1 retry enable", io::retry_enable(1), kModule, flag_value}}};
  return layout;
}

const RegisterSpec& device_gen3_register() {
  static const RegisterSpec layout{"Gen3 link control (Gen3 block + 0x10, + 0x20 for link 1)",
                                   {{"fast link enable", io::kGen3FastEnable, kModule, flag_value}}};
  return layout;
}

// Entries lie four bytes apart, so entry 3 is at 0xEC. The bus range includes both ends: equal
// first and last buses name a range of one bus.
const RegisterSpec& config_map_register() {
  static const RegisterSpec layout{"configuration map (F1 0xE0 + 4 x i)",
                                   {{"read and write enables", nb::kConfigMapEnables, kModule, hex_value},
                                    {"node", nb::kConfigMapNode, kModule, number_value},
                                    {"link", nb::kConfigMapLink, kModule, number_value},
                                    {"first bus", nb::kConfigMapBusBase, kModule, bus_value},
                                    {"last bus", nb::kConfigMapBusLimit, kModule, bus_value}}};
  return layout;
}

// Gathers the masked fields once, on the first call, in the order of the registers below and of
// the fields within each. As the tables stand this gives 13 entries.
const std::vector<MaskedField>& compare_masks() {
  static const std::vector<MaskedField> masks = [] {
    std::vector<MaskedField> out;
    // The registers are listed by hand. A masked field added to one of these tables appears by
    // itself, but one added to another table stays out until that register is listed here too.
    for (const RegisterSpec* r :
         {&init_control_register(), &link_control_register(), &link_frequency_register(), &link_type_register(),
          &device_link_control_register(), &device_link_frequency_register()}) {
      for (const FieldSpec& f : r->fields) {
        if (f.role != FieldRole::kMasked) continue;
        // A one-bit field is written as a single number and a wider one as high:low, so {5, 5}
        // gives "5" and {6, 4} gives "6:4".
        const std::string bits = f.bits.hi == f.bits.lo ? std::to_string(f.bits.hi)
                                                        : std::to_string(f.bits.hi) + ":" + std::to_string(f.bits.lo);
        out.push_back({r->name, bits, f.name});
      }
    }
    return out;
  }();
  return masks;
}

}  // namespace fabric_sim
