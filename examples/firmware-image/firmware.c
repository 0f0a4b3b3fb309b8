/*
 * A freestanding i386 firmware image that brings up the fabric: the board's
 * platform code (board.c, written by `fabric-sim emit-c` from board.toml), the
 * module (libfabric.a) and the x86 platform library (libfabric_platform_x86.a,
 * the five platform functions). The image itself provides its entry and stack
 * (start.S) and the event function the generated on_event calls; it logs on
 * the first serial port and, on the emulator, stops the machine when done.
 */
#include <stdint.h>

#include "fabric/fabric_init.h"

extern const PlatformConfig board_platform_config; /* board.c */

enum {
  kCom1 = 0x3F8,
  kCom1LineStatus = kCom1 + 5,
  kTransmitterEmpty = 0x20,
  kDebugExitPort = 0xF4, /* the emulator's isa-debug-exit device */
  kDebugExitDone = 0x10, /* the emulator exits with status (0x10 << 1) | 1 */
};

static void port_write8(uint16_t port, uint8_t value) {
  __asm__ __volatile__("outb %0, %w1" : : "a"(value), "Nd"(port));
}

static uint8_t port_read8(uint16_t port) {
  uint8_t value;
  __asm__ __volatile__("inb %w1, %0" : "=a"(value) : "Nd"(port));
  return value;
}

static void serial_init(void) {
  port_write8(kCom1 + 1, 0x00); /* no interrupts: the firmware polls */
  port_write8(kCom1 + 3, 0x80); /* divisor latch: 115200 baud */
  port_write8(kCom1 + 0, 0x01);
  port_write8(kCom1 + 1, 0x00);
  port_write8(kCom1 + 3, 0x03); /* 8 data bits, no parity, one stop bit */
}

static void serial_char(char c) {
  while ((port_read8(kCom1LineStatus) & kTransmitterEmpty) == 0) {
  }
  port_write8(kCom1, (uint8_t)c);
}

static void serial_text(const char* text) {
  while (*text != '\0') serial_char(*text++);
}

static void serial_hex(uint32_t value, int digits) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) serial_char(kDigits[(value >> shift) & 0xF]);
}

/* Every event the module posts, through the generated on_event; payload[0]
   is the payload's length, itself included. */
void fabric_platform_event(uint32_t event_class, uint32_t code, const uint8_t* payload) {
  serial_text("fabric event: class ");
  serial_hex(event_class, 1);
  serial_text(" code 0x");
  serial_hex(code, 4);
  serial_text(" payload");
  for (uint8_t i = 0; i < payload[0]; ++i) {
    serial_char(' ');
    serial_hex(payload[i], 2);
  }
  serial_char('\n');
}

void firmware_main(void) {
  serial_init();
  serial_text("firmware: fabric_init on the boot processor\n");
  fabric_init(&board_platform_config);
  serial_text("firmware: fabric_init returned\n");
  port_write8(kDebugExitPort, kDebugExitDone);
}
