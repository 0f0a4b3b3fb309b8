// The northbridge model: register files for functions 0 to 4 whose reset
// values come from the ProcessorSpec. Writes are judged as the hardware would
// take them: read-only fields keep their value (changing one is a fault of the
// module: it wrote the wrong register or field), and a 1 written to a link's
// CRC error flags clears them, which the module only ever does by mistake, so
// it is kept as a warning.
#include "sim/processor.h"

#include <array>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "sim/processor_regs.h"

namespace sim {
namespace {

using namespace nb_regs;

using Layout = RegisterFile::Layout;

bool is_10h(const ProcessorSpec& params) { return params.family == Family::k10h; }
uint8_t links_of(const ProcessorSpec& params) { return is_10h(params) ? kLinks10h : kLinks0Fh; }
uint8_t function_count(const ProcessorSpec& params) { return is_10h(params) ? kFunctions10h : kFunctions0Fh; }
const RouteLayout& routes(const ProcessorSpec& params) { return is_10h(params) ? kRoutes10h : kRoutes0Fh; }
// These models may have up to eight cores, which takes a third bit in the core count.
bool is_10h_model8_or_later(const ProcessorSpec& params) { return is_10h(params) && params.model >= 8; }

// A link's frequency capability when the description leaves it open, as real
// parts report it: family 10h 200 to 2600 MHz (codes 0, 2, 4 to 14), family 0Fh
// 200 to 1000 MHz (codes 0, 2, 4, 5, 6), both with bit 15 set. Bit 15 names no
// frequency: every processor link reports it, and the module drops it.
constexpr uint16_t kDefaultFreqCap10h = 0xFFF5;
constexpr uint16_t kDefaultFreqCap0Fh = 0x8075;

// A value of 0 or more in type_flags overrides the link type, so a description can report flags
// that no LinkType gives.
uint32_t type_flags(const ProcessorLinkSpec& link) {
  if (link.type_flags >= 0) return static_cast<uint32_t>(link.type_flags);
  switch (link.type) {
    case LinkType::kCoherent:
      return kLinkTypeCoherent;
    case LinkType::kNoncoherent:
      return kLinkTypeNoncoherent;
    case LinkType::kUnconnected:
      break;
  }
  return kLinkTypeUnconnected;
}

// Negative family values select the defaults: base family 0xF, with extended family 1 for family
// 10h and 0 for 0Fh. The model is split into nibbles, so model 0x41 gives extended model 4 and
// base model 1.
uint32_t family_model_word(const ProcessorSpec& params) {
  const uint32_t extended_family =
      params.extended_family >= 0 ? static_cast<uint32_t>(params.extended_family) : (is_10h(params) ? 1u : 0u);
  const uint32_t base_family = params.base_family >= 0 ? static_cast<uint32_t>(params.base_family) : 0xFu;
  uint32_t word = kExtendedFamily.put(0, extended_family);
  word = kExtendedModel.put(word, params.model >> 4);
  word = kBaseFamily.put(word, base_family);
  word = kBaseModel.put(word, params.model & 0xF);
  return kStepping.put(word, params.stepping);
}

uint32_t northbridge_capabilities(const ProcessorSpec& params) {
  // The register holds the count less one, in two separate fields: six cores give 5, stored as low
  // bits 1 and high bit 1. The count must have passed check_spec, as 0 would wrap around.
  const uint32_t cores_minus_1 = params.cores - 1u;
  uint32_t word = kCoreCountLow.put(0, cores_minus_1 & 3);
  if (is_10h_model8_or_later(params)) word = kCoreCountHigh.put(word, (cores_minus_1 >> 2) & 1);
  const Field capacity = is_10h(params) ? kNodeCapacity10h : kNodeCapacity0Fh;
  return capacity.put(word, params.capacity_field);
}

// A register whose writable fields a warm reset leaves as they are.
Layout sticky(uint32_t writable) {
  Layout layout{writable};
  layout.sticky = writable;
  return layout;
}

// The registers of one link: its capability block and, on family 10h, its
// retry and extended control registers in function 0.
std::vector<Reg> link_registers(const ProcessorSpec& params, uint8_t link) {
  std::vector<Reg> regs = {link_reg(link, kLinkControl), link_reg(link, kLinkFrequency),
                           link_reg(link, kLinkBufferCount), link_reg(link, kLinkBusNumbers),
                           link_reg(link, kLinkType)};
  if (is_10h(params)) {
    regs.push_back(Reg{0, per_link(kLinkRetryControl, link)});
    regs.push_back(Reg{0, per_link(kLinkExtendedControl, link)});
  }
  return regs;
}

// Throws on values the register fields or the link array cannot represent. Six cores pass for
// family 10h model 8 but not for model 4, and a capacity field of 5 passes for family 10h only.
void check_spec(const ProcessorSpec& params) {
  const unsigned most_cores = is_10h_model8_or_later(params) ? 8 : 4;
  if (params.cores < 1 || params.cores > most_cores) {
    throw std::invalid_argument("a processor of this family and model has 1 to " + std::to_string(most_cores) +
                                " cores, not " + std::to_string(params.cores));
  }
  const unsigned capacity_values = is_10h(params) ? 8 : 4;
  if (params.capacity_field >= capacity_values) {
    throw std::invalid_argument("capacity field " + std::to_string(params.capacity_field) +
                                " does not fit the family's field");
  }
  if (params.southbridge_link >= links_of(params)) {
    throw std::invalid_argument("southbridge link " + std::to_string(params.southbridge_link) +
                                " is not a link of the family");
  }
}

}  // namespace

// Sized for family 10h; family 0Fh leaves the last entries of fns null. The hooks made in set_link
// keep pointers into failure_appeared, so that array must not move while the register files are in
// use.
struct Processor::Impl {
  std::unique_ptr<RegisterFile> fns[kFunctions10h];
  bool failure_appeared[kLinks10h] = {};

