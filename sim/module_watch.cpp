/*
 * Runs a module entry on a stack of its own and measures what it uses. run_entry_watched copies
 * the configuration, puts thunks in place of its callbacks and starts the entry on a patterned
 * stack. Platform calls and callbacks come back through run_as_host, which moves to the host's
 * stack and clears g_module_code_running meanwhile, so that their allocations are not charged to
 * the module. The thread-local g_watch links these steps, which limits each thread to one run at a
 * time. Builds that cannot measure the stack take the same path with plain calls.
 */
#include "sim/module_watch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define SIM_MEASURES_STACK 0  // the sanitizer moves frames off the stack and guards them
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SIM_MEASURES_STACK 0
#endif
#endif
#ifndef SIM_MEASURES_STACK
#if defined(__x86_64__) || defined(__i386__)
#define SIM_MEASURES_STACK 1
#else
#define SIM_MEASURES_STACK 0
#endif
#endif

#if SIM_MEASURES_STACK
// Calls fn(arg) with the stack pointer at stack_top (aligned down to 16 bytes,
// as both ABIs want at a call) and comes back to the caller's stack.
extern "C" void sim_call_on_stack(void* stack_top, void (*fn)(void*), void* arg);
#if defined(__x86_64__)
// The old stack pointer waits in rbp, which the callee has to preserve, so it is intact when fn
// returns.
asm(R"(
    .text
    .p2align 4
    .type sim_call_on_stack, @function
sim_call_on_stack:
    pushq %rbp
    movq %rsp, %rbp
    movq %rdi, %rsp
    andq $-16, %rsp
    movq %rdx, %rdi
    callq *%rsi
    movq %rbp, %rsp
    popq %rbp
    retq
    .size sim_call_on_stack, .-sim_call_on_stack
)");
#else
// The arguments are loaded before esp moves, since they lie on the old stack. The 12 bytes of
// padding and the 4-byte push add up to 16, which keeps the call aligned.
asm(R"(
    .text
    .p2align 4
    .type sim_call_on_stack, @function
sim_call_on_stack:
    pushl %ebp
    movl %esp, %ebp
    movl 8(%ebp), %eax
    movl 12(%ebp), %ecx
    movl 16(%ebp), %edx
    movl %eax, %esp
    andl $-16, %esp
    subl $12, %esp
    pushl %edx
    calll *%ecx
    movl %ebp, %esp
    popl %ebp
    retl
    .size sim_call_on_stack, .-sim_call_on_stack
)");
#endif
#endif

