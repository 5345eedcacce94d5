#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>

#include "zeroed_memory.h"

// Small blocks and blocks of huge pages alike come back zeroed, also where
// the allocator hands out memory that was just written and freed.
TEST(ZeroedMemory, EveryEntryIsZero) {
  for (size_t n : {size_t{1}, size_t{1000}, (size_t{1} << 20) - 1, (size_t{1} << 20) + 1,
                   size_t{5} << 20}) {
    // A larger block first: once it is freed, the allocator keeps blocks of
    // n entries in its heap rather than taking fresh pages for them, so that
    // the block checked below is one just written and freed.
    for (size_t dirty_n : {4 * n, n}) {
      ZeroedArray<int16_t> dirty = MakeZeroed<int16_t>(dirty_n);
      std::memset(dirty.get(), 0xFF, dirty_n * sizeof(int16_t));
    }
    ZeroedArray<int16_t> block = MakeZeroed<int16_t>(n);
    ASSERT_NE(block, nullptr);
    size_t nonzero = 0;
    for (size_t i = 0; i < n; ++i) nonzero += block[i] != 0;
    EXPECT_EQ(nonzero, 0u) << n << " entries";
  }
  EXPECT_EQ(MakeZeroed<int16_t>(0), nullptr);
}

TEST(ZeroedMemory, TooManyEntriesIsALengthError) {
  EXPECT_THROW(MakeZeroed<int16_t>(static_cast<size_t>(PTRDIFF_MAX)), std::length_error);
  EXPECT_THROW(AllocateZeroed(SIZE_MAX / 2, 4), std::length_error);
}
