/*
 * Turns one fuzz input into a machine and a set of answers, runs fabric_init on it, and aborts at
 * the first rule the module breaks. The builders consume the input's front matter into a Run and a
 * sim::Board; g_run then points at that Run, because the platform functions and callbacks the
 * module calls take no context argument. Port accesses pass through the checks, reach the board,
 * and reads may come back altered by the Run's table. Callbacks check their arguments and draw
 * their answers from what is left of the input. The module_running flag separates module code from
 * host code, so it has to be raised just around fabric_init and lowered whenever control comes
 * back here.
 */
#include "fuzz/hostile_hardware.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

#include "fabric/fabric_init.h"
#include "fabric/platform.h"
#include "fuzz/access_bound.h"
#include "sim/board.h"

// Sanitizer builds tell every allocation to a hook; a build without them
// leaves the check to the module's symbol test (no allocator is referenced).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                                         void (*free_hook)(const volatile void*)) __attribute__((weak));

namespace fuzz {
namespace {

constexpr uint16_t kConfigAddressPort = 0xCF8;
constexpr uint16_t kConfigDataPort = 0xCFC;
constexpr uint32_t kCpuidAddressSizes = 0x80000008u;
constexpr uint32_t kMsrApicBase = sim::Machine::kMsrApicBase;
constexpr uint64_t kApicBaseBootProcessor = 1ull << 8;
constexpr uint32_t kMsrNbConfig = sim::Machine::kMsrNbConfig;
constexpr uint64_t kEnableExtendedConfig = sim::Machine::kEnableExtendedConfig;
// The port's form of a configuration address: enable bit 31, extended
// register bits 27:24, bus, device, function, register bits 7:2.
constexpr uint32_t kPortEnable = 0x80000000u;
constexpr uint32_t kPortReservedBits = 0x70000003u;
constexpr uint32_t kPortExtendedRegister = 0x0F000000u;

// Being noreturn, it lets platform_rdmsr end in a call to it without a return value. The abort is
// what the fuzzer records as a finding, so a failed check must come here rather than be reported
// and passed over.
[[noreturn]] void fail(const char* what, unsigned a = 0, unsigned b = 0) {
  std::fprintf(stderr, "hostile hardware: %s (%#x, %#x)\n", what, a, b);
  std::abort();
}

// ---- the run's state: one run at a time ----

// The answer to one numbered read of 0xCFC: mode 1 the model's XOR the
// word, 2 the word, 3 all ones, 0 the model's.
struct ReadAnswer {
  // Only the low two bits count, so a mode byte of 5 acts as 1.
  uint8_t mode;
  uint32_t word;
};

// Everything the module or the board may point at during a run is owned here and must outlive
// fabric_init. The draws below consume the input, so each call shifts the meaning of all later
// bytes.
struct Run {
  explicit Run(FuzzedDataProvider* input) : in(input) {}
  FuzzedDataProvider* in;
  sim::Board* board = nullptr;
  // Set by build_board from the family; link numbers drawn from the input are taken modulo this.
  uint8_t max_links = 8;
  uint32_t cpuid_ecx = 0;
  uint64_t apic_base = 0;
  // The live value of the MSR: platform_wrmsr changes it, platform_rdmsr returns it, and the
  // address check looks in it for the extended enable.
  uint64_t nb_config = 0;
  std::map<uint32_t, ReadAnswer> answers;  // by read number, from 0
  uint32_t reads = 0;
  // Set by the first good address and not cleared again, so it proves that some address came
  // before a data access, not that each data access had its own.
  bool cf8_written = false;
  uint32_t accesses = 0;
  bool module_running = false;
  // Owns the bytes that topology_list points into; neither may grow once the configuration holds
  // its pointer.
  std::vector<std::vector<uint8_t>> graphs;
  std::vector<const uint8_t*> topology_list;
  std::vector<std::vector<uint8_t>> device_lists;  // handed out, kept until the run ends

