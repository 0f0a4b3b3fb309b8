// The register file of one device function, as the hardware model sees it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace sim {

class Machine;

// Mask of bits hi:lo.
constexpr uint32_t field_mask(unsigned hi, unsigned lo) {
  return (hi - lo >= 31 ? 0xFFFFFFFFu : ((1u << (hi - lo + 1)) - 1)) << lo;
}
constexpr uint32_t get_field(uint32_t word, unsigned hi, unsigned lo) { return (word & field_mask(hi, lo)) >> lo; }
constexpr uint32_t set_field(uint32_t word, unsigned hi, unsigned lo, uint32_t value) {
  return (word & ~field_mask(hi, lo)) | ((value << lo) & field_mask(hi, lo));
}

// Bits hi:lo of a register, as the model's register headers name them.
struct Field {
  unsigned hi;
  unsigned lo;
  constexpr uint32_t mask() const { return field_mask(hi, lo); }
  constexpr uint32_t get(uint32_t word) const { return get_field(word, hi, lo); }
  constexpr uint32_t put(uint32_t word, uint32_t value) const { return set_field(word, hi, lo, value); }
};

// Something that answers configuration reads and writes for one function.
class ConfigFunction {
 public:
  virtual ~ConfigFunction() = default;
  virtual uint32_t read(uint16_t reg) = 0;
  virtual void write(uint16_t reg, uint32_t value) = 0;
  // The value without side effects or faults (for the access log and checks).
  virtual uint32_t peek(uint16_t reg) const = 0;
};

// Declared registers with per-bit behaviour:
//   plain bits take the written value; read-only bits keep theirs;
//   write-1-to-clear bits clear where a 1 is written and stay where a 0 is;
//   a side effect runs after every write with the old and new values.
// A register that was never declared is a fault when touched: the module
// addressed something this function does not have.
class RegisterFile final : public ConfigFunction {
 public:
  using SideEffect = std::function<void(uint32_t before, uint32_t after)>;
  using ReadHook = std::function<uint32_t(uint32_t stored)>;

  // A read-only field with the name a fault message gives it.
  struct NamedField {
    uint32_t mask;
    const char* name;
  };

  // How the hardware takes a write to a defined register. Every bit that is
  // neither writable, write-1-to-clear nor quiet is read-only.
  struct Layout {
    uint32_t writable = 0;
    uint32_t w1c = 0;
    // Bits that keep their value whatever is written, without complaint:
    // status the hardware sets on its own, or a field whose writes the device
    // drops.
    uint32_t quiet = 0;
    // The write-1-to-clear bits that the module only ever clears by mistake,
    // so that a 1 written there is a warning, and their name in it.
    uint32_t warned_w1c = 0;
    const char* warned_name = nullptr;
    // Write-1-to-clear bits that only a write-back of the register as read
    // may clear: a 1 written into one that is set, by a write that changes
    // any writable bit, is a warning, with their name in it.
    uint32_t kept_w1c = 0;
    const char* kept_name = nullptr;
    // Names of read-only fields; once a layout names any, its other
    // read-only bits are reserved.
    std::vector<NamedField> fixed;
    // Bits a warm reset leaves as they are (sticky); every other bit goes
    // back to the register's reset value.
    uint32_t sticky = 0;
  };

  RegisterFile(Machine* machine, std::string name) : machine_(machine), name_(std::move(name)) {}

  // Declares a register; writable and w1c are bit masks (the rest is read-only).
  void declare(uint16_t reg, uint32_t reset, uint32_t writable = 0xFFFFFFFFu, uint32_t w1c = 0);
  // Declares a register whose writes are also judged as the hardware would
  // take them: a write that changes read-only bits is a fault of the module
  // (it wrote the wrong register or field), and a 1 written to warned bits is
  // kept as a warning. Defining a register again replaces its layout.
  void define(uint16_t reg, uint32_t reset, Layout layout);
  void on_write(uint16_t reg, SideEffect effect);
  // Computes the value a read returns from the stored one (status that changes by itself).
  void on_read(uint16_t reg, ReadHook hook);
  bool declared(uint16_t reg) const { return find(reg) != nullptr; }
  // Counts every change to what peek returns (a stored value, a register
  // declared) at offsets first to last in *counter, so that an owner can keep
  // what it derives from those registers until the count moves. nullptr stops
  // counting.
  void count_changes_in(uint64_t* counter, uint16_t first = 0, uint16_t last = 0xFFFF) {
    changes_ = counter;
    changes_first_ = first;
    changes_last_ = last;
  }

