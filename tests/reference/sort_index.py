# Values pinned in tests/test_sort_index.cpp. Run: python3 tests/reference/sort_index.py
#
# The index quicksort written out on its own: the early return for keys
# already in order, median-of-three partitioning, straight insertion for
# runs shorter than 7, the pending ranges on an explicit stack. Tied keys
# end in the order this exact procedure leaves them. allele_units.py
# imports it. Output: one block per pinned test, the sorted index.
import os
import sys

sys.dont_write_bytecode = True  # leave no cache files in the tree

STACK_ENTRIES = 50
SHORT_RUN = 7
STOP_MESSAGE = "Program stops due to NSTACK too small in subroutine Indexx"


class StackExhausted(Exception):
    pass


def indexx(keys, stack_entries=STACK_ENTRIES):
    """keys[1..n] (entry 0 unused): index[1..n] with keys[index[1]] <= ...
    Raises StackExhausted when more than stack_entries would be pending."""
    n = len(keys) - 1
    index = list(range(n + 1))
    if n < 2 or all(keys[j] >= keys[j - 1] for j in range(2, n + 1)):
        return index

    def key(i):
        return keys[index[i]]

    def swap(i, j):
        index[i], index[j] = index[j], index[i]

    stack = []
    l, r = 1, n
    while True:
        if r - l < SHORT_RUN:
            for j in range(l + 1, r + 1):
                moving = index[j]
                a = keys[moving]
                i = j - 1
                while i >= l and key(i) > a:
                    index[i + 1] = index[i]
                    i -= 1
                index[i + 1] = moving
            if not stack:
                return index
            l, r = stack.pop()
            continue
        swap((l + r) // 2, l + 1)
        if key(l) > key(r):
            swap(l, r)
        if key(l + 1) > key(r):
            swap(l + 1, r)
        if key(l) > key(l + 1):
            swap(l, l + 1)
        pivot = index[l + 1]
        a = keys[pivot]
        i, j = l + 1, r
        while True:
            i += 1
            while key(i) < a:
                i += 1
            j -= 1
            while key(j) > a:
                j -= 1
            if j < i:
                break
            swap(i, j)
        index[l + 1] = index[j]
        index[j] = pivot
        if 2 * (len(stack) + 1) > stack_entries:  # each range is two entries
            raise StackExhausted(STOP_MESSAGE)
        if r - i + 1 >= j - l:
            stack.append((i, r))
            r = j - 1
        else:
            stack.append((l, j - 1))
            l = i


def sorted_index(values, stack_entries=STACK_ENTRIES):
    return indexx([0.0] + list(values), stack_entries)[1:]


def main():
    print("# Indexx.ShortAndOrderedInputs: the index of each input")
    for values in ([], [4.0], [1, 1, 2, 2, 2, 3, 3, 3, 3, 4], [5, 4, 3, 2, 1]):
        print(sorted_index(values))

    print("# Indexx.TiesFollowThePartitioning: the index")
    print(sorted_index([3, 1, 2, 3, 1, 0.5, 2, 3, 1, 2, 0.5, 3, 2, 1, 3, 2, 1, 0.5, 3, 2]))

    print("# Indexx.ExhaustedStackStopsWithItsMessage: the screen line with room for 2 entries")
    try:
        sorted_index([float((i * 37) % 101) for i in range(200)], 2)
        print("no stop")
    except StackExhausted as stop:
        print(stop)


if __name__ == "__main__":
    main()
