/*
 * Turns port traffic into configuration accesses. A write to 0xCF8 only latches an address; an
 * access to 0xCFC decodes that latch into a CfgRequest, resolves it to a function through the
 * router or the bench map, and reads or writes the register there. The latch survives the access,
 * so several data accesses may follow one address write. Misuse is recorded as a fault and the run
 * goes on; a read that reaches nothing gives all ones.
 */
#include "sim/machine.h"

#include <cstdio>

namespace sim {
namespace {

constexpr uint16_t kConfigDataPort = 0xCFC;
constexpr uint32_t kConfigEnable = 0x80000000u;
constexpr uint32_t kReservedPortBits = 0x70000003u;  // bits 30:28 and 1:0

std::string hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

}  // namespace

std::string describe_cfg(uint32_t addr) {
  char text[48];
  // Unpacks the CfgAddr form: 0x000C3084 prints as "00:18.3 reg 0x084".
  std::snprintf(text, sizeof text, "%02X:%02X.%X reg 0x%03X", (addr >> 20) & 0xFF, (addr >> 15) & 0x1F,
                (addr >> 12) & 7, addr & 0xFFF);
  return text;
}

// previous_ takes the old current_ before the body replaces it, so machines nest; destroy them in
// reverse order, on the thread that made them.
Machine::Machine() : previous_(current_) { current_ = this; }

Machine::~Machine() { current_ = previous_; }

void Machine::fault_hex(const char* what, uint64_t value, const char* after) { fault(what + hex(value) + after); }

void Machine::fault_unlatched() { fault("data port access with no configuration address latched"); }

void Machine::fault_extended_off(uint32_t reg) {
  fault("register " + hex(reg) + " addressed while extended configuration access is off (MSR 0xC001001F bit 46)");
}

void Machine::attach(uint8_t bus, uint8_t device, Device* dev) { bench_[uint16_t(bus << 8 | device)] = dev; }

ConfigFunction* Machine::resolve(const CfgRequest& request, bool is_write) {
  if (router_) {
    if (ConfigFunction* fn = router_->route(request, is_write)) return fn;
  }
  // Also reached when the router returns nullptr, so bench devices stay visible behind a router.
  auto it = bench_.find(uint16_t(request.bus << 8 | request.device));
  if (it == bench_.end()) return nullptr;
  return it->second->function(request.function);
}

std::vector<Access> Machine::cfg_accesses() const {
  std::vector<Access> out;
  for (const Access& a : log_) {
    if (a.kind == AccessKind::CfgRead || a.kind == AccessKind::CfgWrite) out.push_back(a);
  }
  return out;
}

size_t Machine::count(AccessKind kind) const {
  size_t n = 0;
  for (const Access& a : log_) n += a.kind == kind;
  return n;
}

bool Machine::decode_latched(CfgRequest* request) {
  if (!address_latched_ || (cf8_ & kConfigEnable) == 0) {
    fault_unlatched();
    return false;
  }
  // 0x8100C070 decodes to bus 0, device 0x18, function 0, register 0x170; with the MSR bit off it
  // faults and reaches 0x070.
  uint32_t extended = (cf8_ >> 24) & 0xF;
  if (extended != 0 && (msr_nb_config_ & kEnableExtendedConfig) == 0) {
    fault_extended_off(extended << 8 | (cf8_ & 0xFC));
    extended = 0;  // the processor ignores bits 27:24 and reaches the register below 0x100
  }
  request->bus = static_cast<uint8_t>(cf8_ >> 16);
  request->device = static_cast<uint8_t>((cf8_ >> 11) & 0x1F);
  request->function = static_cast<uint8_t>((cf8_ >> 8) & 7);
  request->reg = static_cast<uint16_t>(extended << 8 | (cf8_ & 0xFC));
  return true;
}

void Machine::latch_address(uint32_t value) {
  // A bad address also drops the previous latch: data accesses fault until a valid address is
  // written.
  address_latched_ = (value & kReservedPortBits) == 0;
  cf8_ = value;
  if (!address_latched_) fault_hex("port 0xCF8 written with reserved bits set: ", value);
}

void Machine::write_data_port(uint16_t port, uint32_t value) {
  if (port != kConfigDataPort) {
    fault_hex("write to unmodelled port ", port);
    return;
  }
  CfgRequest request;
  if (!decode_latched(&request)) return;
  ConfigFunction* fn = resolve(request, true);
  ++counts_.config_writes;
  // Logged before the write, so that peek still sees the old value. A write that nothing answers
  // is logged and counted too.
  if (logging_) log_.push_back({AccessKind::CfgWrite, request.addr(), value, fn ? fn->peek(request.reg) : 0xFFFFFFFFu});
  if (fn) fn->write(request.reg, value);
}

uint32_t Machine::io_read32(uint16_t port) {
  ++counts_.port_reads;
  if (port != kConfigDataPort) {
    fault_hex("read of unmodelled port ", port);
    note({AccessKind::PortRead, port, 0xFFFFFFFFu});
    return 0xFFFFFFFFu;
  }
  uint32_t value = 0xFFFFFFFFu;
  CfgRequest request;
  if (decode_latched(&request)) {
    ConfigFunction* fn = resolve(request, false);
    if (fn) value = fn->read(request.reg);
    note({AccessKind::PortRead, port, value});
    ++counts_.config_reads;
    note({AccessKind::CfgRead, request.addr(), value});
  } else {
    note({AccessKind::PortRead, port, value});
  }
  return value;
}

}  // namespace sim
