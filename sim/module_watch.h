// fabric_init as boot firmware runs it: on a small stack of its own, with the
// host's callbacks and the platform functions outside it. A watched run
// measures how much of that stack the module's own frames take and counts any
// call into an allocator made while module code (not the model, not a
// callback) is running.
#pragma once

#include <cstddef>
#include <cstdint>

#include "fabric/fabric_init.h"

namespace sim {

struct ModuleUse {
  // Bytes of the module's stack written during the call: the entry's frame
  // (the state record and the operations record), the deepest chain of phase
  // frames, and the entry frames of the platform calls and callbacks, which
  // then run on the host's stack. 0 when the build cannot measure it (the
  // sanitizers keep frames of their own).
  size_t stack_peak = 0;
  // Bytes the module's stack had: a peak this large means it overflowed.
  size_t stack_size = 0;
  // Platform calls and callbacks the module made, and the deepest of them:
  // the bytes of module stack in use when it was made, and its number (from
  // 1, in call order).
  size_t host_calls = 0;
  size_t deepest_host_call = 0;
  size_t deepest_host_call_number = 0;
  // Allocator calls made by module code itself: always 0 for a sound module.
  size_t module_allocations = 0;
};

using ModuleEntry = void(FABRIC_STANDARD_CALL*)(const PlatformConfig* config);

// Calls entry(config) on a stack of stack_size bytes filled with a known
// pattern, with every callback of config run on the caller's stack. One
// watched run at a time.
ModuleUse run_entry_watched(ModuleEntry entry, const PlatformConfig* config, size_t stack_size);

// The module's entry, watched. Inline, so that the reference to fabric_init is
// the caller's: the model's library itself never needs the module.
inline ModuleUse run_module_watched(const PlatformConfig* config, size_t stack_size = 64 * 1024) {
  return run_entry_watched(&fabric_init, config, stack_size);
}

// True while module code of a watched run is running (not a platform function
// of the model, not a callback). Every platform call asks, so it is a plain
// flag read in place.
extern thread_local bool g_module_code_running;
inline bool module_code_running() { return g_module_code_running; }

// An allocator was called: counted against the module when module code is
// running. The allocation guard linked into the tests calls it.
void note_allocation();

// Runs body(context) as the platform functions must: on the host's stack when
// called from a watched module, directly otherwise.
void run_as_host(void (*body)(void*), void* context);

template <class F>
void as_host(F&& f) {
  run_as_host([](void* c) { (*static_cast<F*>(c))(); }, &f);
}

}  // namespace sim
