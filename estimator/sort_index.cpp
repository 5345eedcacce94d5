/*
 * Orders 1-based indices by their keys without moving the keys, and returns at once when n is
 * below 2 or the keys already never decrease. Otherwise it runs a quicksort on an explicit stack
 * of pending (l, r) ranges and insertion-sorts short runs. Each pass leaves one range to work on
 * and pushes the other. The caller-supplied stack limit bounds how deep this goes.
 */
#include "sort_index.h"

#include <utility>

#include "run_stop.h"

namespace {
constexpr int32_t kShortRun = 7;  // runs shorter than this are insertion-sorted
}  // namespace

void Indexx(int32_t n, const std::vector<double>& SortKey, std::vector<int32_t>& SortIndex,
            Channel& all, int32_t stack_limit) {
  // The vector gets n + 1 slots because slot 0 is unused; when n is zero or negative it holds slot
  // 0 alone.
  SortIndex.assign(static_cast<size_t>(n > 0 ? n : 0) + 1, 0);
  for (int32_t j = 1; j <= n; ++j) SortIndex[j] = j;
  if (n < 2) return;
  bool ordered = true;
  for (int32_t j = 2; j <= n && ordered; ++j) ordered = SortKey[j] >= SortKey[j - 1];
  if (ordered) return;

  std::vector<int32_t>& idx = SortIndex;
  auto key = [&](int32_t i) { return SortKey[idx[i]]; };
  std::vector<int32_t> stack(static_cast<size_t>(stack_limit) + 1);
  int32_t top = 0;
  int32_t l = 1, r = n;
  for (;;) {
    if (r - l < kShortRun) {
      for (int32_t j = l + 1; j <= r; ++j) {
        const int32_t moving = idx[j];
        const double a = SortKey[moving];
        int32_t i = j - 1;
        for (; i >= l; --i) {
          if (key(i) <= a) break;
          idx[i + 1] = idx[i];
        }
        idx[i + 1] = moving;
      }
      if (top == 0) return;
      r = stack[top--];
      l = stack[top--];
    } else {
      std::swap(idx[(l + r) / 2], idx[l + 1]);
      if (key(l) > key(r)) std::swap(idx[l], idx[r]);
      if (key(l + 1) > key(r)) std::swap(idx[l + 1], idx[r]);
      // After these three swaps key(l) <= key(l + 1) <= key(r), so the scans at 78 and 79 stop at
      // l + 1 and r and stay inside the range.
      if (key(l) > key(l + 1)) std::swap(idx[l], idx[l + 1]);
      int32_t i = l + 1, j = r;
      const int32_t pivot = idx[l + 1];
      const double a = SortKey[pivot];
      for (;;) {
        do ++i; while (key(i) < a);
        do --j; while (key(j) > a);
        if (j < i) break;
        std::swap(idx[i], idx[j]);
      }
      // The pivot goes to j, its final place: every key left of it is at most a and every key
      // right of it is at least a.
      idx[l + 1] = idx[j];
      idx[j] = pivot;
      top += 2;
      // The limit is checked before the two stack slots are written, so the stack is never written
      // past stack_limit.
      if (top > stack_limit) {
        all.Record("Program stops due to NSTACK too small in subroutine Indexx");
        throw RunStop{1};
      }
      // The larger part waits on the stack; the smaller one is sorted next.
      if (r - i + 1 >= j - l) {
        stack[top] = r;
        stack[top - 1] = i;
        r = j - 1;
      } else {
        stack[top] = j - 1;
        stack[top - 1] = l;
        l = i;
      }
    }
  }
}