  // An exhausted input yields 0 here, which the answer functions below turn into "no" or "leave
  // the value alone". Running dry is therefore a normal end of input, not an error.
  uint8_t byte() { return in->ConsumeIntegral<uint8_t>(); }
  uint32_t word() { return in->ConsumeIntegral<uint32_t>(); }
  uint64_t quad() { return in->ConsumeIntegral<uint64_t>(); }
};

// Null between runs. The allocation hook stays installed for the life of the process and tests
// this before it looks at the flag.
Run* g_run = nullptr;

// Runs for allocations of the whole process, the fuzzer's own included, so it must let everything
// through unless a run exists and the module has control.
void on_allocation(const volatile void*, size_t) {
  if (g_run != nullptr && g_run->module_running) fail("allocation while module code runs");
}
// The installer takes a pair of hooks; frees are not checked.
void on_free(const volatile void*) {}

// Host code (the platform functions, the callbacks) runs with the module's flag down.
class AsHost {
 public:
  // The old value is saved rather than assumed to be true, so a nested guard leaves the flag down
  // until the outermost one ends. It reads g_run without a test and may only be made during a run.
  AsHost() : was_(g_run->module_running) { g_run->module_running = false; }
  ~AsHost() { g_run->module_running = was_; }
  AsHost(const AsHost&) = delete;
  AsHost& operator=(const AsHost&) = delete;

