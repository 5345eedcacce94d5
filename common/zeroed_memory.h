#pragma once
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <type_traits>

struct FreeMemory {
  void operator()(void* p) const { std::free(p); }
};

template <class T>
using ZeroedArray = std::unique_ptr<T[], FreeMemory>;

// n zeroed entries of `size` bytes, released with std::free; nullptr for
// n = 0. Throws std::bad_alloc when the memory is not there and
// std::length_error when n entries cannot be addressed, as a vector would.
// A block of megabytes is asked for in huge pages where the system offers
// them: touching it page by page for the first time costs a fault per 4 KB.
void* AllocateZeroed(size_t n, size_t size);

template <class T>
ZeroedArray<T> MakeZeroed(size_t n) {
  static_assert(std::is_trivially_default_constructible_v<T>, "raw zeroed memory");
  return ZeroedArray<T>(static_cast<T*>(AllocateZeroed(n, sizeof(T))));
}
