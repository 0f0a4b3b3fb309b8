/*
 * The platform boundary: the only functions outside itself that the module
 * calls. Real firmware links the x86 implementation (platform/x86); the
 * hardware model implements them for tests and tools. A host that defines
 * them itself in C, on i386, writes FABRIC_STANDARD_CALL on each definition
 * as the declarations below do (it expands to nothing on x86_64).
 */
#ifndef FABRIC_PLATFORM_H
#define FABRIC_PLATFORM_H

#include <stdint.h>

#include "fabric/calling_convention.h"

#ifdef __cplusplus
extern "C" {
#endif

FABRIC_STANDARD_CALL void platform_io_write32(uint16_t port, uint32_t value); /* 32-bit OUT */
FABRIC_STANDARD_CALL uint32_t platform_io_read32(uint16_t port);              /* 32-bit IN */
FABRIC_STANDARD_CALL void platform_cpuid(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx);
FABRIC_STANDARD_CALL uint64_t platform_rdmsr(uint32_t msr, uint32_t edi); /* edi: value placed in EDI for the read */
FABRIC_STANDARD_CALL void platform_wrmsr(uint32_t msr, uint64_t value);

#ifdef __cplusplus
}
#endif

#endif /* FABRIC_PLATFORM_H */
