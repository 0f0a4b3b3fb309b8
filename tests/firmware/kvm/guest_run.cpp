#include "guest_run.h"

#include <elf.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

#include "fabric-sim/description/names.h"
#include "kvm_vm.h"

namespace kvm_monitor {
namespace {

using Clock = std::chrono::steady_clock;

double ms_between(Clock::time_point from, Clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

// ---- the guest's memory: a multiboot loader's work ----

constexpr size_t kGuestMemory = 4u << 20;
constexpr uint32_t kMultibootBootloaderMagic = 0x2BADB002;
constexpr uint32_t kMultibootInfoMemory = 1u << 0;
constexpr uint32_t kMultibootInfoCmdline = 1u << 2;
// The information block and its command line, in free low memory above the
// page where the host puts its application-processor trampoline (0x8000).
constexpr uint32_t kMultibootInfoAddress = 0x9000;
constexpr uint32_t kCommandLineAddress = 0x9800;
constexpr uint32_t kLowMemoryKiB = 640;

struct MultibootInfo {
  uint32_t flags;
  uint32_t mem_lower;  // KiB below 1 MiB
  uint32_t mem_upper;  // KiB above 1 MiB
  uint32_t boot_device;
  uint32_t cmdline;
};

std::vector<uint8_t> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw KvmError("cannot read the guest image " + path);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Copies the image's loadable segments to their physical addresses; returns the entry.
uint32_t load_elf32(const std::string& path, uint8_t* memory, size_t memory_size) {
  const std::vector<uint8_t> file = read_file(path);
  Elf32_Ehdr header;
  if (file.size() < sizeof header) throw KvmError(path + " is no ELF file");
  std::memcpy(&header, file.data(), sizeof header);
  if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS32 ||
      header.e_machine != EM_386) {
    throw KvmError(path + " is not a 32-bit x86 ELF image");
  }
  for (unsigned i = 0; i < header.e_phnum; ++i) {
    Elf32_Phdr segment;
    const size_t at = header.e_phoff + size_t{i} * header.e_phentsize;
    if (at + sizeof segment > file.size()) throw KvmError(path + ": program header past the end");
    std::memcpy(&segment, file.data() + at, sizeof segment);
    if (segment.p_type != PT_LOAD) continue;
    if (size_t{segment.p_paddr} + segment.p_memsz > memory_size || segment.p_filesz > segment.p_memsz ||
        size_t{segment.p_offset} + segment.p_filesz > file.size()) {
      throw KvmError(path + ": a segment does not fit the guest's memory");
    }
    std::memcpy(memory + segment.p_paddr, file.data() + segment.p_offset, segment.p_filesz);
    std::memset(memory + segment.p_paddr + segment.p_filesz, 0, segment.p_memsz - segment.p_filesz);
  }
  return header.e_entry;
}

void write_multiboot_info(uint8_t* memory, const std::string& command_line) {
  MultibootInfo info{};
  info.flags = kMultibootInfoMemory | kMultibootInfoCmdline;
  info.mem_lower = kLowMemoryKiB;
  info.mem_upper = static_cast<uint32_t>((kGuestMemory - (1u << 20)) / 1024);
  info.cmdline = kCommandLineAddress;
  std::memcpy(memory + kMultibootInfoAddress, &info, sizeof info);
  std::memcpy(memory + kCommandLineAddress, command_line.c_str(), command_line.size() + 1);
}

// ---- the boot processor as a multiboot loader leaves it ----

kvm_segment flat_segment(uint16_t selector, uint8_t type) {
  kvm_segment s{};
  s.base = 0;
  s.limit = 0xFFFFFFFF;
  s.selector = selector;
  s.type = type;
  s.present = 1;
  s.s = 1;   // code or data, not a system segment
  s.db = 1;  // 32-bit
  s.g = 1;   // limit in pages
  return s;
}

// 32-bit protected mode, paging off, flat segments; EAX the loader's magic,
// EBX its information block.
void enter_protected_mode(Vcpu& boot, uint32_t entry) {
  constexpr uint16_t kCodeSelector = 0x08, kDataSelector = 0x10;
  constexpr uint8_t kExecuteReadAccessed = 0xB, kReadWriteAccessed = 0x3;
  constexpr uint64_t kCr0ProtectionEnable = 1u << 0;
  kvm_sregs s = boot.sregs();
  s.cs = flat_segment(kCodeSelector, kExecuteReadAccessed);
  s.ds = s.es = s.fs = s.gs = s.ss = flat_segment(kDataSelector, kReadWriteAccessed);
  s.cr0 |= kCr0ProtectionEnable;
  boot.set_sregs(s);
  kvm_regs r{};
  r.rip = entry;
  r.rax = kMultibootBootloaderMagic;
  r.rbx = kMultibootInfoAddress;
  r.rflags = 0x2;  // bit 1 is always set
  boot.set_regs(r);
}

// ---- CPUID: the host's answers, with the board's where the module asks ----

constexpr uint32_t kCpuidSignature = 1;
constexpr uint32_t kCpuidAddressSizes = 0x80000008;

std::vector<kvm_cpuid_entry2> cpuid_of(const Vm& vm, const sim::Board& board, unsigned vcpu_id) {
  std::vector<kvm_cpuid_entry2> entries = vm.supported_cpuid();
  for (kvm_cpuid_entry2& e : entries) {
    if (e.function == kCpuidAddressSizes) e.ecx = board.cpuid_address_sizes_ecx();
    // EBX 31:24, the initial local APIC ID, is the processor's own.
    if (e.function == kCpuidSignature) e.ebx = (e.ebx & 0x00FFFFFF) | (vcpu_id << 24);
  }
  return entries;
}

// ---- the guest's devices ----

constexpr uint16_t kConfigAddressPort = 0xCF8;
constexpr uint16_t kConfigDataPort = 0xCFC;
constexpr uint16_t kCom1 = 0x3F8;
constexpr uint16_t kCom1Last = kCom1 + 7;
constexpr uint16_t kComLineControl = kCom1 + 3;
constexpr uint16_t kComLineStatus = kCom1 + 5;
constexpr uint8_t kComDivisorLatch = 0x80;
constexpr uint8_t kComTransmitterEmpty = 0x60;  // holding register empty, transmitter idle
constexpr uint16_t kDebugExitPort = 0xF4;
constexpr uint32_t kMsrApicBase = sim::Machine::kMsrApicBase;
constexpr uint32_t kMsrNbConfig = sim::Machine::kMsrNbConfig;

// Everything the guest's processors reach outside their memory and local
// APICs. Exits of all processors are served under one lock: the board is one
// machine, as the fabric is.
class Devices {
 public:
  Devices(sim::Board& board, GuestRun& result, Clock::time_point start)
      : board_(board), result_(result), start_(start) {}

