/*
 * A minimal host for the fabric module on a bare i386 machine: the emulated
 * PC has no such fabric, so the run shows the module's path for a node 0 that
 * does not answer, call by call at the platform boundary.
 *
 * The image is linked with --wrap for the five platform functions: the
 * module's calls land in the __wrap_ counters below and go on to the real
 * instructions (__real_); the host's own CPUID and MSR reads call __real_
 * directly, so they are never counted.
 *
 * Output goes to COM1. Lines starting "info:" describe the emulated processor
 * and are not compared; every other line is the run's transcript.
 *
 * Multiboot command line words:
 *   "fabric_init_on=application-processor": the boot processor starts its
 *     sibling, which makes the call instead;
 *   "processor=model": the processor's MSR 0x1B and 0xC001001F are a model's
 *     (the KVM monitor serves them from a described board), so the host reads
 *     neither itself: each read would be an access the host run never made.
 *
 * Built with FABRIC_GENERATED_BOARD, the host takes a board's platform code
 * as `fabric-sim emit-c --event-names` generates it (board_platform_config)
 * instead of its own block, and logs every event by name.
 */
#include <stddef.h>
#include <stdint.h>

#include "fabric/fabric_init.h"
#include "fabric/platform.h"
#ifdef FABRIC_GENERATED_BOARD
#include "fabric/event_names.h"
#endif

void __real_platform_io_write32(uint16_t port, uint32_t value);
uint32_t __real_platform_io_read32(uint16_t port);
void __real_platform_cpuid(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx);
uint64_t __real_platform_rdmsr(uint32_t msr, uint32_t edi);
void __real_platform_wrmsr(uint32_t msr, uint64_t value);

void __wrap_platform_io_write32(uint16_t port, uint32_t value);
uint32_t __wrap_platform_io_read32(uint16_t port);
void __wrap_platform_cpuid(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx);
uint64_t __wrap_platform_rdmsr(uint32_t msr, uint32_t edi);
void __wrap_platform_wrmsr(uint32_t msr, uint64_t value);

/* From boot.S. */
extern uint32_t boot_stack_bottom[], boot_stack_top[], ap_stack_bottom[], ap_stack_top[];
extern const uint8_t exception_stubs[], ap_trampoline[], ap_trampoline_end[];
void host_main(uint32_t multiboot_magic, const uint32_t* multiboot_info);
void ap_main(void);
struct ExceptionFrame;
void exception_handler(const struct ExceptionFrame* frame);
__attribute__((noreturn)) void halt_forever(void);

enum {
  kCom1 = 0x3F8,
  kComLineStatus = kCom1 + 5,
  kComHoldingEmpty = 0x20,
  kComTransmitterIdle = 0x40,
  kConfigAddressPort = 0xCF8,
  kConfigDataPort = 0xCFC,
  /* isa-debug-exit: a write of v there ends the emulator with status (v << 1) | 1,
     the one way a bare machine hands a verdict to the runner. */
  kDebugExitPort = 0xF4,
};

/* What the host tells the runner through the exit status. */
enum HostStatus {
  kRunCompleted = 0x10,
  kCpuException = 0x20,
  kApSilent = 0x30,
  kNotMultiboot = 0x40,
};

#define CPUID_SIGNATURE 1u
#define CPUID_MAX_EXTENDED_LEAF 0x80000000u
#define CPUID_ADDRESS_SIZES 0x80000008u
#define CORE_ID_SIZE_FIELD 0x000FF000u /* ECX bits 19:12 */
#define MSR_APIC_BASE 0x1Bu
#define APIC_BASE_BOOT_PROCESSOR (1u << 8)
#define APIC_BASE_ADDRESS_MASK 0xFFFFF000u
#define APIC_BASE_ARCHITECTURAL 0xFEE00000u /* where every processor's local APIC comes out of reset */
#define MSR_NB_CONFIG 0xC001001Fu
#define NB_CONFIG_EXTENDED_CONFIG (1ull << 46)
#define MULTIBOOT_BOOTLOADER_MAGIC 0x2BADB002u
#define MULTIBOOT_INFO_CMDLINE (1u << 2)
#define STACK_PAINT 0x5AA5C33Cu

