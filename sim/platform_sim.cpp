// The platform boundary, forwarded to this thread's machine (one per run). Each
// call runs as host code: on the host's stack when the module runs watched.
#include <cstdio>
#include <cstdlib>

#include "fabric/platform.h"
#include "sim/machine.h"
#include "sim/module_watch.h"

namespace {

sim::Machine& machine() {
  sim::Machine* m = sim::Machine::current();
  if (m == nullptr) {
    std::fprintf(stderr, "fabric model: a platform function was called with no sim::Machine alive\n");
    std::abort();
  }
  return *m;
}

}  // namespace

// An unwatched run goes straight to the machine: one flag test per call. The
// lambdas exist only on the watched path, which runs them on the host's stack.
extern "C" {

void platform_io_write32(uint16_t port, uint32_t value) {
  if (sim::module_code_running()) {
    sim::as_host([&] { machine().io_write32(port, value); });
    return;
  }
  machine().io_write32(port, value);
}
uint32_t platform_io_read32(uint16_t port) {
  if (sim::module_code_running()) {
    uint32_t value = 0;
    sim::as_host([&] { value = machine().io_read32(port); });
    return value;
  }
  return machine().io_read32(port);
}
void platform_cpuid(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx) {
  if (sim::module_code_running()) {
    sim::as_host([&] { machine().cpuid(leaf, eax, ebx, ecx, edx); });
    return;
  }
  machine().cpuid(leaf, eax, ebx, ecx, edx);
}
uint64_t platform_rdmsr(uint32_t msr, uint32_t edi) {
  if (sim::module_code_running()) {
    uint64_t value = 0;
    sim::as_host([&] { value = machine().rdmsr(msr, edi); });
    return value;
  }
  return machine().rdmsr(msr, edi);
}
void platform_wrmsr(uint32_t msr, uint64_t value) {
  if (sim::module_code_running()) {
    sim::as_host([&] { machine().wrmsr(msr, value); });
    return;
  }
  machine().wrmsr(msr, value);
}

}  // extern "C"
