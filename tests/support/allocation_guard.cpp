// Linked into every test binary: each allocation is reported to the model,
// which counts those made while module code runs. The module has no heap; a
// watched run whose count is not 0 has found a call into an allocator.
#include <cstdlib>
#include <new>

#include "sim/module_watch.h"

extern "C" {
void* __real_malloc(size_t size);
void* __real_calloc(size_t count, size_t size);
void* __real_realloc(void* p, size_t size);

// The test binaries link with --wrap for these: every reference to them in
// the module, the model or the tests comes here first.
void* __wrap_malloc(size_t size) {
  sim::note_allocation();
  return __real_malloc(size);
}
void* __wrap_calloc(size_t count, size_t size) {
  sim::note_allocation();
  return __real_calloc(count, size);
}
void* __wrap_realloc(void* p, size_t size) {
  sim::note_allocation();
  return __real_realloc(p, size);
}
}

namespace {

void* allocate(size_t size) {
  sim::note_allocation();
  if (void* p = __real_malloc(size == 0 ? 1 : size)) return p;
  throw std::bad_alloc();
}

}  // namespace

void* operator new(size_t size) { return allocate(size); }
void* operator new[](size_t size) { return allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  sim::note_allocation();
  return __real_malloc(size == 0 ? 1 : size);
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  sim::note_allocation();
  return __real_malloc(size == 0 ? 1 : size);
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