/* ---- serial console ---- */

static inline void outb(uint16_t port, uint8_t value) {
  __asm__ __volatile__("outb %0, %w1" : : "a"(value), "Nd"(port));
}

static inline uint8_t inb(uint16_t port) {
  uint8_t value;
  __asm__ __volatile__("inb %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

static void serial_init(void) {
  outb(kCom1 + 1, 0x00); /* no interrupts: the host polls */
  outb(kCom1 + 3, 0x80); /* divisor latch: 115200 baud */
  outb(kCom1 + 0, 0x01);
  outb(kCom1 + 1, 0x00);
  outb(kCom1 + 3, 0x03); /* 8 data bits, no parity, one stop bit */
  outb(kCom1 + 2, 0xC7); /* FIFOs on and cleared */
}

static void put_char(char c) {
  while ((inb(kComLineStatus) & kComHoldingEmpty) == 0) {
  }
  outb(kCom1, (uint8_t)c);
}

static void put_str(const char* s) {
  while (*s != '\0') put_char(*s++);
}

static void put_hex_digits(uint32_t value, int digits) {
  static const char kHex[] = "0123456789ABCDEF";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) put_char(kHex[(value >> shift) & 0xF]);
}

static void put_hex32(uint32_t value) {
  put_str("0x");
  put_hex_digits(value, 8);
}

static void put_hex64(uint64_t value) {
  put_str("0x");
  put_hex_digits((uint32_t)(value >> 32), 8);
  put_hex_digits((uint32_t)value, 8);
}

static void put_dec(uint32_t value) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = (char)('0' + value % 10);
    value /= 10;
  } while (value != 0);
  while (n > 0) put_char(digits[--n]);
}

static void put_count(const char* what, uint32_t count) {
  put_str("  ");
  put_str(what);
  put_str(": ");
  put_dec(count);
  put_str("\n");
}

__attribute__((noreturn)) static void stop_emulator(enum HostStatus status) {
  put_str("stopping the emulator with status ");
  put_hex32(status);
  put_str("\n");
  /* The emulator ends at once: let the last character leave the UART first. */
  while ((inb(kComLineStatus) & kComTransmitterIdle) == 0) {
  }
  __real_platform_io_write32(kDebugExitPort, status);
  halt_forever();
}

/* ---- exceptions: any fault ends the run, visibly ---- */

struct ExceptionFrame {
  uint32_t vector;
  uint32_t error_code;
  uint32_t eip;
  uint32_t cs;
  uint32_t eflags;
};

struct __attribute__((packed)) TableRegister {
  uint16_t limit;
  uint32_t base;
};

enum { kExceptionVectors = 32, kExceptionStubStride = 16, kCodeSelector = 0x08, kInterruptGate = 0x8E };

static uint64_t idt[kExceptionVectors];

void exception_handler(const struct ExceptionFrame* frame) {
  put_str("CPU exception: vector ");
  put_dec(frame->vector);
  put_str(", error code ");
  put_hex32(frame->error_code);
  put_str(", eip ");
  put_hex32(frame->eip);
  put_str("\n");
  stop_emulator(kCpuException);
}

static void build_idt(void) {
  for (uint32_t v = 0; v < kExceptionVectors; ++v) {
    uint32_t handler = (uint32_t)(uintptr_t)(exception_stubs + v * kExceptionStubStride);
    idt[v] = (uint64_t)(handler & 0xFFFF) | ((uint64_t)kCodeSelector << 16) | ((uint64_t)kInterruptGate << 40) |
             ((uint64_t)(handler >> 16) << 48);
  }
}

static void load_idt(void) {
  struct TableRegister idtr = {sizeof(idt) - 1, (uint32_t)(uintptr_t)idt};
  __asm__ __volatile__("lidt %0" : : "m"(idtr));
}

/* ---- counting the module's platform calls ---- */

enum { kMaxCf8Values = 16 };