namespace sim {
namespace {

[[maybe_unused]] constexpr unsigned char kStackPattern = 0xA5;
// Room left below the watched run's own frame before host code reuses the
// host stack: the stack switch keeps its saved registers there.
[[maybe_unused]] constexpr size_t kHostStackGap = 4096;

// config points to a local of run_entry_watched, so it is valid only during the run. original
// keeps the host's real callbacks for the thunks to call.
struct Watch {
  bool active = false;
  ModuleEntry entry = nullptr;
  PlatformConfig original{};
  const PlatformConfig* config = nullptr;
  char* host_resume = nullptr;
  uintptr_t stack_top = 0;
  ModuleUse use;
};

thread_local Watch g_watch;

}  // namespace

thread_local bool g_module_code_running = false;

namespace {

template <class Fn, class Slot>
struct CallbackThunk;

// Stands in for one of the host's callbacks: runs the original as host code.
// Slot::original() reads it by name: the block is packed, so no pointer to
// its members may be formed.
template <class R, class... A, class Slot>
struct CallbackThunk<R(FABRIC_STANDARD_CALL*)(A...), Slot> {
  static FABRIC_STANDARD_CALL R call(A... args) {
    R(FABRIC_STANDARD_CALL * original)(A...) = Slot::original();
    if constexpr (std::is_void_v<R>) {
      as_host([&] { original(args...); });
    } else {
      R result{};
      as_host([&] { result = original(args...); });
      return result;
    }
  }
};

// The local Slot is a new type at each use, so callbacks with equal signatures still get separate
// thunks. A null callback stays null, and the module sees it as absent.
#define SIM_WATCH(slot)                                                                                   \
  do {                                                                                                    \
    struct Slot {                                                                                         \
      static decltype(PlatformConfig::slot) original() { return g_watch.original.slot; }                  \
    };                                                                                                    \
    if (config.slot != nullptr) config.slot = &CallbackThunk<decltype(PlatformConfig::slot), Slot>::call; \
  } while (0)

// A callback missing from this list would run on the module's stack and count as module code.
void watch_callbacks(PlatformConfig& config) {
  SIM_WATCH(on_skip_link);
  SIM_WATCH(on_bus_override);
  SIM_WATCH(on_device_list);
  SIM_WATCH(on_device_caps);
  SIM_WATCH(on_cpu_link_limits);
  SIM_WATCH(on_io_link_limits);
  SIM_WATCH(on_skip_regang);
  SIM_WATCH(on_custom_traffic);
  SIM_WATCH(on_custom_buffers);
  SIM_WATCH(on_io_port_override);
  SIM_WATCH(on_cpu_port_override);
  SIM_WATCH(on_event);
}

#undef SIM_WATCH

void enter_module(void* watch) {
  Watch* w = static_cast<Watch*>(watch);
  w->entry(w->config);
}

#if SIM_MEASURES_STACK
// Scanned a word at a time: every watched run scans the whole stack.
size_t bytes_touched(const std::vector<unsigned char>& stack) {
  uint64_t untouched;
  std::memset(&untouched, kStackPattern, sizeof untouched);
  // The stack grows down, so the untouched bytes lie at the low end. If the first changed byte of
  // a 65536-byte stack is at 60003, the word loop stops at 60000, the byte loop adds 3, and the
  // result is 5533.
  size_t lowest = 0;
  for (uint64_t word; lowest + sizeof word <= stack.size(); lowest += sizeof word) {
    std::memcpy(&word, stack.data() + lowest, sizeof word);
    if (word != untouched) break;
  }
  while (lowest < stack.size() && stack[lowest] == kStackPattern) ++lowest;
  return stack.size() - lowest;
}

void run_on_measured_stack(Watch& w) {
  // Allocated before the running flag is set, so this buffer is not counted against the module.
  std::vector<unsigned char> stack(w.use.stack_size, kStackPattern);
  auto frame = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  w.host_resume = reinterpret_cast<char*>(frame - kHostStackGap);
  w.stack_top = reinterpret_cast<uintptr_t>(stack.data() + stack.size());
  g_module_code_running = true;
  sim_call_on_stack(stack.data() + stack.size(), enter_module, &w);
  g_module_code_running = false;
  w.use.stack_peak = bytes_touched(stack);
}
#endif

}  // namespace

ModuleUse run_entry_watched(ModuleEntry entry, const PlatformConfig* config, size_t stack_size) {
  Watch& w = g_watch;
  if (w.active) {
    std::fprintf(stderr, "fabric model: a watched run of fabric_init started inside another\n");
    std::abort();
  }
  w.active = true;
  w.entry = entry;
  w.use = ModuleUse{};
  w.use.stack_size = stack_size;
  PlatformConfig watched{};
  if (config != nullptr) {
    w.original = *config;
    watched = *config;
    watch_callbacks(watched);
  }
  w.config = config != nullptr ? &watched : nullptr;
#if SIM_MEASURES_STACK
  run_on_measured_stack(w);
#else
  g_module_code_running = true;
  enter_module(&w);
  g_module_code_running = false;
#endif
  w.active = false;
  return w.use;
}

void note_allocation() {
  if (g_module_code_running) ++g_watch.use.module_allocations;
}

void run_as_host(void (*body)(void*), void* context) {
  Watch& w = g_watch;
  // Host code that calls a platform function is already on the host's stack. A second switch would
  // start at host_resume again and overwrite the frames in use there.
  if (!g_module_code_running) {
    body(context);
    return;
  }
  ++w.use.host_calls;
  g_module_code_running = false;
#if SIM_MEASURES_STACK
  size_t depth = w.stack_top - reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
  // Strictly greater, so the first of several equally deep calls keeps its number.
  if (depth > w.use.deepest_host_call) {
    w.use.deepest_host_call = depth;
    w.use.deepest_host_call_number = w.use.host_calls;
  }
  sim_call_on_stack(w.host_resume, body, context);
#else
  body(context);
#endif
  g_module_code_running = true;
}

}  // namespace sim