  // Back doors for the model and tests: no access is logged, no behaviour applies.
  uint32_t peek(uint16_t reg) const override {
    const Register* r = find(reg);
    return r == nullptr ? 0 : r->value;
  }
  void poke(uint16_t reg, uint32_t value);
  void poke_field(uint16_t reg, unsigned hi, unsigned lo, uint32_t value);
  void poke_field(uint16_t reg, Field field, uint32_t value) { poke_field(reg, field.hi, field.lo, value); }
  uint32_t peek_field(uint16_t reg, unsigned hi, unsigned lo) const;
  // The value a register was defined with, and the bits of it a warm reset
  // keeps (0 for one declared without a layout).
  uint32_t reset_value(uint16_t reg) const;
  uint32_t sticky_bits(uint16_t reg) const;

  // A warm reset: every defined register back to its reset value, but for
  // its sticky bits, which keep what they hold. Registers declared without a
  // layout (bench fixtures) and hooks stay as they are.
  void warm_reset();

  uint32_t read(uint16_t reg) override;
  void write(uint16_t reg, uint32_t value) override;

  const std::string& name() const { return name_; }

 private:
  // A board declares about a thousand registers at every build, and a
  // campaign builds thousands of boards: a register is kept small, its layout
  // and hooks (few registers have them) apart, each found by its number.
  static constexpr uint16_t kNone = 0;
  struct Register {
    uint32_t value = 0;
    uint32_t writable = 0xFFFFFFFFu;
    uint32_t w1c = 0;
    uint16_t layout = kNone;  // layouts_[layout - 1], set by define: writes are judged
    uint16_t hooks = kNone;   // hooks_[hooks - 1]
  };
  struct Hooks {
    SideEffect effect;
    ReadHook read_hook;
  };
  void judge(uint16_t reg, uint32_t value, uint32_t before, const Layout& layout);
  const Register* find(uint16_t reg) const {
    if (reg % 4 != 0 || reg / 4 >= kDwordSlots) return find_other(reg);
    const uint16_t index = reg / 4 < slot_.size() ? slot_[reg / 4] : kNone;
    return index == kNone ? nullptr : &regs_[index - 1];
  }
  Register* find(uint16_t reg) { return const_cast<Register*>(static_cast<const RegisterFile*>(this)->find(reg)); }
  const Register* find_other(uint16_t reg) const;
  Register& find_or_add(uint16_t reg);
  Register& declared_register(uint16_t reg);  // throws std::out_of_range for one never declared
  Hooks& hooks_of(Register& r);
  void store(uint16_t reg, Register& r, uint32_t value) {
    if (r.value == value) return;
    r.value = value;
    note_change(reg);
  }
  void note_change(uint16_t reg) {
    if (changes_ != nullptr && changes_first_ <= reg && reg <= changes_last_) ++*changes_;
  }

  // Every access of a run looks a register up, so the dword registers of the
  // 4 KB space are found by index: regs_[slot_[reg / 4] - 1], kNone when it is
  // not declared (slot_ reaches only as far as the highest one declared: the
  // functions modelled use the first few hundred bytes). Any other offset
  // (unaligned, or past 4 KB) can only come from the model itself and is
  // looked up in others_.
  static constexpr size_t kDwordSlots = 0x1000 / 4;
  static constexpr size_t kSlotsGrowth = 64;  // slots of 256 bytes of registers at a time
  Machine* machine_;
  std::string name_;
  std::vector<Register> regs_;
  std::vector<Layout> layouts_;
  std::vector<uint32_t> resets_;  // the reset value of the register with layouts_[i]
  // A side effect may declare registers and hooks while it runs: each set of
  // hooks stays in place.
  std::vector<std::unique_ptr<Hooks>> hooks_;
  std::vector<uint16_t> slot_;
  std::map<uint16_t, size_t> others_;
  uint64_t* changes_ = nullptr;
  uint16_t changes_first_ = 0;
  uint16_t changes_last_ = 0xFFFF;
};

}  // namespace sim