struct PlatformCounts {
  uint32_t cf8_writes, other_port_writes;
  uint32_t cfc_reads, other_port_reads;
  uint32_t cpuid_address_sizes, cpuid_other;
  uint32_t rdmsr_apic_base, rdmsr_nb_config, rdmsr_other;
  uint32_t wrmsr_nb_config_open, wrmsr_nb_config_restore, wrmsr_other;
  uint32_t port_accesses_while_open;
  uint32_t events;
  uint32_t cf8_values[kMaxCf8Values];
};

/* Written by whichever processor runs fabric_init; the boot processor reads
   them only after the application processor has raised ap_done. */
static struct PlatformCounts counts;
static uint64_t nb_config_last_read;
static int extended_config_open;
static volatile uint32_t ap_done;
static volatile uint32_t ap_apic_base;

void __wrap_platform_io_write32(uint16_t port, uint32_t value) {
  if (port == kConfigAddressPort) {
    if (counts.cf8_writes < kMaxCf8Values) counts.cf8_values[counts.cf8_writes] = value;
    ++counts.cf8_writes;
    if (extended_config_open) ++counts.port_accesses_while_open;
  } else {
    ++counts.other_port_writes;
  }
  __real_platform_io_write32(port, value);
}

uint32_t __wrap_platform_io_read32(uint16_t port) {
  if (port == kConfigDataPort) {
    ++counts.cfc_reads;
    if (extended_config_open) ++counts.port_accesses_while_open;
  } else {
    ++counts.other_port_reads;
  }
  return __real_platform_io_read32(port);
}

void __wrap_platform_cpuid(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx) {
  if (leaf == CPUID_ADDRESS_SIZES) {
    ++counts.cpuid_address_sizes;
  } else {
    ++counts.cpuid_other;
  }
  __real_platform_cpuid(leaf, eax, ebx, ecx, edx);
}

uint64_t __wrap_platform_rdmsr(uint32_t msr, uint32_t edi) {
  uint64_t value = __real_platform_rdmsr(msr, edi);
  if (msr == MSR_APIC_BASE) {
    ++counts.rdmsr_apic_base;
  } else if (msr == MSR_NB_CONFIG) {
    ++counts.rdmsr_nb_config;
    nb_config_last_read = value;
  } else {
    ++counts.rdmsr_other;
  }
  return value;
}

/* A bracket write either sets bit 46 on the value just read or puts that
   value back; anything else is counted as foreign. */
void __wrap_platform_wrmsr(uint32_t msr, uint64_t value) {
  if (msr == MSR_NB_CONFIG && value == (nb_config_last_read | NB_CONFIG_EXTENDED_CONFIG) &&
      value != nb_config_last_read) {
    ++counts.wrmsr_nb_config_open;
    extended_config_open = 1;
  } else if (msr == MSR_NB_CONFIG && value == nb_config_last_read) {
    ++counts.wrmsr_nb_config_restore;
    extended_config_open = 0;
  } else {
    ++counts.wrmsr_other;
  }
  __real_platform_wrmsr(msr, value);
}

static void print_counts(void) {
  put_str("platform calls:\n");
  put_count("io_write32 0xCF8", counts.cf8_writes);
  put_count("io_write32 other ports", counts.other_port_writes);
  put_count("io_read32 0xCFC", counts.cfc_reads);
  put_count("io_read32 other ports", counts.other_port_reads);
  put_count("cpuid 0x80000008", counts.cpuid_address_sizes);
  put_count("cpuid other leaves", counts.cpuid_other);
  put_count("rdmsr 0x1B", counts.rdmsr_apic_base);
  put_count("rdmsr 0xC001001F", counts.rdmsr_nb_config);
  put_count("rdmsr other", counts.rdmsr_other);
  put_count("wrmsr 0xC001001F setting bit 46", counts.wrmsr_nb_config_open);
  put_count("wrmsr 0xC001001F restoring the value read", counts.wrmsr_nb_config_restore);
  put_count("wrmsr other", counts.wrmsr_other);
  put_count("0xCF8/0xCFC accesses inside the bit 46 bracket", counts.port_accesses_while_open);
  put_str("  0xCF8 values:");
  if (counts.cf8_writes == 0) put_str(" none");
  for (uint32_t i = 0; i < counts.cf8_writes && i < kMaxCf8Values; ++i) {
    put_str(" ");
    put_hex32(counts.cf8_values[i]);
  }
  put_str("\n");
  put_count("events", counts.events);
}

