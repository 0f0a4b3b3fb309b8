// The hardware model: one Machine implements the five platform functions for
// the test that owns it. It decodes ports 0xCF8/0xCFC as the processor does,
// answers CPUID and the two MSRs the module uses, logs every access, and
// collects faults: anything the module did that would misbehave on a machine.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "sim/config_function.h"

namespace sim {

enum class AccessKind { PortWrite, PortRead, Cpuid, RdMsr, WrMsr, CfgRead, CfgWrite };

struct Access {
  AccessKind kind;
  uint32_t where;       // port, CPUID leaf, MSR number, or configuration address (CfgAddr form)
  uint64_t value;       // value read or written (CPUID: ECX returned)
  uint64_t before = 0;  // CfgWrite: the register's value before the write
  uint32_t extra = 0;   // RdMsr: the EDI value
};

// What a run cost: configuration accesses as the devices saw them, and the
// platform calls the module made for them, by kind.
struct AccessCounts {
  size_t config_reads = 0;
  size_t config_writes = 0;
  size_t port_writes = 0;
  size_t port_reads = 0;
  size_t cpuid = 0;
  size_t rdmsr = 0;
  size_t wrmsr = 0;
  size_t config_accesses() const { return config_reads + config_writes; }
  size_t platform_calls() const { return port_writes + port_reads + cpuid + rdmsr + wrmsr; }
};

// The access log: entries in order, kept in fixed chunks so that logging the
// tens of thousands of accesses of a run neither copies them at each growth
// nor asks the system for fresh pages (chunks this size are reused from the
// heap run after run).
class AccessLog {
 public:
  static constexpr size_t kChunk = 1024;

  class const_iterator {
   public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = Access;
    using difference_type = std::ptrdiff_t;
    using pointer = const Access*;
    using reference = const Access&;

    const_iterator() = default;
    const_iterator(const AccessLog* log, size_t i) : log_(log), i_(i) {}
    reference operator*() const { return (*log_)[i_]; }
    pointer operator->() const { return &(*log_)[i_]; }
    reference operator[](difference_type n) const { return (*log_)[i_ + static_cast<size_t>(n)]; }
    const_iterator& operator++() { return ++i_, *this; }
    const_iterator& operator--() { return --i_, *this; }
    const_iterator operator++(int) { return {log_, i_++}; }
    const_iterator operator--(int) { return {log_, i_--}; }
    const_iterator& operator+=(difference_type n) { return i_ += static_cast<size_t>(n), *this; }
    const_iterator& operator-=(difference_type n) { return i_ -= static_cast<size_t>(n), *this; }
    friend const_iterator operator+(const_iterator it, difference_type n) { return it += n; }
    friend const_iterator operator+(difference_type n, const_iterator it) { return it += n; }
    friend const_iterator operator-(const_iterator it, difference_type n) { return it -= n; }
    friend difference_type operator-(const_iterator a, const_iterator b) {
      return static_cast<difference_type>(a.i_) - static_cast<difference_type>(b.i_);
    }
    friend bool operator==(const_iterator a, const_iterator b) { return a.i_ == b.i_; }
    friend bool operator!=(const_iterator a, const_iterator b) { return a.i_ != b.i_; }
    friend bool operator<(const_iterator a, const_iterator b) { return a.i_ < b.i_; }
    friend bool operator>(const_iterator a, const_iterator b) { return a.i_ > b.i_; }
    friend bool operator<=(const_iterator a, const_iterator b) { return a.i_ <= b.i_; }
    friend bool operator>=(const_iterator a, const_iterator b) { return a.i_ >= b.i_; }

   private:
    const AccessLog* log_ = nullptr;
    size_t i_ = 0;
  };
  using const_reverse_iterator = std::reverse_iterator<const_iterator>;

  void push_back(const Access& a) {
    if (next_ == chunk_end_) add_chunk();
    *next_++ = a;
    ++size_;
  }
  void clear() {
    chunks_.clear();
    next_ = chunk_end_ = nullptr;
    size_ = 0;
  }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const Access& operator[](size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
  const Access& back() const { return (*this)[size_ - 1]; }
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, size_}; }
  const_reverse_iterator rbegin() const { return const_reverse_iterator(end()); }
  const_reverse_iterator rend() const { return const_reverse_iterator(begin()); }

 private:
  void add_chunk() {
    chunks_.push_back(std::make_unique<Access[]>(kChunk));
    next_ = chunks_.back().get();
    chunk_end_ = next_ + kChunk;
  }

  std::vector<std::unique_ptr<Access[]>> chunks_;
  Access* next_ = nullptr;  // where the next entry goes in the last chunk
  Access* chunk_end_ = nullptr;
  size_t size_ = 0;
};

// A configuration request after decoding.
struct CfgRequest {
  uint8_t bus;
  uint8_t device;
  uint8_t function;
  uint16_t reg;
  uint32_t addr() const { return (uint32_t{bus} << 20) | (uint32_t{device} << 15) | (uint32_t{function} << 12) | reg; }
};

// A device as configuration space sees it: functions 0 to 7.
class Device {
 public:
  virtual ~Device() = default;
  // nullptr: the function does not exist (reads all ones, writes vanish).
  virtual ConfigFunction* function(uint8_t fn) = 0;
};

// Decides which function a request reaches. The coherent fabric and the IO
// chains install one; nullptr means nothing answers (a master abort).
class Router {
 public:
  virtual ~Router() = default;
  virtual ConfigFunction* route(const CfgRequest& request, bool is_write) = 0;
};

