// The platform boundary on a real i386 processor.
#include "fabric/platform.h"

extern "C" {

void platform_io_write32(uint16_t port, uint32_t value) {
  // The port goes in as an immediate if it is a constant up to 255, otherwise in DX; %w1 prints
  // the 16-bit register name.
  __asm__ __volatile__("outl %0, %w1" : : "a"(value), "Nd"(port));
}

uint32_t platform_io_read32(uint16_t port) {
  uint32_t value;
  __asm__ __volatile__("inl %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

void platform_cpuid(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx) {
  uint32_t a, b, c, d;
  // ECX is set to 0 so that leaves with subleaves report subleaf 0.
  __asm__ __volatile__("cpuid" : "=a"(a), "=b"(b), "=c"(c), "=d"(d) : "a"(leaf), "c"(0));
  *eax = a;
  *ebx = b;
  *ecx = c;
  *edx = d;
}

uint64_t platform_rdmsr(uint32_t msr, uint32_t edi) {
  uint32_t low, high;
  // RDMSR returns its halves in EDX:EAX; EDI is loaded beforehand with the caller's value.
  __asm__ __volatile__("rdmsr" : "=a"(low), "=d"(high) : "c"(msr), "D"(edi));
  return (static_cast<uint64_t>(high) << 32) | low;
}

void platform_wrmsr(uint32_t msr, uint64_t value) {
  // WRMSR takes the halves separately: 0x100000002 gives EAX 2 and EDX 1.
  uint32_t low = static_cast<uint32_t>(value);
  uint32_t high = static_cast<uint32_t>(value >> 32);
  __asm__ __volatile__("wrmsr" : : "c"(msr), "a"(low), "d"(high));
}

}  // extern "C"