  // No range check: the function must be one the constructor created for this family.
  RegisterFile& fn(uint8_t function) { return *fns[function]; }
  void define(Reg reg, uint32_t reset, Layout layout) { fn(reg.function).define(reg.offset, reset, layout); }
  void define(uint8_t function, uint16_t offset, uint32_t reset, Layout layout) {
    fn(function).define(offset, reset, layout);
  }
};

Processor::Processor(Machine* machine, const ProcessorSpec& params, std::string name)
    : machine_(machine),
      spec_(params),
      name_(std::move(name)),
      impl_(std::make_unique<Impl>()),
      function_count_(function_count(params)),
      link_count_(links_of(params)),
      routes_(&routes(params)) {
  check_spec(spec_);
  static_assert(std::tuple_size<decltype(files_)>::value == kFunctions10h, "one file per function");
  for (uint8_t f = 0; f < function_count_; ++f) {
    impl_->fns[f] = std::make_unique<RegisterFile>(machine_, name_ + " function " + std::to_string(f));
    files_[f] = impl_->fns[f].get();
  }
  Impl& m = *impl_;
  const bool f10h = is_10h(spec_);
  const RouteLayout& r = routes(spec_);
  const uint16_t first_device_id = f10h ? kDeviceIdFunction0Of10h : kDeviceIdFunction0Of0Fh;
  for (uint8_t f = 0; f < function_count_; ++f) {
    const uint32_t id = kDeviceId.put(kVendorId.put(0, kNorthbridgeVendorId), first_device_id + f);
    m.define(f, kIdentification, id, Layout{});
  }

  // ---- function 0 ----
  const uint32_t route_fields = r.request.mask() | r.response.mask() | r.broadcast.mask();
  const uint32_t route_to_self =
      r.request.put(0, kRouteSelf) | r.response.put(0, kRouteSelf) | r.broadcast.put(0, kRouteSelf);
  for (uint8_t t = 0; t < kRouteTargets; ++t) m.define(0, routing_entry(t), route_to_self, Layout{route_fields});
  m.define(0, kNodeId, 0, Layout{kNodeIdField.mask() | kNodeCount.mask() | kCoreTotalLow.mask()});
  m.define(0, kUnitId, kSouthbridgeLink.put(0, spec_.southbridge_link), Layout{});
  m.define(0, kLinkTransactionControl, 0, Layout{kConfigLimit.mask()});
  m.define(0, kLinkInitControl, kRoutingTableDisable.put(0, 1), Layout{kRoutingTableDisable.mask()});
  for (uint8_t link = 0; link < links_of(spec_); ++link) set_link(link, spec_.links[link]);
  if (f10h) {
    m.define(0, kNodeIdExtension, 0, Layout{kCoreTotalHigh.mask()});
    m.define(0, kTrafficDistribution, 0, Layout{kDistributionLinks.mask() | kDistributionControl.mask()});
  }

  // ---- function 1 ----
  const uint32_t map_fields = kConfigMapEnables.mask() | kConfigMapNode.mask() | kConfigMapLink.mask() |
                              kConfigMapBusBase.mask() | kConfigMapBusLimit.mask();
  for (uint8_t i = 0; i < kConfigMapEntries; ++i) m.define(1, config_map(i), 0, Layout{map_fields});

  // ---- function 3 ----
  // The buffer allocations, like the links' buffer counts, are handed out
  // when the links initialise: a warm reset applies them and keeps them.
  m.define(3, kSriToXbarBuffers, 0, sticky(kSriCommandBuffers.mask()));
  m.define(3, kXbarToSriBuffers, 0, sticky(kXbarCommandBuffers.mask()));
  m.define(3, kLinkBufferAllocation, 0, sticky(kLinkBufferAllocationFields));
  m.define(3, kNorthbridgeCapabilities, northbridge_capabilities(spec_), Layout{});
  m.define(3, kCpuIdFamilyModel, family_model_word(spec_), Layout{});
  if (f10h) {
    const NbClockSpec& clock = spec_.clock;
    m.define(3, kPowerControlMisc, kNbClockAddendDisable.put(0, clock.addend_disabled), Layout{});
    m.define(3, kClockPowerTiming, kNbClockValue.put(0, clock.clock_value), Layout{});
    for (uint8_t link = 0; link < kBufferTuningLinks; ++link) {
      m.define(3, per_link(kLinkBufferTuning, link), 0, sticky(kLinkBufferTuningFields));
    }
    m.define(3, kDisabledCores, kDisabledCoreMask.put(0, spec_.disabled_cores), Layout{});
    uint32_t source = kNbClockFromFuse.put(0, clock.from_fuse);
    source = kNbClockFuseValue.put(source, clock.fuse_value);
    m.define(3, kNbClockSource, kNbClockFuseAddend.put(source, clock.fuse_addend), Layout{});

    // ---- function 4 ----
    for (uint8_t i = 0; i < kNbDivideRegisters; ++i) {
      const uint16_t reg = static_cast<uint16_t>(kNbDivideControl + 4 * i);
      const bool divided = clock.divide && reg == kNbDivideIndicatorReg;
      m.define(4, reg, kNbDivideIndicator.put(0, divided), Layout{});
    }
  }
}

// Defined here because unique_ptr needs the complete Impl to delete it.
Processor::~Processor() = default;

// Records the fault on the machine, if there is one, and returns nullptr, which callers take as a
// function that does not exist.
ConfigFunction* Processor::missing_function(uint8_t fn) {
  if (machine_) machine_->fault(name_ + " has no function " + std::to_string(fn) + ": the request is master-aborted");
  return nullptr;
}

// Throws where missing_function records a fault, so it never returns to its caller.
void Processor::no_function(uint8_t fn) const {
  throw std::out_of_range(name_ + " has no function " + std::to_string(fn));
}

// Rebuilds the link's capability block from its description, as at reset.
void Processor::set_link(uint8_t link, const ProcessorLinkSpec& link_spec) {
  if (link >= links_of(spec_)) {
    throw std::invalid_argument(name_ + " has no link " + std::to_string(link) + " (links 0 to " +
                                std::to_string(links_of(spec_) - 1) + ")");
  }
  spec_.links[link] = link_spec;
  Impl& m = *impl_;
  m.failure_appeared[link] = false;

  // A ganged link reports the width of both sublinks together.
  const bool ganged = link < 4 && link_spec.ganged && is_10h(spec_);
  const uint8_t max_in = ganged ? kWidthCode16 : link_spec.max_width_in_code;
  const uint8_t max_out = ganged ? kWidthCode16 : link_spec.max_width_out_code;
  const auto start_or = [](int start, uint32_t cold) { return start >= 0 ? static_cast<uint32_t>(start) : cold; };
  const bool failure_set = link_spec.failure == LinkFailure::kClears || link_spec.failure == LinkFailure::kSticks;
  uint32_t control = kLinkFailure.put(0, failure_set);
  control = kEndOfChain.put(control, link_spec.end_of_chain);
  control = kTransmitterOff.put(control, link_spec.transmitter_off);
  control = kCrcError.put(control, link_spec.crc_errors);
  control = kMaxWidthIn.put(control, max_in);
  control = kMaxWidthOut.put(control, max_out);
  control = kWidthIn.put(control, start_or(link_spec.start_width_in, reset_width(max_in)));
  control = kWidthOut.put(control, start_or(link_spec.start_width_out, reset_width(max_out)));
  Layout c;
  c.writable = kEndOfChain.mask() | kTransmitterOff.mask() | kWidthIn.mask() | kWidthOut.mask();
  // The widths take effect at a warm reset and stay; the failure and error
  // flags are kept for software to find, as is a link turned off.
  c.sticky = kWidthIn.mask() | kWidthOut.mask() | kLinkFailure.mask() | kCrcError.mask() | kEndOfChain.mask() |
             kTransmitterOff.mask();
  c.w1c = kCrcError.mask();
  c.quiet = kLinkFailure.mask();
  c.warned_w1c = kCrcError.mask();  // not the link failure bit: that one the module clears on purpose
  c.warned_name = "CRC error flags";
  // ... in the link failure check's write-back only, which writes the rest of
  // the register as it reads; a 1 carried into a set bit 4 by a write that
  // changes other fields would clear a failure raised since, unseen.
  c.kept_w1c = kLinkFailure.mask();
  c.kept_name = "Link Failure bit";
  if (link_spec.failure == LinkFailure::kNone || link_spec.failure == LinkFailure::kClears)
    c.w1c |= kLinkFailure.mask();
  const Reg control_reg = link_reg(link, kLinkControl);
  m.define(control_reg, control, c);
  RegisterFile& fn = m.fn(control_reg.function);
  if (link_spec.failure == LinkFailure::kAppearsLater) {
    // The failure shows once the link has been touched: a check that reads
    // the bit, writes it back and reads it again sees it change.
    bool* appeared = &m.failure_appeared[link];
    fn.on_write(control_reg.offset, [appeared](uint32_t, uint32_t) { *appeared = true; });
    fn.on_read(control_reg.offset,
               [appeared](uint32_t stored) { return *appeared ? kLinkFailure.put(stored, 1) : stored; });
  } else {
    fn.on_write(control_reg.offset, nullptr);
    fn.on_read(control_reg.offset, nullptr);
  }

  const uint16_t default_cap = is_10h(spec_) ? kDefaultFreqCap10h : kDefaultFreqCap0Fh;
  const uint16_t freq_cap = link_spec.freq_cap != 0 ? link_spec.freq_cap : default_cap;
  const uint32_t frequency = start_or(link_spec.start_frequency, kFrequency200MHz);
  m.define(link_reg(link, kLinkFrequency), kFrequencyCapability.put(kFrequency.put(0, frequency), freq_cap),
           sticky(kFrequency.mask()));
  m.define(link_reg(link, kLinkBufferCount), 0, sticky(kBufferCountFields));
  m.define(link_reg(link, kLinkBusNumbers), 0, Layout{kSecondaryBus.mask() | kSubordinateBus.mask()});
  define_link_type(link);
  // The second sublink reads unconnected while the link is ganged.
  if (link < 4 && link + 4 < link_count_) define_link_type(static_cast<uint8_t>(link + 4));
  // Family 0Fh has no register at 0x100 or above: touching one is a fault.
  if (is_10h(spec_)) {
    m.define(0, per_link(kLinkRetryControl, link), 0, sticky(kFastLinkRetryEnable.mask()));
    m.define(0, per_link(kLinkExtendedControl, link), kRegang.put(0, ganged),
             sticky(kRegang.mask() | kFastLinkGen3Enable.mask()));
  }
}

void Processor::define_link_type(uint8_t link) {
  const bool sublink_of_ganged = link >= 4 && spec_.links[link & 3].ganged;
  const uint32_t flags = sublink_of_ganged ? kLinkTypeUnconnected : type_flags(spec_.links[link]);
  impl_->define(link_reg(link, kLinkType), kLinkTypeFlags.put(0, flags), Layout{});
}

void Processor::restore_start_widths(uint8_t link) {
  if (link >= link_count_) return;
  const ProcessorLinkSpec& link_spec = spec_.links[link];
  const Reg control = link_reg(link, kLinkControl);
  RegisterFile& fn = f(control.function);
  if (link_spec.start_width_in >= 0) {
    fn.poke_field(control.offset, kWidthIn, static_cast<uint32_t>(link_spec.start_width_in));
  }
  if (link_spec.start_width_out >= 0) {
    fn.poke_field(control.offset, kWidthOut, static_cast<uint32_t>(link_spec.start_width_out));
  }
}

LinkFailure Processor::failure_after_warm_reset(uint8_t link, bool down) const {
  if (down) return LinkFailure::kSticks;
  const LinkFailure failure = spec_.links[link].failure;
  switch (failure) {
    case LinkFailure::kClears: {
      const Reg control = link_reg(link, kLinkControl);
      return kLinkFailure.get(f(control.function).peek(control.offset)) ? failure : LinkFailure::kNone;
    }
    case LinkFailure::kAppearsLater:
      return impl_->failure_appeared[link] ? LinkFailure::kSticks : failure;
    case LinkFailure::kAfterWarmReset:
      return LinkFailure::kSticks;
    case LinkFailure::kNone:
    case LinkFailure::kSticks:
      break;
  }
  return failure;
}

// A link whose reset picture changes (how it fails, whether it is ganged) is
// rebuilt from its new description, keeping what its sticky fields hold;
// then every register returns to its reset value but for those fields.
void Processor::warm_reset(uint8_t links_down) {
  std::array<ProcessorLinkSpec, 8> next = spec_.links;
  for (uint8_t link = 0; link < link_count_; ++link) {
    next[link].failure = failure_after_warm_reset(link, (links_down >> link) & 1u);
    if (link < 4 && is_10h(spec_)) next[link].ganged = regang_bit(link);
  }
  for (uint8_t link = 0; link < link_count_; ++link) {
    const ProcessorLinkSpec& was = spec_.links[link];
    if (next[link].failure == was.failure && next[link].ganged == was.ganged) continue;
    const std::vector<Reg> regs = link_registers(spec_, link);
    std::vector<uint32_t> held;
    for (const Reg& reg : regs) held.push_back(f(reg.function).peek(reg.offset));
    set_link(link, next[link]);
    for (size_t i = 0; i < regs.size(); ++i) {
      RegisterFile& fn = f(regs[i].function);
      const uint32_t kept = fn.sticky_bits(regs[i].offset);
      fn.poke(regs[i].offset, (fn.peek(regs[i].offset) & ~kept) | (held[i] & kept));
    }
    // A failure that now sticks shows from the first read on.
    if (next[link].failure == LinkFailure::kSticks) {
      const Reg control = link_reg(link, kLinkControl);
      f(control.function).poke_field(control.offset, kLinkFailure, 1);
    }
  }
  for (uint8_t fn = 0; fn < function_count_; ++fn) files_[fn]->warm_reset();
}

// Records the link a request came in on as the default link, split over two fields: link 6 gives
// default link 2 and sublink 1. Starting from the peeked word keeps the register's other fields,
// such as the routing table disable bit. A link the family lacks is ignored.
void Processor::note_arrival(uint8_t link) {
  if (link >= links_of(spec_)) return;
  RegisterFile& f0 = f(0);
  const uint32_t control = kDefaultLink.put(f0.peek(kLinkInitControl), link & 3u);
  f0.poke(kLinkInitControl, kDefaultSublink.put(control, (link >> 2) & 1u));
}

// Gives the encoded width as the register holds it now, including what the module wrote, not a
// number of bits. A link the family lacks gives 0.
uint8_t Processor::width_in_code(uint8_t link) const {
  if (link >= links_of(spec_)) return 0;
  const Reg reg = link_reg(link, kLinkControl);
  return static_cast<uint8_t>(kWidthIn.get(f(reg.function).peek(reg.offset)));
}

uint8_t Processor::width_out_code(uint8_t link) const {
  if (link >= links_of(spec_)) return 0;
  const Reg reg = link_reg(link, kLinkControl);
  return static_cast<uint8_t>(kWidthOut.get(f(reg.function).peek(reg.offset)));
}

// A missing link gives 0, which is also the code for 200 MHz, so the caller has to know that the
// link exists.
uint8_t Processor::frequency_code(uint8_t link) const {
  if (link >= links_of(spec_)) return 0;
  const Reg reg = link_reg(link, kLinkFrequency);
  return static_cast<uint8_t>(kFrequency.get(f(reg.function).peek(reg.offset)));
}

// Tells whether the link has a failure that writing a 1 cannot remove. kSticks counts from the
// start, kAppearsLater only after the first write to the control register, and kClears not at all,
// even while its bit is still set.
bool Processor::link_failure_stuck(uint8_t link) const {
  if (link >= links_of(spec_)) return false;
  const LinkFailure failure = spec_.links[link].failure;
  return failure == LinkFailure::kSticks || (failure == LinkFailure::kAppearsLater && impl_->failure_appeared[link]);
}

uint8_t Processor::working_cores() const {
  const unsigned mask_bits = !is_10h(spec_) ? 0 : is_10h_model8_or_later(spec_) ? 6 : 4;
  unsigned working = spec_.cores;
  for (unsigned core = 0; core < spec_.cores && core < mask_bits; ++core) {
    if ((spec_.disabled_cores >> core) & 1) --working;
  }
  return static_cast<uint8_t>(working);
}

bool Processor::link_stopped(uint8_t link) const {
  if (link >= links_of(spec_)) return false;
  const Reg reg = link_reg(link, kLinkControl);
  const uint32_t control = f(reg.function).peek(reg.offset);
  return kEndOfChain.get(control) != 0 || kTransmitterOff.get(control) != 0;
}

// Meaningful for family 10h, the only one for which the constructor defines the extended control
// register.
bool Processor::regang_bit(uint8_t link) const {
  if (link >= links_of(spec_)) return false;
  return kRegang.get(f(0).peek(per_link(kLinkExtendedControl, link))) != 0;
}

}  // namespace sim
