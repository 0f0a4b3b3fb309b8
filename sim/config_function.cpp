#include "sim/config_function.h"

#include <cstdio>

#include "sim/machine.h"

namespace sim {

void RegisterFile::declare(uint16_t reg, uint32_t reset, uint32_t writable, uint32_t w1c) {
  Register& r = regs_[reg];
  r.value = reset;
  r.writable = writable;
  r.w1c = w1c;
}

void RegisterFile::on_write(uint16_t reg, SideEffect effect) { regs_.at(reg).effect = std::move(effect); }

void RegisterFile::on_read(uint16_t reg, ReadHook hook) { regs_.at(reg).read_hook = std::move(hook); }

uint32_t RegisterFile::peek(uint16_t reg) const {
  auto it = regs_.find(reg);
  return it == regs_.end() ? 0 : it->second.value;
}

void RegisterFile::poke(uint16_t reg, uint32_t value) { regs_[reg].value = value; }

void RegisterFile::poke_field(uint16_t reg, unsigned hi, unsigned lo, uint32_t value) {
  regs_[reg].value = set_field(regs_[reg].value, hi, lo, value);
}

uint32_t RegisterFile::peek_field(uint16_t reg, unsigned hi, unsigned lo) const {
  return get_field(peek(reg), hi, lo);
}

static std::string reg_name(const std::string& fn, uint16_t reg) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%03X", reg);
  return fn + " register " + text;
}

uint32_t RegisterFile::read(uint16_t reg) {
  auto it = regs_.find(reg);
  if (it == regs_.end()) {
    if (machine_) machine_->fault("read of undeclared " + reg_name(name_, reg));
    return 0;
  }
  Register& r = it->second;
  return r.read_hook ? r.read_hook(r.value) : r.value;
}

void RegisterFile::write(uint16_t reg, uint32_t value) {
  auto it = regs_.find(reg);
  if (it == regs_.end()) {
    if (machine_) machine_->fault("write of undeclared " + reg_name(name_, reg));
    return;
  }
  Register& r = it->second;
  uint32_t before = r.value;
  uint32_t plain = r.writable & ~r.w1c;
  uint32_t after = (before & ~plain) | (value & plain);
  after &= ~(value & r.w1c & before);
  r.value = after;
  if (r.effect) r.effect(before, after);
}

}  // namespace sim
