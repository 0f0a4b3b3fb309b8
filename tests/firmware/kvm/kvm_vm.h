// A 32-bit guest under KVM, through /dev/kvm and <linux/kvm.h> alone: guest
// memory from address 0, the in-kernel local APICs (so that a boot processor
// can start its siblings with INIT and STARTUP), CPUID tables, and an MSR
// filter that sends the chosen MSRs to user space.
#pragma once

#include <linux/kvm.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kvm_monitor {

// /dev/kvm is missing or cannot run this guest; the reason says which.
struct KvmUnusable : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Any other failure of a KVM call.
struct KvmError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// A descriptor closed with its owner.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd();
  Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  Fd& operator=(Fd&& other) noexcept {
    std::swap(fd_, other.fd_);
    return *this;
  }
  Fd(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_ = -1;
};

class Vcpu {
 public:
  Vcpu(int vm_fd, unsigned id, size_t run_size);
  ~Vcpu();
  Vcpu(const Vcpu&) = delete;
  Vcpu& operator=(const Vcpu&) = delete;

  unsigned id() const { return id_; }
  kvm_run& run_state() { return *run_; }
  // KVM_RUN; false when it returned before the guest ran into an exit (a
  // signal, or an application processor still waiting for STARTUP).
  bool run();
  // Asks a KVM_RUN in progress, or the next one, to return at once.
  void request_exit() { run_->immediate_exit = 1; }

  kvm_regs regs() const;
  void set_regs(const kvm_regs& regs);
  kvm_sregs sregs() const;
  void set_sregs(const kvm_sregs& sregs);
  void set_cpuid(const std::vector<kvm_cpuid_entry2>& entries);

 private:
  unsigned id_;
  Fd fd_;
  kvm_run* run_ = nullptr;
  size_t run_size_;
};

class Vm {
 public:
  // Opens the KVM device (/dev/kvm) and makes an empty machine with `memory_bytes` of RAM
  // from address 0 and the in-kernel interrupt controllers. Throws
  // KvmUnusable when the kernel cannot, saying why.
  Vm(const std::string& device, size_t memory_bytes);
  ~Vm();
  Vm(const Vm&) = delete;
  Vm& operator=(const Vm&) = delete;

  uint8_t* memory() { return memory_; }
  size_t memory_size() const { return memory_size_; }

  // Guest RDMSR and WRMSR of these MSRs exit to user space
  // (KVM_EXIT_X86_RDMSR, KVM_EXIT_X86_WRMSR); every other MSR stays KVM's.
  void send_msrs_to_user_space(const std::vector<uint32_t>& msrs);

  // The processor's CPUID answers as KVM supports them on this host.
  std::vector<kvm_cpuid_entry2> supported_cpuid() const;

  // Vcpu 0 is the boot processor; the others wait for INIT and STARTUP.
  Vcpu& add_vcpu();
  Vcpu& vcpu(size_t i) { return *vcpus_.at(i); }
  size_t vcpu_count() const { return vcpus_.size(); }

 private:
  Fd kvm_;
  Fd vm_;
  uint8_t* memory_ = nullptr;
  size_t memory_size_;
  size_t run_size_ = 0;
  std::vector<std::unique_ptr<Vcpu>> vcpus_;
};

// Why this machine cannot run the guest, or "" when it can: the device opens,
// the API version is 12, and the capabilities the monitor needs are there.
std::string kvm_unusable_reason(const std::string& device);

}  // namespace kvm_monitor
