/*
 * Wraps the KVM ioctls in owning objects. The Vm constructor opens the device, checks the API
 * version and capabilities, then adds the interrupt controllers and guest RAM. Only after that can
 * add_vcpu make processors, each with a kvm_run page shared with the kernel. KvmUnusable means
 * this host cannot run the guest, which monitor.cpp reports as a skip; KvmError is any other
 * failed call.
 */
#include "kvm_vm.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace kvm_monitor {
namespace {

constexpr int kKvmApiVersion = 12;
// Where KVM may put the three pages of the real-mode TSS some hosts need:
// just below the BIOS area at the top of 4 GiB, far above the guest's RAM.
constexpr unsigned long kTssAddress = 0xFFFBD000;
constexpr unsigned kMaxCpuidEntries = 256;

// <linux/kvm.h> declares kvm_cpuid2's entries as a flexible array behind an
// empty struct, which C++ sizes as one byte: the entries would land at 12, not
// 8, and the ioctl numbers, which carry the struct's size, would name no
// ioctl. The C layout, spelled out:
struct CpuidHeader {
  uint32_t nent;
  uint32_t padding;
};
// Room for 256 entries in one allocation; header.nent tells the kernel how many of them count.
struct CpuidTable {
  CpuidHeader header;
  kvm_cpuid_entry2 entries[kMaxCpuidEntries];
};
// The request number encodes sizeof(CpuidHeader), 8 bytes, not the size of the whole table.
constexpr unsigned long kGetSupportedCpuid = _IOWR(KVMIO, 0x05, CpuidHeader);
constexpr unsigned long kSetCpuid2 = _IOW(KVMIO, 0x90, CpuidHeader);

std::string errno_text() { return std::strerror(errno); }

// Arg is passed on unchanged, so one helper serves requests that take an integer and those that
// take a pointer. Results of zero or more are returned, since some requests answer with a
// descriptor or a size.
template <typename Arg>
int checked_ioctl(int fd, unsigned long request, Arg arg, const char* what) {
  const int result = ioctl(fd, request, arg);
  if (result < 0) throw KvmError(std::string(what) + ": " + errno_text());
  return result;
}

struct Capability {
  int id;
  const char* name;
  const char* use;
};

// What the monitor relies on, checked on the VM before anything is made.
constexpr Capability kRequired[] = {
    {KVM_CAP_IRQCHIP, "KVM_CAP_IRQCHIP", "the local APICs that start an application processor"},
    {KVM_CAP_EXT_CPUID, "KVM_CAP_EXT_CPUID", "the board's CPUID answers"},
    {KVM_CAP_IMMEDIATE_EXIT, "KVM_CAP_IMMEDIATE_EXIT", "stopping a processor that halted"},
    {KVM_CAP_X86_USER_SPACE_MSR, "KVM_CAP_X86_USER_SPACE_MSR", "MSR 0x1B and 0xC001001F from the model"},
    {KVM_CAP_X86_MSR_FILTER, "KVM_CAP_X86_MSR_FILTER", "MSR 0x1B and 0xC001001F from the model"},
};

int open_kvm(const std::string& device) {
  const int fd = open(device.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) throw KvmUnusable(device + " cannot be opened: " + errno_text());
  return fd;
}

}  // namespace

// A moved-from Fd holds -1, so a descriptor is closed once, by its last owner.
Fd::~Fd() {
  if (fd_ >= 0) close(fd_);
}

// ---- vcpu ----

Vcpu::Vcpu(int vm_fd, unsigned id, size_t run_size)
    : id_(id),
      fd_(checked_ioctl(vm_fd, KVM_CREATE_VCPU, static_cast<unsigned long>(id), "KVM_CREATE_VCPU")),
      run_size_(run_size) {
  void* mapped = mmap(nullptr, run_size, PROT_READ | PROT_WRITE, MAP_SHARED, fd_.get(), 0);
  // The destructor does not run when a constructor throws, but fd_ is already built and closes
  // itself.
  if (mapped == MAP_FAILED) throw KvmError("mmap of the vcpu's kvm_run: " + errno_text());
  run_ = static_cast<kvm_run*>(mapped);
}

Vcpu::~Vcpu() {
  if (run_) munmap(run_, run_size_);
}

// After request_exit the kernel returns EINTR, which gives false here. The immediate_exit flag is
// not cleared by this call, so later calls also return at once while it stays set.
bool Vcpu::run() {
  if (ioctl(fd_.get(), KVM_RUN, 0) == 0) return true;
  // EAGAIN: an application processor woke (INIT) but has no STARTUP yet.
  if (errno == EINTR || errno == EAGAIN) return false;
  throw KvmError("KVM_RUN: " + errno_text());
}

kvm_regs Vcpu::regs() const {
  kvm_regs r{};
  checked_ioctl(fd_.get(), KVM_GET_REGS, &r, "KVM_GET_REGS");
  return r;
}

void Vcpu::set_regs(const kvm_regs& r) { checked_ioctl(fd_.get(), KVM_SET_REGS, &r, "KVM_SET_REGS"); }

kvm_sregs Vcpu::sregs() const {
  kvm_sregs s{};
  checked_ioctl(fd_.get(), KVM_GET_SREGS, &s, "KVM_GET_SREGS");
  return s;
}

void Vcpu::set_sregs(const kvm_sregs& s) { checked_ioctl(fd_.get(), KVM_SET_SREGS, &s, "KVM_SET_SREGS"); }