/* ---- the host's side of the module's interface ---- */

static FABRIC_STANDARD_CALL void on_event(uint32_t event_class, uint32_t code, const uint8_t* payload) {
  ++counts.events;
  put_str("event class ");
  put_dec(event_class);
  put_str(" code ");
  put_hex32(code);
  put_str(" payload");
  for (uint8_t i = 0; i < payload[0]; ++i) {
    put_str(" ");
    put_hex_digits(payload[i], 2);
  }
  put_str("\n");
}

#ifdef FABRIC_GENERATED_BOARD
/* The generated file's on_event hands every event here, with its catalogue entry. */
void fabric_platform_event_named(uint32_t event_class, uint32_t code, const uint8_t* payload,
                                 const FabricEventName* name);
extern const PlatformConfig board_platform_config;
static const PlatformConfig* const host_config = &board_platform_config;

static void put_hex8(uint8_t value) {
  put_str("0x");
  put_hex_digits(value, 2);
}

void fabric_platform_event_named(uint32_t event_class, uint32_t code, const uint8_t* payload,
                                 const FabricEventName* name) {
  on_event(event_class, code, payload);
  const char* class_name = fabric_event_class_name(event_class);
  put_str("  ");
  put_str(class_name ? class_name : "unknown class");
  put_str(" ");
  put_str(name ? name->name : "unknown event");
  for (uint8_t i = 1; name && i < payload[0] && i <= FABRIC_EVENT_MAX_FIELDS && name->fields[i - 1]; ++i) {
    put_str(" ");
    put_str(name->fields[i - 1]);
    put_str("=");
    put_hex8(payload[i]);
  }
  put_str("\n");
}

static void print_config(void) {
  put_str("generated board config: buses from ");
  put_hex8(host_config->bus_start);
  put_str(" below ");
  put_hex8(host_config->bus_max);
  put_str(" in steps of ");
  put_hex8(host_config->bus_increment);
  put_str(host_config->topology_list ? ", the host's topology list" : ", the built-in catalogue");
  put_str(host_config->on_skip_link && host_config->on_device_list && host_config->on_custom_traffic
              ? ", platform callbacks present\n"
              : ", platform callbacks MISSING\n");
}
#else
/* Every decision the module's own: no callback but on_event, the built-in catalogue. */
static const PlatformConfig host_block = {
    .topology_list = NULL,
    .bus_start = 0,
    .bus_max = 0xFF,
    .bus_increment = 0x20,
    .on_event = on_event,
};
static const PlatformConfig* const host_config = &host_block;
#endif

/* Set from the command line before any processor but the boot one runs. */
static int processor_is_model;

/* ---- what the processor reports before the run ---- */

static uint32_t cpuid_ecx(uint32_t leaf, uint32_t* eax) {
  uint32_t ebx, ecx, edx;
  __real_platform_cpuid(leaf, eax, &ebx, &ecx, &edx);
  return ecx;
}

static uint64_t read_msr(uint32_t msr) { return __real_platform_rdmsr(msr, 0); }

static void print_processor(void) {
  uint32_t signature, max_extended, eax;
  cpuid_ecx(CPUID_SIGNATURE, &signature);
  cpuid_ecx(CPUID_MAX_EXTENDED_LEAF, &max_extended);
  uint32_t ecx = cpuid_ecx(CPUID_ADDRESS_SIZES, &eax);
  uint32_t apic_base = (uint32_t)read_msr(MSR_APIC_BASE);

  put_str("info: cpuid 1 eax (family, model, stepping) ");
  put_hex32(signature);
  put_str("\ninfo: cpuid 0x80000000 eax (max extended leaf) ");
  put_hex32(max_extended);
  put_str("\ninfo: cpuid 0x80000008 ecx ");
  put_hex32(ecx);
  put_str(", bits 19:12 ");
  put_hex_digits((ecx & CORE_ID_SIZE_FIELD) >> 12, 2);
  put_str((ecx & CORE_ID_SIZE_FIELD) != 0 ? " (the module brackets each access)\n" : " (no bracket)\n");
  put_str("info: msr 0x1B ");
  put_hex32(apic_base);
  put_str(", boot processor flag ");
  put_dec((apic_base & APIC_BASE_BOOT_PROCESSOR) != 0);
  put_str("\n");
}

