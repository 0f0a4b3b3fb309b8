/*
 * The public headers as a C host includes them, and the calls across the
 * module's boundary as a C firmware makes and receives them. This file is its
 * own platform: one processor on which configuration space answers all ones
 * (no fabric), so fabric_init takes the unknown-family path. Built twice in
 * the i386 configuration, without -mregparm and with it (as firmware often
 * builds): either way every argument crossing the boundary, both ways, must
 * arrive as sent. Exits 0 when they all do.
 */
#include <stdio.h>

#include "fabric/fabric_init.h"
#include "fabric/platform.h"

#define MSR_APIC_BASE 0x1Bu
#define MSR_NB_CONFIG 0xC001001Fu
#define APIC_BASE_BOOT_PROCESSOR (1ull << 8)
#define NB_CONFIG_EXTENDED_CONFIG (1ull << 46)
#define PORT_CONFIG_ADDRESS 0xCF8u
#define PORT_CONFIG_DATA 0xCFCu
/* Node 0 is device 0x18 of bus 0: function 3, register 0xFC (family and model), enable bit 31. */
#define NODE0_FAMILY_REGISTER 0x8000C3FCu
/* The unknown-family path: four field reads at selection, two for the family key. */
#define EXPECTED_ACCESSES 6

static struct {
  unsigned apic_base_reads;
  unsigned nb_config_reads;
  unsigned bracket_opened;
  unsigned bracket_closed;
  unsigned address_writes;
  unsigned data_reads;
  unsigned bad_arguments;
  unsigned events;
  uint32_t event_class;
  uint32_t event_code;
  uint8_t payload[4];
} seen;

FABRIC_STANDARD_CALL void platform_io_write32(uint16_t port, uint32_t value) {
  if (port == PORT_CONFIG_ADDRESS && value == NODE0_FAMILY_REGISTER)
    ++seen.address_writes;
  else
    ++seen.bad_arguments;
}

FABRIC_STANDARD_CALL uint32_t platform_io_read32(uint16_t port) {
  if (port == PORT_CONFIG_DATA)
    ++seen.data_reads;
  else
    ++seen.bad_arguments;
  return 0xFFFFFFFFu;
}

FABRIC_STANDARD_CALL void platform_cpuid(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx) {
  if (leaf != 0x80000008u) ++seen.bad_arguments;
  *eax = 0x3030;
  *ebx = 0;
  *ecx = 0x1001; /* two cores in the package */
  *edx = 0;
}

FABRIC_STANDARD_CALL uint64_t platform_rdmsr(uint32_t msr, uint32_t edi) {
  if (edi != 0) ++seen.bad_arguments;
  if (msr == MSR_APIC_BASE) {
    ++seen.apic_base_reads;
    return 0xFEE00000ull | APIC_BASE_BOOT_PROCESSOR;
  }
  if (msr == MSR_NB_CONFIG) {
    ++seen.nb_config_reads;
    return 0x0000000100000000ull; /* a bit in the high half that the bracket must keep */
  }
  ++seen.bad_arguments;
  return 0;
}

FABRIC_STANDARD_CALL void platform_wrmsr(uint32_t msr, uint64_t value) {
  if (msr != MSR_NB_CONFIG)
    ++seen.bad_arguments;
  else if (value == (0x0000000100000000ull | NB_CONFIG_EXTENDED_CONFIG))
    ++seen.bracket_opened;
  else if (value == 0x0000000100000000ull)
    ++seen.bracket_closed;
  else
    ++seen.bad_arguments;
}

static FABRIC_STANDARD_CALL void on_event(uint32_t event_class, uint32_t code, const uint8_t* payload) {
  unsigned i;
  ++seen.events;
  seen.event_class = event_class;
  seen.event_code = code;
  for (i = 0; i < sizeof seen.payload && i < payload[0]; ++i) seen.payload[i] = payload[i];
}

static int expect(const char* what, unsigned got, unsigned want) {
  if (got == want) return 0;
  printf("FAIL: %s: %u, expected %u\n", what, got, want);
  return 1;
}

int main(void) {
  PlatformConfig config = {0};
  int failures = 0;
  config.bus_start = 0;
  config.bus_max = 0xFF;
  config.bus_increment = 0x20;
  config.on_event = on_event;
  fabric_init(&config);

  failures += expect("arguments not as the module sends them", seen.bad_arguments, 0);
  failures += expect("APIC base reads", seen.apic_base_reads, 1);
  failures += expect("configuration address writes", seen.address_writes, EXPECTED_ACCESSES);
  failures += expect("configuration data reads", seen.data_reads, EXPECTED_ACCESSES);
  /* However many accesses the module brackets, each bracket reads, sets and restores. */
  failures += expect("extended-configuration bracket closings", seen.bracket_closed, seen.bracket_opened);
  failures += expect("extended-configuration bracket reads", seen.nb_config_reads, seen.bracket_opened);
  failures += expect("events", seen.events, 1);
  failures += expect("event class", seen.event_class, EV_CLASS_ERROR);
  failures += expect("event code", seen.event_code, EV_COH_UNKNOWN_FAMILY);
  failures += expect("payload length", seen.payload[0], 4);
  failures += expect("payload node", seen.payload[1], 0);
  failures += expect("payload base family", seen.payload[2], 0x0F);
  failures += expect("payload extended family", seen.payload[3], 0xFF);
  if (failures == 0) printf("the C host's calls across the module's boundary arrive as sent\n");
  return failures == 0 ? 0 : 1;
}