 private:
  bool was_;
};

// ---- the argument ranges of the callbacks ----

void check_node(unsigned node) {
  // The argument arrives widened from a byte, so a marker such as 0xFF used as a node number is
  // caught as well.
  if (node >= kNodes) fail("callback node out of range", node);
}
// Links 0 to 7 (the southbridge link field is three bits wide on either family).
void check_link(unsigned link) {
  if (link >= kLinks) fail("callback link out of range", link);
}
void check_node_link(unsigned node, unsigned link) {
  check_node(node);
  check_link(link);
}
// A depth is held to the size of the port table, since each device on a chain takes a pair there:
// 0 to 63.
void check_depth(unsigned depth) {
  if (depth >= kPairs) fail("callback depth out of range", depth);
}
void check_device_link(unsigned device_link) {
  if (device_link > 1) fail("callback device link out of range", device_link);
}
// The cast gives the pointers one common type, so byte and 16-bit outputs can be checked in a
// single list.
template <class... P>
void check_pointers(P... pointers) {
  for (const void* pointer : {static_cast<const void*>(pointers)...}) {
    if (pointer == nullptr) fail("callback handed a null pointer");
  }
}

uint8_t answer_bool() { return g_run->byte() & 1; }
// Zero keeps the value the module passed in. Any other byte is stored as it is, valid width code
// or not, so the module has to cope with codes no hardware would report. The port overrides use it
// for their one-byte frequency too.
void answer_width(uint8_t* width) {
  uint8_t b = g_run->byte();
  if (b != 0) *width = b;
}
// One byte decides whether to answer; only then are four more drawn, of which the low 16 bits are
// stored. A frequency mask of 0 can be answered this way, unlike a width of 0.
void answer_frequency(uint16_t* freq) {
  if (g_run->byte() != 0) *freq = static_cast<uint16_t>(g_run->word());
}

// ---- the events as documented: length (byte 0 included) and class ----

struct EventForm {
  uint32_t code;
  uint8_t length;
  uint32_t event_class;
};
// on_event takes the first row whose code matches and aborts if there is none, so a new event of
// the module needs a row here before the fuzzer can run past it.
constexpr EventForm kEventForms[] = {
    {EV_COH_UNMATCHED, 2, EV_CLASS_ERROR},
    {EV_COH_PORTS_FULL, 6, EV_CLASS_ERROR},
    {EV_COH_INCOMPATIBLE, 4, EV_CLASS_ERROR},
    {EV_COH_NODE_ADDED, 4, EV_CLASS_INFO},
    {EV_COH_OVER_CAPACITY, 5, EV_CLASS_ERROR},
    {EV_COH_UNKNOWN_FAMILY, 4, EV_CLASS_ERROR},
    {EV_COH_STALE_TOKEN, 5, EV_CLASS_ERROR},
    {EV_COH_NO_ANSWER, 3, EV_CLASS_WARNING},
    {EV_NC_UNIT_IDS_EXHAUSTED, 6, EV_CLASS_ERROR},
    {EV_NC_PORTS_FULL, 5, EV_CLASS_ERROR},
    {EV_NC_BUS_RANGE_EXHAUSTED, 4, EV_CLASS_ERROR},
    {EV_NC_CFG_MAPS_FULL, 3, EV_CLASS_ERROR},
    {EV_NC_UNIT_ID_MISMATCH, 5, EV_CLASS_ERROR},
    {EV_NC_CHAIN_END, 4, EV_CLASS_INFO},
    {EV_OPT_RETRY_MISSING, 4, EV_CLASS_WARNING},
    {EV_OPT_GEN3_MISSING, 4, EV_CLASS_WARNING},
    {EV_OPT_NO_COMMON_FREQUENCY, 4, EV_CLASS_WARNING},
    {EV_HW_LINK_FAILURE, 3, EV_CLASS_HW_FAULT},
    {EV_HW_CRC_ERROR, 4, EV_CLASS_HW_FAULT},
};

// ---- callbacks: arguments checked, answers from the input ----

FABRIC_STANDARD_CALL uint8_t skip_link(uint8_t node, uint8_t link) {
  AsHost host;
  check_node_link(node, link);
  return answer_bool();
}

FABRIC_STANDARD_CALL uint8_t bus_override(uint8_t node, uint8_t link, uint8_t* secondary, uint8_t* subordinate) {
  AsHost host;
  check_node_link(node, link);
  check_pointers(secondary, subordinate);
  // On a refusal the outputs stay untouched and no further input is drawn.
  if (!answer_bool()) return 0;
  *secondary = g_run->byte();
  *subordinate = g_run->byte();
  return 1;
}

// A list of exactly the size it claims: both sections end with 0xFF.
FABRIC_STANDARD_CALL uint8_t device_list(uint8_t node, uint8_t link, const uint8_t** list) {
  AsHost host;
  check_node_link(node, link);
  check_pointers(list);
  if (!answer_bool()) return 0;
  std::vector<uint8_t> bytes;
  // Up to 39 pairs, more than the 31 entries the module follows, so its limit is exercised. The
  // first byte of a pair is at most 32 and cannot pass for the 0xFF that ends the section; the
  // second may be any value.
  for (uint8_t n = g_run->byte() % 40; n > 0; --n) {
    bytes.push_back(g_run->byte() % 33);
    bytes.push_back(g_run->byte());
  }
  bytes.push_back(0xFF);
  // Clearing bit 0 keeps 0xFF out of the second section, so the terminator pushed after it is the
  // only one and sits on the last byte. The longest list is 78 + 1 + 69 + 1 = 149 bytes.
  for (uint8_t n = g_run->byte() % 70; n > 0; --n) bytes.push_back(static_cast<uint8_t>(g_run->byte() & 0xFE));
  bytes.push_back(0xFF);
  // Lists handed out earlier stay valid when this outer vector grows: its elements are moved, and
  // a moved vector keeps its buffer.
  g_run->device_lists.push_back(std::move(bytes));
  *list = g_run->device_lists.back().data();
  return 1;
}

FABRIC_STANDARD_CALL void device_caps(uint8_t node, uint8_t link, uint8_t depth, uint32_t addr_top, uint32_t bus,
                                      uint32_t device, uint32_t, uint8_t device_link, uint8_t* width_in,
                                      uint8_t* width_out, uint16_t* freq_cap) {
  AsHost host;
  check_node_link(node, link);
  check_depth(depth);
  check_device_link(device_link);
  if (addr_top != 0) fail("device caps: address bits 31:28 set", addr_top);
  if (bus > 0xFF || device > 31) fail("device caps: bus or device out of range", bus, device);
  check_pointers(width_in, width_out, freq_cap);
  answer_width(width_in);
  answer_width(width_out);
  answer_frequency(freq_cap);
}

FABRIC_STANDARD_CALL void cpu_link_limits(uint8_t node_a, uint8_t link_a, uint8_t node_b, uint8_t link_b,
                                          uint8_t* width_a_to_b, uint8_t* width_b_to_a, uint16_t* freq_limit) {
  AsHost host;
  check_node_link(node_a, link_a);
  check_node_link(node_b, link_b);
  check_pointers(width_a_to_b, width_b_to_a, freq_limit);
  answer_width(width_a_to_b);
  answer_width(width_b_to_a);
  answer_frequency(freq_limit);
}

FABRIC_STANDARD_CALL void io_link_limits(uint8_t node, uint8_t link, uint8_t depth, uint8_t* width_a_to_b,
                                         uint8_t* width_b_to_a, uint16_t* freq_limit) {
  AsHost host;
  check_node_link(node, link);
  check_depth(depth);
  check_pointers(width_a_to_b, width_b_to_a, freq_limit);
  answer_width(width_a_to_b);
  answer_width(width_b_to_a);
  answer_frequency(freq_limit);
}

FABRIC_STANDARD_CALL uint8_t skip_regang(uint8_t node_a, uint8_t link_a, uint8_t node_b, uint8_t link_b) {
  AsHost host;
  check_node_link(node_a, link_a);
  check_node_link(node_b, link_b);
  // Stricter than check_link: 4 to 7 pass there but number sublinks here.
  if (link_a > 3 || link_b > 3) fail("skip regang: a sublink number, not a link", link_a, link_b);
  return answer_bool();
}

FABRIC_STANDARD_CALL uint8_t custom_traffic() {
  AsHost host;
  return answer_bool();
}

FABRIC_STANDARD_CALL uint8_t custom_buffers(uint8_t node) {
  AsHost host;
  check_node(node);
  return answer_bool();
}

FABRIC_STANDARD_CALL void io_port_override(uint8_t node, uint8_t link, uint8_t depth, uint8_t device_link,
                                           uint8_t* width_in, uint8_t* width_out, uint8_t* freq) {
  AsHost host;
  check_node_link(node, link);
  check_depth(depth);
  check_device_link(device_link);
  check_pointers(width_in, width_out, freq);
  answer_width(width_in);
  answer_width(width_out);
  answer_width(freq);
}

FABRIC_STANDARD_CALL void cpu_port_override(uint8_t node, uint8_t link, uint8_t* width_in, uint8_t* width_out,
                                            uint8_t* freq) {
  AsHost host;
  check_node_link(node, link);
  check_pointers(width_in, width_out, freq);
  answer_width(width_in);
  answer_width(width_out);
  answer_width(freq);
}

FABRIC_STANDARD_CALL void on_event(uint32_t event_class, uint32_t code, const uint8_t* payload) {
  AsHost host;
  check_pointers(payload);
  for (const EventForm& form : kEventForms) {
    // Length is compared before class, and the payload's first byte is read only once the code is
    // known.
    if (form.code != code) continue;
    if (payload[0] != form.length) fail("event payload length is not the documented one", code, payload[0]);
    if (event_class != form.event_class) fail("event class is not the documented one", code, event_class);
    return;
  }
  fail("event code not documented", code);
}

// ---- the board the input describes ----

sim::ProcessorSpec processor_from(Run& run, uint8_t family) {
  sim::ProcessorSpec processor;
  processor.family = family == 2 ? sim::Family::k0Fh : sim::Family::k10h;
  processor.model = family == 1 ? 8 : 2;
  const uint8_t max_cores = family == 1 ? 8 : 4;
  // For example, a byte of 9 gives 1 + 9 % 4 = 2 cores where four are the most, and an exhausted
  // input gives one core.
  processor.cores = static_cast<uint8_t>(1 + run.byte() % max_cores);
  processor.capacity_field = run.byte() % (family == 2 ? 4 : 8);
  processor.southbridge_link = run.byte() % (family == 2 ? 3 : 8);
  // Bit 7 selects the fuse, bit 6 the divide, and the low five bits go to both clock fields, so
  // the value is the same whichever source is selected. 0xC5 means fuse, divide and value 5; bit 5
  // has no effect.
  const uint8_t clock = run.byte();
  processor.clock.from_fuse = (clock & 0x80) != 0;
  processor.clock.divide = (clock & 0x40) != 0;
  processor.clock.clock_value = clock & 0x1F;
  processor.clock.fuse_value = clock & 0x1F;
  return processor;
}

// Bit 5 is inverted so that a byte of 0 describes a plain device: one unit, slave block present,
// no retry and no Gen3. 0x1A gives three units, retry mode and Gen3.
sim::IoDeviceSpec device_from(uint8_t flags) {
  sim::IoDeviceSpec device;
  device.unit_count = static_cast<uint8_t>(1 + (flags & 0x3));
  device.master_host_link = (flags >> 2) & 1;
  device.retry_mode = (flags & 0x08) != 0;
  device.gen3 = (flags & 0x10) != 0;
  device.slave_block = (flags & 0x20) == 0;
  device.looping_list = (flags & 0x40) != 0;
  device.leading_block = (flags & 0x80) != 0;
  return device;
}

// Joins and chains the input names that the board refuses (a link taken
// twice, say) are left out: the board is built, not judged.
template <class F>
void try_to(F&& build) {
  try {
    build();
  } catch (const std::exception&) {
  }
}

// One family is drawn for the whole board. The input is read outside the try_to calls, so a
// refused join or chain uses up the same bytes as an accepted one and the bytes after it keep
// their meaning.
void build_board(Run& run, sim::Board& board) {
  const uint8_t family = run.byte() % 3;
  run.max_links = family == 2 ? 3 : 8;
  const int processors = 1 + run.byte() % 8;
  for (int p = 0; p < processors; ++p) {
    const sim::ProcessorSpec processor = processor_from(run, family);
    try_to([&] { board.add_processor(processor); });
  }
  // The module needs a node 0 to run on, so a board that refused every processor gets a default
  // one.
  if (board.processor_count() == 0) board.add_processor();
  for (uint8_t joins = run.byte() % 17; joins > 0; --joins) {
    const int a = run.byte() % processors;
    const uint8_t link_a = run.byte() % run.max_links;
    const int b = run.byte() % processors;
    const uint8_t link_b = run.byte() % run.max_links;
    try_to([&] { board.join(a, link_a, b, link_b); });
  }
  for (uint8_t chains = run.byte() % 9; chains > 0; --chains) {
    const int position = run.byte() % processors;
    const uint8_t link = run.byte() % run.max_links;
    const uint8_t devices = 1 + run.byte() % 8;
    std::vector<uint8_t> flags;
    for (uint8_t d = 0; d < devices; ++d) flags.push_back(run.byte());
    // A device refused midway ends the chain's construction, and the devices after it are not
    // tried.
    try_to([&] {
      sim::IoChain& chain = board.add_chain(position, link);
      for (uint8_t f : flags) chain.add_device(device_from(f));
    });
  }
}

// A host topology list: graphs of exactly the size they claim (N, then N x N cells).
void build_topology_list(Run& run) {
  for (uint8_t graphs = run.byte() % 5; graphs > 0; --graphs) {
    const uint8_t n = 1 + run.byte() % 8;
    std::vector<uint8_t> graph{n};
    // Each cell takes two bytes, so a graph of N = 2 is 1 + 2 x 2 x 2 = 9 bytes long.
    for (unsigned cell = 0; cell < 2u * n * n; ++cell) graph.push_back(run.byte());
    run.graphs.push_back(std::move(graph));
  }
  // Pointers are collected in a second pass, once the graphs are all in place, and the null after
  // them ends the list for the module.
  for (const auto& graph : run.graphs) run.topology_list.push_back(graph.data());
  run.topology_list.push_back(nullptr);
}

PlatformConfig build_config(Run& run) {
  PlatformConfig config{};
  config.bus_start = run.byte();
  config.bus_max = run.byte();
  config.bus_increment = run.byte();
  const uint16_t enables = static_cast<uint16_t>(run.byte() | run.byte() << 8);
  // Enables of 0x0804, for example, install the device list callback through bit 2 and leave
  // on_event out through bit 11.
  auto enabled = [&](int bit) { return (enables >> bit & 1) != 0; };
  if (enabled(0)) config.on_skip_link = skip_link;
  if (enabled(1)) config.on_bus_override = bus_override;
  if (enabled(2)) config.on_device_list = device_list;
  if (enabled(3)) config.on_device_caps = device_caps;
  if (enabled(4)) config.on_cpu_link_limits = cpu_link_limits;
  if (enabled(5)) config.on_io_link_limits = io_link_limits;
  if (enabled(6)) config.on_skip_regang = skip_regang;
  if (enabled(7)) config.on_custom_traffic = custom_traffic;
  if (enabled(8)) config.on_custom_buffers = custom_buffers;
  if (enabled(9)) config.on_io_port_override = io_port_override;
  if (enabled(10)) config.on_cpu_port_override = cpu_port_override;
  if (!enabled(11)) config.on_event = on_event;  // events are watched unless the input says not
  if (enabled(12)) {
    build_topology_list(run);
    // Taken only after the list is complete, as a later push could move its storage.
    config.topology_list = run.topology_list.data();
  }
  return config;
}

// CPUID, then the MSRs. The boot-processor bit is clear in one run of 256.
void build_processor_state(Run& run) {
  run.cpuid_ecx = run.word();
  // An exhausted input gives 0 here, hence a boot processor and a base of 0xFEE00100.
  run.apic_base = 0xFEE00000u | (run.byte() == 0xFF ? 0 : kApicBaseBootProcessor);
  run.nb_config = run.quad();
}

// The reads of 0xCFC whose answer is not the model's: up to 255, each
// numbered by 3 bytes (a run makes fewer reads than 2^24).
void build_read_answers(Run& run) {
  // An entry is 3 + 1 + 4 = 8 bytes. When a number is repeated the last entry wins. If the input
  // ends early, the remaining entries all rewrite number 0 with mode 0, which is the model's
  // answer.
  for (uint8_t n = run.byte(); n > 0; --n) {
    uint32_t index = uint32_t{run.byte()} << 16 | uint32_t{run.byte()} << 8 | run.byte();
    const uint8_t mode = run.byte();
    run.answers[index] = ReadAnswer{mode, run.word()};
  }
}

// ---- the run's checks on the port traffic ----

void check_address_port(uint32_t value) {
  if ((value & kPortEnable) == 0 || (value & kPortReservedBits) != 0) fail("bad configuration address at 0xCF8", value);
  if ((value & kPortExtendedRegister) != 0 && (g_run->nb_config & kEnableExtendedConfig) == 0) {
    fail("register at 0x100 or above without the extended enable", value);
  }
  if (++g_run->accesses > kAccessBound) fail("more configuration accesses than the bound", g_run->accesses);
  g_run->cf8_written = true;
}

// The model's answer, or the one the input gives for this read.
uint32_t hostile_answer(uint32_t model) {
  const auto listed = g_run->answers.find(g_run->reads++);
  if (listed == g_run->answers.end()) return model;
  const ReadAnswer& answer = listed->second;
  switch (answer.mode & 3) {
    case 1:
      return model ^ answer.word;
    case 2:
      return answer.word;
    case 3:
      return 0xFFFFFFFFu;
    default:
      return model;
  }
}

}  // namespace

void run_hostile_hardware(const uint8_t* data, size_t size) {
  // Installed once per process, since a fuzzer calls this function many times. The symbol is weak,
  // so its address is null in a build without a sanitizer and must be tested before the call.
  static const bool hooked = __sanitizer_install_malloc_and_free_hooks != nullptr &&
                             __sanitizer_install_malloc_and_free_hooks(on_allocation, on_free) != 0;
  (void)hooked;
  FuzzedDataProvider input(data, size);
  Run run(&input);
  g_run = &run;
  auto board = std::make_unique<sim::Board>();
  // The builders must run in the order of the input's layout: swapping two of them would give
  // every later byte another meaning. What they leave unread becomes the callbacks' answers.
  build_board(run, *board);
  board->set_logging(false);
  const PlatformConfig config = build_config(run);
  build_processor_state(run);
  build_read_answers(run);
  run.board = board.get();
  // The board starts from the same MSR value the module will read, and platform_wrmsr keeps the
  // two in step.
  board->set_nb_config_msr(run.nb_config);
  const uint64_t nb_config_before = run.nb_config;
  const PlatformConfig config_before = config;
  // A deep copy, because the configuration holds only a pointer to the tables and comparing it
  // would not show a changed cell. It is made before the flag goes up, as copying allocates.
  const auto graphs_before = run.graphs;

  // From here to the lowering of the flag, an allocation outside an AsHost scope aborts the run.
  run.module_running = true;
  fabric_init(&config);
  run.module_running = false;

  if (run.nb_config != nb_config_before)
    fail("MSR 0xC001001F not restored", static_cast<unsigned>(run.nb_config >> 32));
  if (std::memcmp(&config, &config_before, sizeof config) != 0) fail("PlatformConfig changed");
  if (run.graphs != graphs_before) fail("host topology graphs changed");
  // For a look at what an input makes of the machine (the seeds, a finding).
  if (std::getenv("HOSTILE_HARDWARE_VERBOSE") != nullptr) {
    std::fprintf(stderr, "hostile hardware: %d processors, %zu chains, %u accesses (bound %u), %zu model faults\n",
                 board->processor_count(), board->chains().size(), run.accesses, kAccessBound, board->faults().size());
  }
  // The Run is about to go out of scope, and the hook would otherwise follow a dangling pointer at
  // the next allocation.
  g_run = nullptr;
}

}  // namespace fuzz