  // Serves one exit; false when the processor must not go on.
  bool serve(Vcpu& vcpu) {
    std::lock_guard<std::mutex> lock(mutex_);
    kvm_run& run = vcpu.run_state();
    switch (run.exit_reason) {
      case KVM_EXIT_IO:
        return port_io(run);
      case KVM_EXIT_X86_RDMSR:
      case KVM_EXIT_X86_WRMSR:
        return msr(vcpu, run);
      case KVM_EXIT_SHUTDOWN:
        return fail("processor " + std::to_string(vcpu.id()) + " shut down (a triple fault)");
      case KVM_EXIT_FAIL_ENTRY:
        return fail("processor " + std::to_string(vcpu.id()) + " could not enter the guest, reason " +
                    std::to_string(run.fail_entry.hardware_entry_failure_reason));
      case KVM_EXIT_INTERNAL_ERROR:
        return fail("KVM internal error " + std::to_string(run.internal.suberror));
      case KVM_EXIT_MMIO:
        return fail("an access to unbacked memory at " + fabric_sim::hex(run.mmio.phys_addr));
      default:
        return fail("unexpected exit " + std::to_string(run.exit_reason));
    }
  }

  // The guest has reported its status or failed: nothing more to run.
  bool finished() const { return result_.stopped || !result_.failure.empty(); }

  bool fail(const std::string& why) {
    if (result_.failure.empty()) result_.failure = why;
    return false;
  }

  std::mutex& mutex() { return mutex_; }

 private:
  double now_ms() const { return ms_between(start_, Clock::now()); }

  bool port_io(kvm_run& run) {
    uint8_t* data = reinterpret_cast<uint8_t*>(&run) + run.io.data_offset;
    const bool out = run.io.direction == KVM_EXIT_IO_OUT;
    for (uint32_t i = 0; i < run.io.count; ++i, data += run.io.size) {
      if (!one_port_access(run.io.port, run.io.size, out, data)) return false;
    }
    return !finished();
  }

  bool one_port_access(uint16_t port, uint8_t size, bool out, uint8_t* data) {
    if ((port == kConfigAddressPort || port == kConfigDataPort) && size == 4) {
      ++result_.model_port_exits;
      uint32_t value = 0;
      if (out) {
        std::memcpy(&value, data, 4);
        board_.io_write32(port, value);
      } else {
        value = board_.io_read32(port);
        std::memcpy(data, &value, 4);
      }
      return true;
    }
    if (port >= kCom1 && port <= kCom1Last && size == 1) {
      ++result_.serial_exits;
      serial(port, out, data);
      return true;
    }
    if (port == kDebugExitPort && out) {
      uint32_t status = 0;
      std::memcpy(&status, data, size < 4 ? size : 4);
      result_.stopped = true;
      result_.status = status;
      result_.run_ms = now_ms();
      return true;
    }
    return fail(std::string("the guest ") + (out ? "wrote" : "read") + " port " + fabric_sim::hex(port, 4) + " (" +
                std::to_string(size) + " bytes), which nothing here decodes");
  }