/* Whether the emulator keeps bit 46 once written: restored at once. */
static void probe_nb_config(uint64_t before) {
  __real_platform_wrmsr(MSR_NB_CONFIG, before | NB_CONFIG_EXTENDED_CONFIG);
  uint64_t with_bit = read_msr(MSR_NB_CONFIG);
  __real_platform_wrmsr(MSR_NB_CONFIG, before);
  put_str("info: msr 0xC001001F reads ");
  put_hex64(with_bit);
  put_str(" after bit 46 was written, then restored\n");
}

/* ---- the stacks: painted beforehand, so the run's depth can be read off ---- */

static void paint_stack(uint32_t* bottom, const uint32_t* limit) {
  for (uint32_t* p = bottom; p < limit; ++p) *p = STACK_PAINT;
}

static uint32_t stack_bytes_used(const uint32_t* bottom, const uint32_t* top) {
  const uint32_t* p = bottom;
  while (p < top && *p == STACK_PAINT) ++p;
  return (uint32_t)((top - p) * sizeof(uint32_t));
}

static void print_stack_use(const char* whose, const uint32_t* bottom, const uint32_t* top) {
  put_str("info: ");
  put_str(whose);
  put_str(" stack: ");
  put_dec(stack_bytes_used(bottom, top));
  put_str(" of ");
  put_dec((uint32_t)((top - bottom) * sizeof(uint32_t)));
  put_str(" bytes used\n");
}

/* ---- fabric_init on the boot processor ---- */

static void run_on_boot_processor(void) {
  uint64_t before = 0;
  if (!processor_is_model) {
    before = read_msr(MSR_NB_CONFIG);
    put_str("info: msr 0xC001001F before ");
    put_hex64(before);
    put_str("\n");
    probe_nb_config(before);
  }

  /* Everything below this frame is painted; 256 bytes of margin for the calls in between. */
  paint_stack(boot_stack_bottom, (const uint32_t*)__builtin_frame_address(0) - 64);
  put_str("calling fabric_init on the boot processor\n");
  fabric_init(host_config);
  put_str("fabric_init returned\n");
  print_stack_use("boot processor", boot_stack_bottom, boot_stack_top);

  print_counts();
  /* A model's MSR is checked by its monitor. */
  if (processor_is_model) return;
  uint64_t after = read_msr(MSR_NB_CONFIG);
  put_str("info: msr 0xC001001F after ");
  put_hex64(after);
  put_str(after == before ? "\nmsr 0xC001001F after fabric_init: unchanged\n"
                          : "\nmsr 0xC001001F after fabric_init: CHANGED\n");
}

/* ---- fabric_init on an application processor ---- */

enum {
  /* SIPI vector: the page at 0x8000, free low memory below the loader's
     information block at 0x9000 (read before the copy anyway). */
  kTrampolinePage = 0x08,
  kApicIcrLow = 0x300,
  kApicIcrHigh = 0x310,
  kApicSpurious = 0x0F0,
  kApicSoftwareEnable = 0x100,
  kApicDeliveryPending = 1 << 12,
  kIcrAllExcludingSelf = 3 << 18,
  kIcrInitAssert = 0x4500,
  kIcrStartup = 0x4600,
};

#define AP_WAIT_SPINS 20000000u

static volatile uint32_t* apic_register(uint32_t apic_base, uint32_t offset) {
  return (volatile uint32_t*)(uintptr_t)((apic_base & APIC_BASE_ADDRESS_MASK) + offset);
}

static void spin(uint32_t rounds) {
  for (volatile uint32_t i = 0; i < rounds; ++i) __asm__ __volatile__("pause");
}

