// The bare-metal image as a KVM guest whose processor fabric is a model
// board: its configuration accesses (ports 0xCF8/0xCFC) and its MSR 0x1B and
// 0xC001001F go to the board, CPUID 0x80000008 answers as the board's boot
// processor does, COM1 carries its transcript and port 0xF4 its status.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/board.h"

namespace kvm_monitor {

struct GuestOptions {
  std::string device = "/dev/kvm";
  std::string image;  // a multiboot ELF image, linked at 1 MiB
  // The boot processor starts a second processor, which calls fabric_init.
  bool on_application_processor = false;
  double time_limit_s = 60;
};

struct SerialLine {
  std::string text;
  double started_ms = 0;  // when its first character left the guest, from the first KVM_RUN
  double ended_ms = 0;    // when its newline did
};

struct GuestRun {
  bool stopped = false;  // the guest wrote its status to port 0xF4
  uint32_t status = 0;
  std::string failure;  // what went wrong instead, or ""
  std::vector<SerialLine> serial;
  double setup_ms = 0;  // VM, memory, image, processors
  double run_ms = 0;    // first KVM_RUN to the status write
  size_t model_port_exits = 0;
  size_t model_msr_exits = 0;
  size_t serial_exits = 0;
};

// Runs the image on a fresh VM serving `board`. Throws KvmUnusable when KVM
// cannot run it here.
GuestRun run_guest(const GuestOptions& options, sim::Board& board);

}  // namespace kvm_monitor
