/*
 * Keeps one device function's registers and plays the hardware's part in reads and writes. A
 * register is declared or defined first and may then be given hooks. A write is judged against the
 * stored value, merged through the bit masks, stored and then handed to the side effect; judging
 * reports to the machine but does not alter the merged value. Pokes and warm resets go straight to
 * the store, past judging and hooks. Slot, layout and hook numbers are one higher than the index
 * they stand for, so that 0 can mean none.
 */
#include "sim/config_function.h"

#include <stdexcept>

#include "sim/format.h"
#include "sim/machine.h"

namespace sim {
namespace {

std::string reg_name(const std::string& fn, uint16_t reg) { return fn + format(" register 0x%03X", reg); }

std::string hex32(uint32_t value) { return format("0x%08X", value); }

// "bits 9:8" for a run of bits, the mask where they are scattered.
std::string bits_text(uint32_t mask) {
  // The mask must not be 0, for which both builtins are undefined; judge calls this only after a
  // bit of the mask has matched. Mask 0x300 gives lo 8 and hi 9 and reads "bits 9:8"; 0x500 spans
  // 10:8, whose full mask is 0x700, so it is printed as a mask.
  const unsigned lo = static_cast<unsigned>(__builtin_ctz(mask));
  const unsigned hi = 31u - static_cast<unsigned>(__builtin_clz(mask));
  if (field_mask(hi, lo) != mask) return "bits " + hex32(mask);
  return hi == lo ? format("bit %u", lo) : format("bits %u:%u", hi, lo);
}

// The named fields among the changed bits; the rest are reserved.
std::string changed_fields(uint32_t changed, const RegisterFile::Layout& layout) {
  std::string names;
  uint32_t named = 0;
  for (const RegisterFile::NamedField& f : layout.fixed) {
    named |= f.mask;
    if ((changed & f.mask) == 0) continue;
    names += (names.empty() ? "" : ", ") + std::string(f.name);
  }
  // Changed bits 0x30 with one named field of mask 0x10 give that field's name and then "reserved
  // bits" for the 0x20 left over.
  if ((changed & ~named) != 0) names += (names.empty() ? "" : ", ") + std::string("reserved bits");
  return names;
}

}  // namespace

const RegisterFile::Register* RegisterFile::find_other(uint16_t reg) const {
  auto it = others_.find(reg);
  return it == others_.end() ? nullptr : &regs_[it->second];
}

// The reference holds only until another register is added, since emplace_back may move regs_. A
// new register starts at 0 with all bits writable.
RegisterFile::Register& RegisterFile::find_or_add(uint16_t reg) {
  if (Register* r = find(reg)) return *r;
  regs_.emplace_back();
  if (reg % 4 == 0 && reg / 4 < kDwordSlots) {
    // Grows by whole blocks: offset 0x100 is slot 64, so the new size is (64 / 64 + 1) * 64 = 128.
    if (reg / 4 >= slot_.size()) slot_.resize((reg / 4 / kSlotsGrowth + 1) * kSlotsGrowth, kNone);
    // The size after the append is the new index plus one; others_ below holds the plain index
    // instead.
    slot_[reg / 4] = static_cast<uint16_t>(regs_.size());
  } else {
    others_[reg] = regs_.size() - 1;
  }
  return regs_.back();
}

void RegisterFile::declare(uint16_t reg, uint32_t reset, uint32_t writable, uint32_t w1c) {
  Register& r = find_or_add(reg);
  r.value = reset;
  r.writable = writable;
  r.w1c = w1c;
  note_change(reg);
}

void RegisterFile::define(uint16_t reg, uint32_t reset, Layout layout) {
  declare(reg, reset, layout.writable, layout.w1c);
  // Looked up only after declare, which may have moved regs_.
  Register& r = *find(reg);
  // A register defined before reuses its place, which keeps layouts_ and resets_ paired by index.
  if (r.layout != kNone) {
    layouts_[r.layout - 1] = std::move(layout);
    resets_[r.layout - 1] = reset;
    return;
  }
  layouts_.push_back(std::move(layout));
  resets_.push_back(reset);
  r.layout = static_cast<uint16_t>(layouts_.size());
}

RegisterFile::Register& RegisterFile::declared_register(uint16_t reg) {
  Register* r = find(reg);
  if (r == nullptr) throw std::out_of_range(reg_name(name_, reg) + " is not declared");
  return *r;
}

RegisterFile::Hooks& RegisterFile::hooks_of(Register& r) {
  if (r.hooks == kNone) {
    hooks_.push_back(std::make_unique<Hooks>());
    r.hooks = static_cast<uint16_t>(hooks_.size());
  }
  return *hooks_[r.hooks - 1];
}

void RegisterFile::on_write(uint16_t reg, SideEffect effect) {
  Register& r = declared_register(reg);
  // An empty effect allocates nothing for a register without hooks, but clears the effect of one
  // that has them.
  if (effect || r.hooks != kNone) hooks_of(r).effect = std::move(effect);
}

void RegisterFile::on_read(uint16_t reg, ReadHook hook) {
  Register& r = declared_register(reg);
  if (hook || r.hooks != kNone) hooks_of(r).read_hook = std::move(hook);
}

// Poking an undeclared register adds it and raises no fault.
void RegisterFile::poke(uint16_t reg, uint32_t value) { store(reg, find_or_add(reg), value); }

void RegisterFile::poke_field(uint16_t reg, unsigned hi, unsigned lo, uint32_t value) {
  Register& r = find_or_add(reg);
  store(reg, r, set_field(r.value, hi, lo, value));
}

uint32_t RegisterFile::peek_field(uint16_t reg, unsigned hi, unsigned lo) const { return get_field(peek(reg), hi, lo); }

uint32_t RegisterFile::reset_value(uint16_t reg) const {
  const Register* r = find(reg);
  return r == nullptr || r->layout == kNone ? 0 : resets_[r->layout - 1];
}

uint32_t RegisterFile::sticky_bits(uint16_t reg) const {
  const Register* r = find(reg);
  return r == nullptr || r->layout == kNone ? 0 : layouts_[r->layout - 1].sticky;
}

void RegisterFile::warm_reset() {
  const auto reset = [this](uint16_t reg, Register& r) {
    if (r.layout == kNone) return;
    const uint32_t sticky = layouts_[r.layout - 1].sticky;
    // With reset value 0x10, sticky bits 0x0F and 0xA3 stored, the register ends at 0x10 | 0x03 =
    // 0x13. Going through store keeps the change counter right.
    store(reg, r, (resets_[r.layout - 1] & ~sticky) | (r.value & sticky));
  };
  for (size_t slot = 0; slot < slot_.size(); ++slot) {
    if (slot_[slot] != kNone) reset(static_cast<uint16_t>(4 * slot), regs_[slot_[slot] - 1]);
  }
  for (const auto& [reg, index] : others_) reset(reg, regs_[index]);
}

uint32_t RegisterFile::read(uint16_t reg) {
  const Register* found = find(reg);
  if (found == nullptr) {
    if (machine_) machine_->fault("read of undeclared " + reg_name(name_, reg));
    return 0;
  }
  if (found->hooks == kNone) return found->value;
  const Hooks& hooks = *hooks_[found->hooks - 1];
  // The hook's result is returned but not stored, so peek and judge still see the stored value.
  return hooks.read_hook ? hooks.read_hook(found->value) : found->value;
}

void RegisterFile::write(uint16_t reg, uint32_t value) {
  Register* found = find(reg);
  if (found == nullptr) {
    if (machine_) machine_->fault("write of undeclared " + reg_name(name_, reg));
    return;
  }
  Register& r = *found;
  uint32_t before = r.value;
  if (r.layout != kNone) judge(reg, value, before, layouts_[r.layout - 1]);
  // A bit in both masks acts as write-1-to-clear. With writable 0x0F, w1c 0xF0 and 0x35 stored, a
  // write of 0x1A first gives 0x3A from the plain bits, then clears 0x10 and leaves 0x2A.
  uint32_t plain = r.writable & ~r.w1c;
  uint32_t after = (before & ~plain) | (value & plain);
  after &= ~(value & r.w1c & before);
  store(reg, r, after);
  // The effect may declare registers (regs_ may move): r is not used after it.
  if (r.hooks == kNone) return;
  const SideEffect& effect = hooks_[r.hooks - 1]->effect;
  if (effect) effect(before, after);
}

// Judged against the stored value, not what a read hook would make of it:
// the hardware compares with the bits it holds.
void RegisterFile::judge(uint16_t reg, uint32_t value, uint32_t before, const Layout& layout) {
  if (!machine_) return;
  // Only a difference counts, so writing read-only bits back as they read is no fault. With 0x12
  // stored and only 0x0F writable, a write of 0x32 is reported for 0x20.
  const uint32_t read_only = ~(layout.writable | layout.w1c | layout.quiet);
  const uint32_t changed = (value ^ before) & read_only;
  if (changed != 0) {
    const std::string reads = "register reads " + hex32(before);
    const std::string what = layout.fixed.empty()
                                 ? "bits " + hex32(changed) + " (" + reads + ")"
                                 : changed_fields(changed, layout) + " (bits " + hex32(changed) + "; " + reads + ")";
    machine_->fault(reg_name(name_, reg) + ": write of " + hex32(value) + " changes read-only " + what);
  }
  // The stored value plays no part here: a 1 written to a warned flag that is already clear still
  // warns.
  if ((value & layout.warned_w1c) != 0) {
    const std::string flags = layout.warned_name ? layout.warned_name : "flags";
    machine_->fault("warning: " + reg_name(name_, reg) + ": write of " + hex32(value) + " carries 1 in the " + flags +
                    " (" + bits_text(layout.warned_w1c) +
                    ", write-1-to-clear), clearing flags the module did not mean to clear");
  }
  // Both halves are needed: the 1 must meet a set bit, and some writable bit must change. Writing
  // the register back exactly as stored passes without a warning.
  if ((value & before & layout.kept_w1c) != 0 && ((value ^ before) & layout.writable) != 0) {
    machine_->fault("warning: " + reg_name(name_, reg) + ": write of " + hex32(value) + " carries 1 into the set " +
                    (layout.kept_name ? layout.kept_name : "flags") + " (" + bits_text(layout.kept_w1c) +
                    ", write-1-to-clear) while changing other fields, clearing a failure nobody has seen");
  }
}

}  // namespace sim