  // COM1 as the host drives it: a divisor, a line control register and a
  // transmitter that is always ready.
  void serial(uint16_t port, bool out, uint8_t* data) {
    if (!out) {
      *data = port == kComLineStatus ? kComTransmitterEmpty : 0;
      return;
    }
    if (port == kComLineControl) line_control_ = *data;
    if (port != kCom1 || (line_control_ & kComDivisorLatch) != 0) return;
    if (line_.text.empty()) line_.started_ms = now_ms();
    if (*data == '\r') return;
    if (*data != '\n') {
      line_.text.push_back(static_cast<char>(*data));
      return;
    }
    line_.ended_ms = now_ms();
    result_.serial.push_back(line_);
    line_ = SerialLine{};
  }

  // The boot processor flag of MSR 0x1B is the asking processor's: vcpu 0
  // is the boot processor.
  bool msr(Vcpu& vcpu, kvm_run& run) {
    const uint32_t index = run.msr.index;
    if (index != kMsrApicBase && index != kMsrNbConfig) {
      return fail("MSR " + fabric_sim::hex(index, 8) + " reached user space");
    }
    ++result_.model_msr_exits;
    board_.set_boot_processor(vcpu.id() == 0);
    if (run.exit_reason == KVM_EXIT_X86_WRMSR) {
      board_.wrmsr(index, run.msr.data);
    } else {
      run.msr.data = board_.rdmsr(index, static_cast<uint32_t>(vcpu.regs().rdi));
    }
    run.msr.error = 0;
    return true;
  }

  sim::Board& board_;
  GuestRun& result_;
  Clock::time_point start_;
  std::mutex mutex_;
  uint8_t line_control_ = 0;
  SerialLine line_;
};

// ---- the processors, one thread each ----

void ignore_signal(int) {}

// A signal whose only work is to end a KVM_RUN in progress (EINTR).
void install_kick_signal() {
  struct sigaction action {};
  action.sa_handler = ignore_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: KVM_RUN must return
  sigaction(SIGUSR1, &action, nullptr);
}

void run_processor(Vcpu& vcpu, Devices& devices, std::condition_variable& done, const std::atomic<bool>& stopping) {
  std::string failure;
  try {
    for (;;) {
      const bool exited = vcpu.run();
      if (stopping) break;
      if (exited && !devices.serve(vcpu)) break;
    }
  } catch (const KvmError& e) {
    failure = e.what();
  }
  std::lock_guard<std::mutex> lock(devices.mutex());
  if (!failure.empty()) devices.fail(failure);
  done.notify_all();
}

}  // namespace

GuestRun run_guest(const GuestOptions& options, sim::Board& board) {
  GuestRun result;
  const Clock::time_point setup_start = Clock::now();
  Vm vm(options.device, kGuestMemory);
  vm.send_msrs_to_user_space({kMsrApicBase, kMsrNbConfig});
  const uint32_t entry = load_elf32(options.image, vm.memory(), vm.memory_size());
  write_multiboot_info(vm.memory(), options.on_application_processor
                                        ? "processor=model fabric_init_on=application-processor"
                                        : "processor=model");
  const unsigned processors = options.on_application_processor ? 2 : 1;
  for (unsigned id = 0; id < processors; ++id) {
    Vcpu& vcpu = vm.add_vcpu();
    vcpu.set_cpuid(cpuid_of(vm, board, id));
  }
  enter_protected_mode(vm.vcpu(0), entry);
  install_kick_signal();

  const Clock::time_point start = Clock::now();
  result.setup_ms = ms_between(setup_start, start);
  Devices devices(board, result, start);
  std::condition_variable done;
  std::atomic<bool> stopping = false;
  std::vector<std::thread> threads;
  for (size_t i = 0; i < vm.vcpu_count(); ++i) {
    threads.emplace_back(run_processor, std::ref(vm.vcpu(i)), std::ref(devices), std::ref(done), std::cref(stopping));
  }
  {
    std::unique_lock<std::mutex> lock(devices.mutex());
    const auto limit = start + std::chrono::duration<double>(options.time_limit_s);
    if (!done.wait_until(lock, limit, [&] { return devices.finished(); })) {
      devices.fail("the guest did not report within " + std::to_string(options.time_limit_s) + " s");
    }
    stopping = true;
  }
  // The other processors are halted or spinning: stop them where they are.
  for (size_t i = 0; i < vm.vcpu_count(); ++i) vm.vcpu(i).request_exit();
  for (std::thread& t : threads) {
    pthread_kill(t.native_handle(), SIGUSR1);
    t.join();
  }
  return result;
}

}  // namespace kvm_monitor
