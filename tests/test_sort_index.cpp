/*
 * Tests Indexx, which fills an index vector so that the keys it points to ascend, on short, tied,
 * large shuffled and stack-exhausting inputs. Keys and Sorted handle the 1-based layout: Keys puts
 * an unused slot 0 in front of the keys, and Sorted passes n as the size minus one and drops
 * index[0].
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "run_stop.h"
#include "sort_index.h"

namespace {
std::vector<double> Keys(std::initializer_list<double> values) {
  // The leading 0.0 fills slot 0, so the keys sit at positions 1..n as Indexx reads them.
  std::vector<double> k{0.0};
  k.insert(k.end(), values);
  return k;
}

std::vector<int32_t> Sorted(const std::vector<double>& keys) {
  Channel quiet;
  std::vector<int32_t> index;
  // A silent channel keeps any output out of the test. Keys({}) gives n = 0.
  Indexx(static_cast<int32_t>(keys.size()) - 1, keys, index, quiet);
  return std::vector<int32_t>(index.begin() + 1, index.end());
}
}  // namespace

TEST(Indexx, ShortAndOrderedInputs) {
  EXPECT_EQ(Sorted(Keys({})), std::vector<int32_t>{});
  EXPECT_EQ(Sorted(Keys({4.0})), std::vector<int32_t>{1});
  // Already in order, ties included: the identity stands.
  EXPECT_EQ(Sorted(Keys({1, 1, 2, 2, 2, 3, 3, 3, 3, 4})),
            (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  EXPECT_EQ(Sorted(Keys({5, 4, 3, 2, 1})), (std::vector<int32_t>{5, 4, 3, 2, 1}));
}

// Twenty keys with many ties take the partitioning path; the order of the
// tied entries is that of the procedure, traced by a separate script.
TEST(Indexx, TiesFollowThePartitioning) {
  const std::vector<double> keys =
      Keys({3, 1, 2, 3, 1, 0.5, 2, 3, 1, 2, 0.5, 3, 2, 1, 3, 2, 1, 0.5, 3, 2});
  EXPECT_EQ(Sorted(keys), (std::vector<int32_t>{11, 6, 18, 17, 9, 2, 5, 14, 16, 13, 20, 10, 7,
                                                3, 19, 12, 4, 8, 15, 1}));
}

TEST(Indexx, LargeShuffledInputIsAPermutationInOrder) {
  std::vector<double> keys{0.0};
  uint32_t x = 12345;
  for (int i = 0; i < 5000; ++i) {
    // Unsigned arithmetic wraps mod 2^32. (x >> 8) % 300 gives 0..299, so 5000 keys repeat values
    // often.
    x = x * 1103515245u + 12345u;
    keys.push_back(static_cast<double>((x >> 8) % 300));  // many ties
  }
  const std::vector<int32_t> order = Sorted(keys);
  std::vector<int> seen(keys.size(), 0);
  for (size_t i = 0; i < order.size(); ++i) {
    ++seen[order[i]];
    if (i > 0) {
      EXPECT_LE(keys[order[i - 1]], keys[order[i]]);
    }
  }
  // Every position 1..5000 must appear exactly once, so the order is a permutation.
  for (size_t j = 1; j < keys.size(); ++j) EXPECT_EQ(seen[j], 1) << j;
}

TEST(Indexx, ExhaustedStackStopsWithItsMessage) {
  std::vector<double> keys{0.0};
  for (int i = 0; i < 200; ++i) keys.push_back(static_cast<double>((i * 37) % 101));
  std::string screen;
  Channel all = Channel::Memory(&screen);
  std::vector<int32_t> index;
  try {
    // With 2 passed last, these 200 keys exhaust the stack, so Indexx writes its message and
    // throws RunStop.
    Indexx(200, keys, index, all, 2);
    FAIL() << "no stop";
  } catch (const RunStop& stop) {
    EXPECT_EQ(stop.status, 1);
  }
  EXPECT_EQ(screen, "Program stops due to NSTACK too small in subroutine Indexx\r\n");
}