class Machine {
 public:
  static constexpr uint32_t kMsrApicBase = 0x1B;
  static constexpr uint32_t kMsrNbConfig = 0xC001001F;
  static constexpr uint64_t kEnableExtendedConfig = 1ull << 46;

  Machine();
  ~Machine();
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;

  // The machine the platform functions forward to.
  static Machine* current() { return current_; }

  // ---- processor state ----
  void set_boot_processor(bool is_boot) { boot_processor_ = is_boot; }
  // ECX of CPUID 0x80000008; bits 19:12 non-zero make the module bracket accesses with MSR 0xC001001F.
  void set_cpuid_address_sizes_ecx(uint32_t ecx) { cpuid_80000008_ecx_ = ecx; }
  uint32_t cpuid_address_sizes_ecx() const { return cpuid_80000008_ecx_; }
  uint64_t nb_config_msr() const { return msr_nb_config_; }
  void set_nb_config_msr(uint64_t value) { msr_nb_config_ = value; }

  // ---- configuration space ----
  // Wires a device straight to (bus, device), reachable with no routing: a
  // bench fixture for one device or processor in isolation.
  void attach(uint8_t bus, uint8_t device, Device* dev);
  // Routing of real machines; consulted before the bench wiring.
  void set_router(Router* router) { router_ = router; }
  Router* router() const { return router_; }

  // ---- access log ----
  // Off, the accesses are only counted (access_counts): a run that no trace
  // or test reads back spends a good part of its time writing the log.
  void set_logging(bool on) { logging_ = on; }
  bool logging() const { return logging_; }
  const AccessLog& log() const { return log_; }
  void clear_log() {
    log_.clear();
    counts_ = AccessCounts{};
  }
  std::vector<Access> cfg_accesses() const;  // CfgRead and CfgWrite entries only
  size_t count(AccessKind kind) const;
  // The log's entries by kind, counted as they happen.
  const AccessCounts& access_counts() const { return counts_; }

  // ---- faults ----
  void fault(const std::string& message) { faults_.push_back(message); }
  const std::vector<std::string>& faults() const { return faults_; }
  void clear_faults() { faults_.clear(); }

  // ---- the five platform functions ----
  // Every configuration access makes five or six of these calls, so the
  // simple ones are inline in the platform functions.
  void io_write32(uint16_t port, uint32_t value) {
    ++counts_.port_writes;
    note({AccessKind::PortWrite, port, value});
    if (port == kConfigAddressPort) {
      latch_address(value);
    } else {
      write_data_port(port, value);
    }
  }
  uint32_t io_read32(uint16_t port);
  void cpuid(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx) {
    *eax = *ebx = *ecx = *edx = 0;
    if (leaf == kCpuidAddressSizes) {
      *ecx = cpuid_80000008_ecx_;
    } else {
      fault_hex("CPUID leaf ", leaf, " is not modelled");
    }
    ++counts_.cpuid;
    note({AccessKind::Cpuid, leaf, *ecx});
  }
  uint64_t rdmsr(uint32_t msr, uint32_t edi) {
    uint64_t value = 0;
    if (msr == kMsrApicBase) {
      value = boot_processor_ ? (msr_apic_base_ | kApicBaseBootProcessor) : (msr_apic_base_ & ~kApicBaseBootProcessor);
    } else if (msr == kMsrNbConfig) {
      value = msr_nb_config_;
    } else {
      fault_hex("RDMSR of unmodelled MSR ", msr);
    }
    ++counts_.rdmsr;
    note({AccessKind::RdMsr, msr, value, 0, edi});
    return value;
  }
  void wrmsr(uint32_t msr, uint64_t value) {
    ++counts_.wrmsr;
    note({AccessKind::WrMsr, msr, value});
    if (msr == kMsrNbConfig) {
      msr_nb_config_ = value;
    } else {
      fault_hex("WRMSR of MSR ", msr, " is not expected");
    }
  }

 private:
  static constexpr uint16_t kConfigAddressPort = 0xCF8;
  static constexpr uint32_t kCpuidAddressSizes = 0x80000008u;
  static constexpr uint64_t kApicBaseBootProcessor = 1ull << 8;

  void latch_address(uint32_t value);
  void write_data_port(uint16_t port, uint32_t value);  // any port but 0xCF8
  void note(const Access& access) {
    if (logging_) log_.push_back(access);
  }
  bool decode_latched(CfgRequest* request);
  ConfigFunction* resolve(const CfgRequest& request, bool is_write);
  // The faults of the platform functions, built apart from them: every
  // access passes through those functions, hardly any faults.
  [[gnu::cold, gnu::noinline]] void fault_hex(const char* what, uint64_t value, const char* after = "");
  [[gnu::cold, gnu::noinline]] void fault_unlatched();
  [[gnu::cold, gnu::noinline]] void fault_extended_off(uint32_t reg);

  static inline thread_local Machine* current_ = nullptr;
  Machine* previous_;
  bool boot_processor_ = true;
  uint32_t cpuid_80000008_ecx_ = 0x00003003;  // two-core processor: core-ID size 3 in bits 15:12
  uint64_t msr_apic_base_ = 0xFEE00000;
  uint64_t msr_nb_config_ = 0;
  bool address_latched_ = false;
  uint32_t cf8_ = 0;
  Router* router_ = nullptr;
  std::map<uint16_t, Device*> bench_;  // (bus << 8 | device)
  bool logging_ = true;
  AccessLog log_;
  AccessCounts counts_;
  std::vector<std::string> faults_;
};

// Formats a configuration address as "bus:dev.fn reg" for messages.
std::string describe_cfg(uint32_t addr);

}  // namespace sim