void Vcpu::set_cpuid(const std::vector<kvm_cpuid_entry2>& entries) {
  // Checked before the copy, which would otherwise run past the fixed array.
  if (entries.size() > kMaxCpuidEntries) throw KvmError("more CPUID entries than a table holds");
  auto table = std::make_unique<CpuidTable>();
  table->header.nent = static_cast<uint32_t>(entries.size());
  std::copy(entries.begin(), entries.end(), table->entries);
  checked_ioctl(fd_.get(), kSetCpuid2, table.get(), "KVM_SET_CPUID2");
}

// ---- vm ----

Vm::Vm(const std::string& device, size_t memory_bytes) : kvm_(open_kvm(device)), memory_size_(memory_bytes) {
  // A failed ioctl returns -1, which also differs from 12, so a device that is not KVM is refused
  // here too.
  if (ioctl(kvm_.get(), KVM_GET_API_VERSION, 0) != kKvmApiVersion) {
    throw KvmUnusable(device + " speaks another API version than 12");
  }
  const int vm = ioctl(kvm_.get(), KVM_CREATE_VM, 0);
  // Not checked_ioctl, because a refusal here must surface as KvmUnusable rather than KvmError.
  if (vm < 0) throw KvmUnusable("KVM_CREATE_VM fails: " + errno_text());
  vm_ = Fd(vm);
  for (const Capability& c : kRequired) {
    // Zero means the capability is absent and a negative result means the query failed; both count
    // as lacking.
    if (ioctl(vm_.get(), KVM_CHECK_EXTENSION, c.id) <= 0) {
      throw KvmUnusable(std::string("the kernel lacks ") + c.name + " (" + c.use + ")");
    }
  }
  run_size_ = static_cast<size_t>(checked_ioctl(kvm_.get(), KVM_GET_VCPU_MMAP_SIZE, 0, "KVM_GET_VCPU_MMAP_SIZE"));
  checked_ioctl(vm_.get(), KVM_SET_TSS_ADDR, kTssAddress, "KVM_SET_TSS_ADDR");
  // Must precede the first KVM_CREATE_VCPU, since KVM refuses to create the interrupt controllers
  // once a processor exists.
  checked_ioctl(vm_.get(), KVM_CREATE_IRQCHIP, 0, "KVM_CREATE_IRQCHIP");

  void* mapped = mmap(nullptr, memory_bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) throw KvmError("guest memory: " + errno_text());
  memory_ = static_cast<uint8_t*>(mapped);
  kvm_userspace_memory_region region{};
  region.slot = 0;
  region.guest_phys_addr = 0;
  region.memory_size = memory_bytes;
  region.userspace_addr = reinterpret_cast<uintptr_t>(memory_);
  checked_ioctl(vm_.get(), KVM_SET_USER_MEMORY_REGION, &region, "KVM_SET_USER_MEMORY_REGION");
}

Vm::~Vm() {
  // Processors go before the RAM they run on is unmapped; left to member destruction, they would
  // outlive it.
  vcpus_.clear();
  if (memory_) munmap(memory_, memory_size_);
}

void Vm::send_msrs_to_user_space(const std::vector<uint32_t>& msrs) {
  kvm_enable_cap cap{};
  cap.cap = KVM_CAP_X86_USER_SPACE_MSR;
  // Without this, an access the filter denies raises a general protection fault in the guest
  // instead of an exit to user space.
  cap.args[0] = KVM_MSR_EXIT_REASON_FILTER;
  checked_ioctl(vm_.get(), KVM_ENABLE_CAP, &cap, "KVM_ENABLE_CAP KVM_CAP_X86_USER_SPACE_MSR");

  // One range of one MSR each, its bit clear: denied to KVM, so handed to us.
  static uint8_t denied = 0;
  kvm_msr_filter filter{};
  // MSRs outside the listed ranges stay with KVM.
  filter.flags = KVM_MSR_FILTER_DEFAULT_ALLOW;
  if (msrs.size() > KVM_MSR_FILTER_MAX_RANGES) throw KvmError("more MSRs than filter ranges");
  for (size_t i = 0; i < msrs.size(); ++i) {
    filter.ranges[i].flags = KVM_MSR_FILTER_READ | KVM_MSR_FILTER_WRITE;
    filter.ranges[i].nmsrs = 1;
    filter.ranges[i].base = msrs[i];
    filter.ranges[i].bitmap = &denied;
  }
  checked_ioctl(vm_.get(), KVM_X86_SET_MSR_FILTER, &filter, "KVM_X86_SET_MSR_FILTER");
}

std::vector<kvm_cpuid_entry2> Vm::supported_cpuid() const {
  auto table = std::make_unique<CpuidTable>();
  // Capacity on the way in; the kernel overwrites it with the number of entries it filled, which
  // bounds the copy below.
  table->header.nent = kMaxCpuidEntries;
  checked_ioctl(kvm_.get(), kGetSupportedCpuid, table.get(), "KVM_GET_SUPPORTED_CPUID");
  return {table->entries, table->entries + table->header.nent};
}

Vcpu& Vm::add_vcpu() {
  // The id is the count before the push, so ids run 0, 1, 2 and match the index vcpu(i) takes.
  // Holding each Vcpu by pointer keeps returned references valid when the vector grows.
  vcpus_.push_back(std::make_unique<Vcpu>(vm_.get(), static_cast<unsigned>(vcpus_.size()), run_size_));
  return *vcpus_.back();
}

std::string kvm_unusable_reason(const std::string& device) {
  try {
    // Building a one-page machine runs every check and set-up step of the constructor; no
    // processor is created.
    Vm probe(device, 4096);
    return "";
  } catch (const KvmUnusable& e) {
    return e.what();
  } catch (const KvmError& e) {
    return e.what();
  }
}

}  // namespace kvm_monitor