// ---- the platform functions: the model, with the input's answers ----

using fuzz::g_run;

extern "C" {

// The address is checked before the board sees it, so a malformed one aborts the run without
// reaching the model.
void platform_io_write32(uint16_t port, uint32_t value) {
  fuzz::AsHost host;
  if (port == fuzz::kConfigAddressPort) fuzz::check_address_port(value);
  if (port == fuzz::kConfigDataPort && !g_run->cf8_written) fuzz::fail("0xCFC written before any address");
  if (port != fuzz::kConfigAddressPort && port != fuzz::kConfigDataPort) fuzz::fail("write of an unknown port", port);
  g_run->board->io_write32(port, value);
}

// Only the data port may be read; the module cannot read back the address it wrote to 0xCF8.
uint32_t platform_io_read32(uint16_t port) {
  fuzz::AsHost host;
  if (port != fuzz::kConfigDataPort) fuzz::fail("read of a port other than 0xCFC", port);
  if (!g_run->cf8_written) fuzz::fail("0xCFC read before any address");
  return fuzz::hostile_answer(g_run->board->io_read32(port));
}

// One leaf is answered, with ECX from the input and the other registers zero; a module that starts
// to use another leaf needs it added here.
void platform_cpuid(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx) {
  fuzz::AsHost host;
  if (leaf != fuzz::kCpuidAddressSizes) fuzz::fail("CPUID leaf not expected", leaf);
  *eax = *ebx = *edx = 0;
  *ecx = g_run->cpuid_ecx;
}

uint64_t platform_rdmsr(uint32_t msr, uint32_t) {
  fuzz::AsHost host;
  if (msr == fuzz::kMsrApicBase) return g_run->apic_base;
  if (msr == fuzz::kMsrNbConfig) return g_run->nb_config;
  fuzz::fail("RDMSR of an MSR not expected", msr);
}

// Only the one MSR may be written. Both copies are updated: the Run's serves later reads and the
// check after the run, the board's governs the model.
void platform_wrmsr(uint32_t msr, uint64_t value) {
  fuzz::AsHost host;
  if (msr != fuzz::kMsrNbConfig) fuzz::fail("WRMSR of an MSR not expected", msr);
  g_run->nb_config = value;
  g_run->board->set_nb_config_msr(value);
}

}  // extern "C"
