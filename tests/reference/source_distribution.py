# Values pinned in tests/test_source_distribution.cpp. Run: python3 tests/reference/source_distribution.py
#
# The source-frequency classes of a unit, written out on their own: the two
# passes from the class nearest the source frequency, the lower-end rescan,
# and the normalisation over the window, in double precision. Output: one
# block per pinned test; doubles as repr().
import math
import os
import sys

sys.dont_write_bytecode = True  # leave no cache files in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from numerics import log_gamma_table, round_half_away  # noqa: E402

PROB_CUT = 1e-10
LOG_PROB_CUT = -23.025850929940457
WINDOW_FLOOR = 1e-30


def class_distribution(units, num_class, lg):
    """units: rows of (allele copies, gene copies), source sample first.
    Returns (error flag, windows [(lo, hi, arg-max)], distributions)."""
    k_top = num_class

    def ln(i):
        return lg[i] - lg[i - 1]

    ln_k = ln(k_top)
    windows, dists = [], []
    for row in units:
        x, n = row[0]
        present = any(a > 0 for a, _ in row[1:])
        unfixed = any(a < g for a, g in row[1:])
        base = lg[n] - n * ln_k - lg[x] - lg[n - x]

        def value(j):
            if j == 0:
                return (1.0, 0.0) if x == 0 and not present else (0.0, -1e300)
            if j == k_top:
                return (1.0, 0.0) if x == n and not unfixed else (0.0, -1e300)
            lp = base + x * ln(j) + (n - x) * ln(k_top - j)
            return (math.exp(lp) if lp > -100.0 else 0.0), lp

        c = 1 if n == 0 else min(max(round_half_away(x * k_top / n), 1), k_top - 1)
        dist = [0.0] * (k_top + 1)  # classes no pass reaches hold 0
        best, threshold, arg_max = -1.0, None, None
        ends = [0, k_top]
        for end, classes in enumerate((range(c, -1, -1), range(c + 1, k_top + 1))):
            for j in classes:
                p, lp = value(j)
                dist[j] = p
                if p > best:
                    best, threshold, arg_max = p, lp + LOG_PROB_CUT, j
                elif lp < threshold:
                    ends[end] = j
                    break
        for j in range(arg_max, -1, -1):
            if dist[j] < best * PROB_CUT:
                ends[0] = j
                break
        windows.append((ends[0], ends[1], arg_max))
        dists.append(dist)
    for (lo, hi, _), dist in zip(windows, dists):
        total = 0.0
        for j in range(lo, hi + 1):
            total += dist[j]
        if not total > WINDOW_FLOOR:
            return 1, windows, dists
        scale = 1 / total
        for j in range(lo, hi + 1):
            dist[j] *= scale
    return 0, windows, dists


def build(units, lg):
    """The driver: 100 classes, doubled after every failed attempt."""
    num_class = 100
    while True:
        if len(lg) <= num_class:
            raise SystemExit("log-gamma table too short for %d classes" % num_class)
        err, windows, dists = class_distribution(units, num_class, lg)
        if err == 0:
            return num_class, windows, dists
        num_class *= 2


TRANSCRIPTION_ROWS = [
    [(5, 40), (3, 30), (4, 30)],
    [(17, 1000), (1, 30), (2, 30)],
    [(500, 1000), (15, 30), (14, 30)],
    [(1, 3), (0, 30), (1, 30)],
    [(0, 40), (0, 30), (0, 30)],
    [(0, 40), (1, 30), (0, 30)],
    [(40, 40), (30, 30), (30, 30)],
    [(40, 40), (30, 30), (29, 30)],
    [(0, 0), (2, 30), (5, 30)],
]


def table_for(rows, top):
    return log_gamma_table(max([top] + [g for row in rows for _, g in row]))


def main():
    print("# SrcFreqDist.WindowsMatchAnIndependentTranscription: lo hi arg_max peak")
    err, windows, dists = class_distribution(
        TRANSCRIPTION_ROWS, 100, table_for(TRANSCRIPTION_ROWS, 1000))
    print("error flag", err)
    for (lo, hi, arg_max), dist in zip(windows, dists):
        print(lo, hi, arg_max, repr(dist[arg_max]))

    print("# SrcFreqDist.ReportsAWindowWithoutProbability: n, error flag at 100 classes")
    for n in (12000, 7960):
        rows = [[(5, 40), (3, 30), (4, 30)], [(0, n), (1, 30), (0, 30)]]
        print(n, class_distribution(rows, 100, table_for(rows, 100))[0])

    print("# BuildSourceDistribution.DoublesTheClassesUntilEveryWindowHoldsProbability:"
          " classes, window of unit 2")
    rows = [[(5, 40), (3, 30), (4, 30)], [(0, 12000), (1, 30), (0, 30)]]
    num_class, windows, _ = build(rows, table_for(rows, 100))
    print(num_class, windows[1][0], windows[1][1])


if __name__ == "__main__":
    main()
