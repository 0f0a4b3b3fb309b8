// The IO device model: function 0 with a fixed capability layout. Writes are
// judged as the hardware would take them: read-only fields keep their value
// (changing one is a fault of the module), and a 1 written to a
// write-1-to-clear error flag clears it, which the module only ever does by
// mistake, so it is kept as a warning.
#include "sim/io_device.h"

#include <utility>
#include <vector>

#include "sim/io_device_regs.h"

namespace sim {

// Holds function 0's register file and the offset of each capability block in it. An offset of 0
// means the block is absent, which is unambiguous because offset 0 holds the identification
// register. The constructor fixes the offsets once; the link and unit accessors then read the live
// registers through them, so they report what has been programmed since.
struct IoDevice::Impl {
  Impl(Machine* machine, const std::string& name) : f0(machine, name + " function 0") {}
  RegisterFile f0;
  uint16_t leading = 0;
  uint16_t slave = 0;
  uint16_t retry = 0;
  uint16_t gen3 = 0;
};

namespace {

using namespace io_regs;
using Layout = RegisterFile::Layout;

// A layout that names one read-only field; the register's other read-only
// bits are reserved.
Layout read_only(uint32_t mask, const char* name) {
  Layout layout;
  layout.fixed = {{mask, name}};
  return layout;
}

// first_block is 0 when the device has no blocks at all, and the capabilities pointer then reads
// 0. Only the command half of the status and command register takes writes.
void define_header(RegisterFile& f0, const IoDeviceSpec& params, uint16_t first_block) {
  f0.define(kIdentification, params.id, read_only(0xFFFFFFFFu, "identification"));
  Layout status = read_only(kCapabilityListPresent.mask(), "capability list bit");
  status.writable = kCommand.mask();
  f0.define(kStatusCommand, kCapabilityListPresent.put(0, params.capability_list ? 1 : 0), status);
  // The pointer stays even when the status bit says there is no list: the
  // bit, not the pointer, is what tells.
  f0.define(kCapabilityPointer, first_block, read_only(kCapabilityPointerField.mask(), "capabilities pointer"));
}

void define_leading_block(RegisterFile& f0, uint16_t at, uint16_t next) {
  f0.define(at, kNextCapability.put(kPowerManagementId, next), read_only(0xFFFFFFFFu, "header"));
  f0.define(static_cast<uint16_t>(at + kLeadingBlockControl), 0, Layout{});
}

void define_slave_block(RegisterFile& f0, const IoDeviceSpec& params, uint16_t at, uint16_t next) {
  // The pointer is merged into a word that already holds the capability ID. The type field in bits
  // 31:29 is left at 0, which marks a slave/primary block.
  uint32_t header = kNextCapability.put(kHtCapabilityId, next);
  header = kUnitCount.put(header, params.unit_count);
  // Cut to one bit just as upstream_link() does, so the register and that accessor name the same
  // link.
  header = kMasterHost.put(header, params.master_host_link & 1);
  Layout h;
  // Base UnitID stays out of the fixed list below, whose fields fault when changed. unit_id_sticks
  // decides whether it takes writes or is quiet and ignores them. It is not sticky either, so a
  // warm reset takes it back to 0.
  h.writable = kDefaultDirection.mask() | kDropOnUninitLink.mask();
  (params.unit_id_sticks ? h.writable : h.quiet) |= kBaseUnitId.mask();
  h.fixed = {{kCapabilityId.mask(), "capability ID"},
             {kNextCapability.mask(), "next capability pointer"},
             {kUnitCount.mask(), "Unit Count"},
             {kMasterHost.mask(), "Master Host bit"},
             {kCapabilityType.mask(), "capability type"}};
  f0.define(at, header, h);

  // Link 0 uses block offsets 0x04 and 0x0C, link 1 uses 0x08 and 0x10. With the block at 0x40 the
  // control registers are at 0x44 and 0x48, the frequency registers at 0x4C and 0x50.
  for (uint8_t link = 0; link < 2; ++link) {
    const IoLinkSpec& ls = params.links[link];
    // A negative start value selects the cold one. Zero cannot serve as the marker because it is a
    // real code: 8 bits wide, or 200 MHz.
    const auto start_or = [](int start, uint32_t cold) { return start >= 0 ? static_cast<uint32_t>(start) : cold; };
    uint32_t control = kMaxWidthIn.put(0, ls.max_width_in_code);
    control = kMaxWidthOut.put(control, ls.max_width_out_code);
    // A 16-bit link (code 1) starts at code 0, 8 bits, while a 2-bit link (code 4) keeps code 4.
    // With both maximums 1 and both start widths 1 the register starts as 0x11110000.
    control = kWidthIn.put(control, start_or(ls.start_width_in, reset_width(ls.max_width_in_code)));
    control = kWidthOut.put(control, start_or(ls.start_width_out, reset_width(ls.max_width_out_code)));
    Layout c;
    c.writable = kCrcFloodEnable.mask() | kCrcForceError.mask() | kEndOfChain.mask() | kTransmitterOff.mask() |
                 kWidthIn.mask() | kWidthOut.mask();
    c.w1c = c.warned_w1c = kCrcError.mask();
    c.warned_name = "CRC error flags";
    c.fixed = {{kMaxWidthIn.mask(), "maximum receive width"}, {kMaxWidthOut.mask(), "maximum transmit width"}};
    // The widths take effect at a warm reset and stay, as do the error flags
    // and a link turned off; the CRC test controls do not.
    c.sticky = kWidthIn.mask() | kWidthOut.mask() | kCrcError.mask() | kEndOfChain.mask() | kTransmitterOff.mask();
    f0.define(static_cast<uint16_t>(at + link_control(link)), control, c);

    Layout f;
    f.writable = kFrequency.mask();
    f.w1c = f.warned_w1c = kLinkErrors.mask();
    f.warned_name = "link error flags";
    f.fixed = {{kRevision.mask(), link == 0 ? "revision" : "feature bits"},
               {kFrequencyCapability.mask(), "frequency capability"}};
    f.sticky = kFrequency.mask() | kLinkErrors.mask();
    // For example, start frequency 5 with capability 0x0075 gives 0x00750500; revision 0x23 on
    // link 0 makes it 0x00750523.
    uint32_t frequency =
        kFrequencyCapability.put(kFrequency.put(0, start_or(ls.start_frequency, kFrequency200MHz)), ls.freq_cap);
    if (link == 0) frequency = kRevision.put(frequency, params.revision);
    f0.define(static_cast<uint16_t>(at + link_frequency(link)), frequency, f);
  }
}

// The fast-link enables, like the frequency they go with, take effect at a
// warm reset and stay.
Layout fast_link_enables(uint32_t mask) {
  Layout layout{mask};
  layout.sticky = mask;
  return layout;
}

// Both links share one control register: bit 0 enables link 0 and bit 16 link 1, so the writable
// and sticky mask is 0x00010001.
void define_retry_block(RegisterFile& f0, uint16_t at, uint16_t next) {
  f0.define(at, kNextCapability.put(kRetryModeHeader, next), read_only(0xFFFFFFFFu, "header"));
  f0.define(static_cast<uint16_t>(at + kRetryControl), 0,
            fast_link_enables(retry_enable(0).mask() | retry_enable(1).mask()));
}

// Unlike the retry block, each link has its own control register here, at block offsets 0x10 and
// 0x20, with the enable in bit 3 of each.
void define_gen3_block(RegisterFile& f0, uint16_t at, uint16_t next) {
  f0.define(at, kNextCapability.put(kGen3Header, next), read_only(0xFFFFFFFFu, "header"));
  for (uint8_t link = 0; link < 2; ++link) {
    f0.define(static_cast<uint16_t>(at + gen3_link_control(link)), 0, fast_link_enables(kGen3FastEnable.mask()));
  }
}

}  // namespace

// Impl is built from name_, not from name, which has been moved from by then. This relies on name_
// being declared before impl_ in the class.
IoDevice::IoDevice(Machine* machine, const IoDeviceSpec& params, std::string name)
    : spec_(params), name_(std::move(name)), impl_(std::make_unique<Impl>(machine, name_)) {
  // With a leading block at 0x40, the slave, retry and Gen3 blocks move to 0x50, 0x70 and 0x90;
  // without it they sit at 0x40, 0x60 and 0x80.
  const uint16_t shift = params.leading_block ? kLeadingBlockShift : 0;
  impl_->leading = params.leading_block ? kFirstBlock : 0;
  impl_->slave = params.slave_block ? static_cast<uint16_t>(kSlaveBlock + shift) : 0;
  impl_->retry = params.retry_mode ? static_cast<uint16_t>(kRetryBlock + shift) : 0;
  impl_->gen3 = params.gen3 ? static_cast<uint16_t>(kGen3Block + shift) : 0;

  // Present blocks in ascending offset, which is also the order in which the capability list links
  // them.
  std::vector<uint16_t> order;
  for (uint16_t at : {impl_->leading, impl_->slave, impl_->retry, impl_->gen3}) {
    if (at != 0) order.push_back(at);
  }
  // The last block gets 0, which ends the list, or the first block's offset when the list loops. A
  // lone block in a looping list therefore points to itself.
  auto next_of = [&](size_t i) -> uint16_t {
    if (i + 1 < order.size()) return order[i + 1];
    return params.looping_list ? order.front() : 0;
  };

  define_header(impl_->f0, params, order.empty() ? 0 : order.front());
  for (size_t i = 0; i < order.size(); ++i) {
    const uint16_t at = order[i];
    // At most one of these tests matches: present blocks have distinct offsets, and an absent
    // block's 0 never enters order.
    if (at == impl_->leading) define_leading_block(impl_->f0, at, next_of(i));
    if (at == impl_->slave) define_slave_block(impl_->f0, params, at, next_of(i));
    if (at == impl_->retry) define_retry_block(impl_->f0, at, next_of(i));
    if (at == impl_->gen3) define_gen3_block(impl_->f0, at, next_of(i));
  }
}

// Defined here because destroying the unique_ptr needs the complete Impl, which the header only
// declares.
IoDevice::~IoDevice() = default;

ConfigFunction* IoDevice::function(uint8_t fn) { return fn == 0 ? &impl_->f0 : nullptr; }
RegisterFile& IoDevice::f0() { return impl_->f0; }
const RegisterFile& IoDevice::f0() const { return impl_->f0; }

uint16_t IoDevice::slave_block() const { return impl_->slave; }
uint16_t IoDevice::retry_block() const { return impl_->retry; }
uint16_t IoDevice::gen3_block() const { return impl_->gen3; }

uint8_t IoDevice::base_unit_id() const {
  return impl_->slave ? static_cast<uint8_t>(kBaseUnitId.get(impl_->f0.peek(impl_->slave))) : 0;
}

// Without a slave block the count comes from the spec, passed through the same field so that it is
// cut to five bits as the register would be.
uint8_t IoDevice::unit_count() const {
  return impl_->slave ? static_cast<uint8_t>(kUnitCount.get(impl_->f0.peek(impl_->slave)))
                      : static_cast<uint8_t>(kUnitCount.get(kUnitCount.put(0, spec_.unit_count)));
}

// Base 4 with three units claims 4, 5 and 6; a count of 0 claims nothing. The range follows the
// live Base UnitID, so it moves when the module writes that field. A device without a slave block
// claims from 0.
bool IoDevice::claims(uint8_t device_number) const {
  const unsigned base = base_unit_id();
  return device_number >= base && device_number < base + unit_count();
}

namespace {

// Returns 0 when there is no slave block. That equals the codes for 8 bits and 200 MHz, so a
// caller that must tell them apart has to check slave_block() first.
uint32_t slave_register(const RegisterFile& f0, uint16_t slave, uint16_t offset, Field field) {
  return slave ? field.get(f0.peek(static_cast<uint16_t>(slave + offset))) : 0;
}

}  // namespace

// link_control() maps every link number but 0 to link 1, so an out-of-range link reads link 1's
// register here and in the accessors below.
uint8_t IoDevice::width_in_code(uint8_t link) const {
  return static_cast<uint8_t>(slave_register(impl_->f0, impl_->slave, link_control(link), kWidthIn));
}
uint8_t IoDevice::width_out_code(uint8_t link) const {
  return static_cast<uint8_t>(slave_register(impl_->f0, impl_->slave, link_control(link), kWidthOut));
}
uint8_t IoDevice::frequency_code(uint8_t link) const {
  return static_cast<uint8_t>(slave_register(impl_->f0, impl_->slave, link_frequency(link), kFrequency));
}
uint8_t IoDevice::max_width_in_code(uint8_t link) const {
  return static_cast<uint8_t>(slave_register(impl_->f0, impl_->slave, link_control(link), kMaxWidthIn));
}
uint8_t IoDevice::max_width_out_code(uint8_t link) const {
  return static_cast<uint8_t>(slave_register(impl_->f0, impl_->slave, link_control(link), kMaxWidthOut));
}
uint16_t IoDevice::frequency_capability(uint8_t link) const {
  return static_cast<uint16_t>(slave_register(impl_->f0, impl_->slave, link_frequency(link), kFrequencyCapability));
}

bool IoDevice::retry_enabled(uint8_t link) const {
  return impl_->retry && retry_enable(link).get(impl_->f0.peek(static_cast<uint16_t>(impl_->retry + kRetryControl)));
}
// Must run after the negotiation, which would otherwise overwrite these widths. Each direction is
// handled alone: a start value of -1 leaves the negotiated width. The guard on link also keeps the
// index inside the two-element links array.
void IoDevice::restore_start_widths(uint8_t link) {
  if (impl_->slave == 0 || link > 1) return;
  const IoLinkSpec& ls = spec_.links[link];
  const auto control = static_cast<uint16_t>(impl_->slave + link_control(link));
  if (ls.start_width_in >= 0) impl_->f0.poke_field(control, kWidthIn, static_cast<uint32_t>(ls.start_width_in));
  if (ls.start_width_out >= 0) impl_->f0.poke_field(control, kWidthOut, static_cast<uint32_t>(ls.start_width_out));
}

// What survives is decided by the sticky masks given when the registers were defined. A programmed
// width stays, for instance, while claims() falls back to a range starting at device 0.
void IoDevice::warm_reset() { impl_->f0.warm_reset(); }

bool IoDevice::gen3_fast_enabled(uint8_t link) const {
  return impl_->gen3 &&
         kGen3FastEnable.get(impl_->f0.peek(static_cast<uint16_t>(impl_->gen3 + gen3_link_control(link))));
}

}  // namespace sim