static void send_ipi(uint32_t apic_base, uint32_t command) {
  *apic_register(apic_base, kApicIcrHigh) = 0;
  *apic_register(apic_base, kApicIcrLow) = kIcrAllExcludingSelf | command;
  while ((*apic_register(apic_base, kApicIcrLow) & kApicDeliveryPending) != 0) {
  }
}

/* INIT, then two STARTUPs, as the processor's start protocol asks; an AP
   already running ignores the second. The emulator needs none of the
   hardware's 10 ms and 200 us pauses, so short spins stand in for them. */
static void start_application_processor(void) {
  uint32_t apic_base = processor_is_model ? APIC_BASE_ARCHITECTURAL : (uint32_t)read_msr(MSR_APIC_BASE);
  uint8_t* page = (uint8_t*)(uintptr_t)(kTrampolinePage << 12);
  for (const uint8_t* p = ap_trampoline; p < ap_trampoline_end; ++p) *page++ = *p;
  paint_stack(ap_stack_bottom, ap_stack_top);

  *apic_register(apic_base, kApicSpurious) |= kApicSoftwareEnable;
  send_ipi(apic_base, kIcrInitAssert);
  spin(10000);
  send_ipi(apic_base, kIcrStartup | kTrampolinePage);
  spin(1000);
  send_ipi(apic_base, kIcrStartup | kTrampolinePage);
}

void ap_main(void) {
  load_idt();
  if (!processor_is_model) ap_apic_base = (uint32_t)read_msr(MSR_APIC_BASE);
  fabric_init(host_config);
  __asm__ __volatile__("" : : : "memory");
  ap_done = 1;
}

static void run_on_application_processor(void) {
  put_str("starting the application processor (INIT, STARTUP, STARTUP; trampoline at 0x8000)\n");
  start_application_processor();
  for (uint32_t i = 0; i < AP_WAIT_SPINS && !ap_done; ++i) __asm__ __volatile__("pause");
  if (!ap_done) {
    put_str("the application processor did not report back\n");
    stop_emulator(kApSilent);
  }
  __asm__ __volatile__("" : : : "memory");
  if (processor_is_model) {
    put_str("application processor: fabric_init returned\n");
  } else {
    put_str("info: application processor msr 0x1B ");
    put_hex32(ap_apic_base);
    put_str("\napplication processor: boot processor flag ");
    put_dec((ap_apic_base & APIC_BASE_BOOT_PROCESSOR) != 0);
    put_str(", fabric_init returned\n");
  }
  print_stack_use("application processor", ap_stack_bottom, ap_stack_top);
  print_counts();
}

/* ---- entry ---- */

static int contains(const char* text, const char* word) {
  for (; *text != '\0'; ++text) {
    const char* t = text;
    const char* w = word;
    while (*w != '\0' && *t == *w) ++t, ++w;
    if (*w == '\0') return 1;
  }
  return 0;
}

static int command_line_has(const uint32_t* info, const char* word) {
  enum { kInfoFlags = 0, kInfoCmdline = 4 };
  if ((info[kInfoFlags] & MULTIBOOT_INFO_CMDLINE) == 0) return 0;
  return contains((const char*)(uintptr_t)info[kInfoCmdline], word);
}

void host_main(uint32_t multiboot_magic, const uint32_t* multiboot_info) {
  serial_init();
  build_idt();
  load_idt();
  put_str("fabric bare-metal host\n");
  if (multiboot_magic != MULTIBOOT_BOOTLOADER_MAGIC) {
    put_str("not started by a multiboot loader\n");
    stop_emulator(kNotMultiboot);
  }
  int on_application_processor = command_line_has(multiboot_info, "fabric_init_on=application-processor");
  processor_is_model = command_line_has(multiboot_info, "processor=model");
  if (!processor_is_model) print_processor();
#ifdef FABRIC_GENERATED_BOARD
  print_config();
#endif
  if (on_application_processor) {
    run_on_application_processor();
  } else {
    run_on_boot_processor();
  }
  stop_emulator(kRunCompleted);
}
