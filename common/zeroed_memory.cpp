/*
 * Small blocks come zeroed from calloc. A block of 2 MB or more is aligned to 2 MB, rounded up to
 * whole 2 MB pages, offered for huge pages and zeroed by hand.
 */
#include "zeroed_memory.h"

#include <cstdint>
#include <cstring>
#include <new>
#include <stdexcept>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace {
constexpr size_t kHugePage = size_t{1} << 21;
}

void* AllocateZeroed(size_t n, size_t size) {
  if (n == 0 || size == 0) return nullptr;
  // Rejects n * size that would overflow before the product is formed.
  if (n > static_cast<size_t>(PTRDIFF_MAX) / size) throw std::length_error("AllocateZeroed");
  const size_t bytes = n * size;
  if (bytes < kHugePage) {
    void* p = std::calloc(n, size);
    if (p == nullptr) throw std::bad_alloc();
    return p;
  }
  // aligned_alloc takes a size that is a multiple of the alignment: 3 MB rounds up to 4 MB.
  const size_t rounded = (bytes + kHugePage - 1) / kHugePage * kHugePage;
  void* p = std::aligned_alloc(kHugePage, rounded);
  if (p == nullptr) throw std::bad_alloc();
#if defined(MADV_HUGEPAGE)
  madvise(p, rounded, MADV_HUGEPAGE);  // a hint: refused, the pages stay small
#endif
  std::memset(p, 0, bytes);
  return p;
}
