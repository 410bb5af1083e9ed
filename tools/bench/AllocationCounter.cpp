// The allocation counter: the process's allocation functions are defined here and hand the work
// to glibc's own implementations after counting the call. Linked only into benchmark programs.
#include "AllocationCounter.h"

#include <atomic>
#include <cerrno>
#include <cstddef>

extern "C" {
void* __libc_malloc(std::size_t size);
void* __libc_calloc(std::size_t count, std::size_t size);
void* __libc_realloc(void* pointer, std::size_t size);
void* __libc_memalign(std::size_t alignment, std::size_t size);
}

namespace {

std::atomic<std::uint64_t> allThreads{0};
// Thread-local storage of the executable itself is laid out at thread start, so counting here
// never allocates.
thread_local std::uint64_t thisThread = 0;

void count() {
  ++thisThread;
  allThreads.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

std::uint64_t allocationsOnThisThread() { return thisThread; }
std::uint64_t allocationsOnAllThreads() { return allThreads.load(std::memory_order_relaxed); }

extern "C" {

void* malloc(std::size_t size) {
  count();
  return __libc_malloc(size);
}

void* calloc(std::size_t countOf, std::size_t size) {
  count();
  return __libc_calloc(countOf, size);
}

void* realloc(void* pointer, std::size_t size) {
  count();
  return __libc_realloc(pointer, size);
}

void* memalign(std::size_t alignment, std::size_t size) {
  count();
  return __libc_memalign(alignment, size);
}

void* aligned_alloc(std::size_t alignment, std::size_t size) {
  count();
  return __libc_memalign(alignment, size);
}

int posix_memalign(void** result, std::size_t alignment, std::size_t size) {
  count();
  // The same checks glibc makes: a power of two that is a multiple of the pointer size.
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  void* pointer = __libc_memalign(alignment, size);
  if (pointer == nullptr) return ENOMEM;
  *result = pointer;
  return 0;
}

} // extern "C"
