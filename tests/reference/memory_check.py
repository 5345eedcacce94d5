# Values pinned in tests/test_memory_check.cpp. Run: python3 tests/reference/memory_check.py
#
# The estimate of the transition matrix's non-zero cells for Y gene copies
# (the full matrix up to 500; above, Y rows times the band whose edge the
# search over the log-gamma table finds, scaled above 10,000 and by the
# model's single-precision factor), and the memory check's descending
# search for a limit whose test array fits, with the tests' stand-in for
# the allocator. The table is that of two focal samples of 50 with the
# last at generation 10 (log_gamma.py), read up to 10^6. Above 10^6 the
# table's differences have lost too many digits for the search to find the
# edge (it can stop at a band of 2 near 10^8); there the script bounds the
# band from below with exact logarithms instead, which shows that every
# such estimate saturates and is never allocated. Takes under a
# minute. Output: one block per pinned test.
import math
import os
import sys

sys.dont_write_bytecode = True  # leave no cache files in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from numerics import f32, log_gamma_table, round_half_away  # noqa: E402
from log_gamma import gamma_shift  # noqa: E402

TWICE_LOG_PROB_CUT = -46.051701859880914
CELL_LIMIT = 2147483646
MAX_TEST_CELLS = 199999999
CHECK_MIGRATION = 0.1
SEARCH_TOP = 1000000


class Tables:
    """Log-gamma tables by shift, up to SEARCH_TOP, and the band cells
    found in them."""

    def __init__(self):
        self.tables = {}
        self.bands = {}

    def band_cells(self, y, shift):
        key = (shift, y)
        if key not in self.bands:
            self.bands[key] = (searched_band_cells(y, self.table(shift)) if y <= SEARCH_TOP
                               else exact_band_cells_bound(y, shift))
        return self.bands[key]

    def table(self, shift):
        if shift not in self.tables:
            self.tables[shift] = log_gamma_table(SEARCH_TOP, shift)
        return self.tables[shift]


def searched_band_cells(y, lg):
    """Y times the band 2 (V + 1) - Y at the first V from the centre whose
    log-probability step has fallen below the threshold; the threshold
    itself when no V qualifies."""
    c = y // 2
    e = TWICE_LOG_PROB_CUT * (1.0 / y) + 2.0 * (lg[c] - lg[c - 1])
    for v in range(c, y - 1):
        d = (lg[v + 1] - lg[v]) + lg[y - v - 1] - lg[y - v - 2]
        if e >= d:
            return float((2 * (v + 1) - y) * y)
    return e


def exact_band_cells_bound(y, shift):
    """A lower bound of the band's cells with exact logarithms: the edge V
    has (V + 1 + s)(Y - V - 1 + s) <= (c + s)^2 exp(-46.05/Y), s = shift - 1,
    so half the band, V + 1 - Y/2, is at least (c + s) sqrt(1 - exp(-46.05/Y))."""
    centre = y // 2 + shift - 1.0
    return 2.0 * centre * math.sqrt(-math.expm1(TWICE_LOG_PROB_CUT / y)) * y


def cell_estimate(y, model, m, tables, shift):
    if y <= 500:
        full = (y + 1) * (y + 1)
        return full if full < CELL_LIMIT else -1
    e = tables.band_cells(y, shift)
    if not e < CELL_LIMIT:
        return -1
    k = round_half_away(e if y <= 10000 else (1.0 / y) ** f32(0.1) * e)
    if model == 1:
        factor = f32(0.89) if m <= f32(0.1) else None
    else:
        factor = f32(0.89) if y < 1000 else f32(0.8)
    return k if factor is None else int(f32(f32(k) * factor))


def memory_step(two_max_ne):
    return min(max(round_half_away(f32(f32(two_max_ne) * f32(0.02))), 2), 500)


def memory_check(two_max_ne, model, fits, tables, shift):
    """The limit after the check, the MaxNe after it, the test requests
    (cells + 1 each) and the message's two numbers (None when it stays)."""
    requests = []

    def allocated(y):
        cells = cell_estimate(y, model, CHECK_MIGRATION, tables, shift)
        if not 1 <= cells <= MAX_TEST_CELLS:
            return False
        requests.append(cells + 1)
        return fits(cells + 1, len(requests))

    if allocated(two_max_ne):
        return two_max_ne, two_max_ne // 2, requests, None
    w = memory_step(two_max_ne)
    y = two_max_ne
    while y >= 2 and not allocated(y):
        y -= w
    max_ne = round_half_away(f32(f32(y) * f32(0.5)))
    return y, max_ne, requests, (two_max_ne // 2, max_ne)


def estimates(ys, tables, shift, m_iso):
    for y in ys:
        print(y, *(cell_estimate(y, model, m, tables, shift)
                   for model, m in ((0, m_iso), (1, 0.1), (1, 0.2))))


def main():
    tables = Tables()
    shift = gamma_shift(0, [0, 50, 50], 10)

    print("# TransCellEstimate.BandCountsAndModelFactors: Y, isolation, migration m = 0.1,"
          " m = 0.2 (isolation the same at m = 0.7)")
    estimates((500, 501, 1000, 9999, 10000, 10001, 20000), tables, shift, 0.7)
    print(2, cell_estimate(2, 0, 0.0, tables, shift))

    print("# TransCellEstimate.BandSearchValuesUpToAMillion: Y, isolation, migration m = 0.1,"
          " m = 0.2")
    estimates((2, 500, 501, 1000, 1001, 10000, 10001, 50000, 76183, 92413, 100000, 200000,
               457788, 457789, 464320, 464321, 500000, 999999, 1000000), tables, shift, 0.1)

    print("# TransCellEstimate.MigrationFactorAtTheSinglePrecisionTenth: at 0.1f, just above")
    tenth = f32(0.1)
    print(cell_estimate(1000, 1, tenth, tables, shift),
          cell_estimate(1000, 1, math.nextafter(tenth, 1.0), tables, shift))

    print("# TransCellEstimate.TooManyCellsGiveMinusOne")
    print(cell_estimate(1000000, 0, 0.1, tables, shift))

    print("# TransCellEstimate.SaturatesForEveryLargerCount: the estimates of Y = 464321 to"
          " 10^6 by 4999 in both models, then of the larger counts")
    print(sorted({cell_estimate(y, model, m, tables, shift) for y in range(464321, 1000001, 4999)
                  for model, m in ((0, 0.1), (1, 0.2))}))
    print(sorted({cell_estimate(y, model, m, tables, shift)
                  for y in (1000001, 9000000, 90000000, 100000000, 120000000, 160000000,
                            200000000, 2147483646, 2147483647)
                  for model, m in ((0, 0.1), (1, 0.1), (1, 0.2))}))

    print("# MemoryStep.TwoPercentBetweenTwoAndFiveHundred: TwoMaxNe, step")
    for two_max_ne in (60, 10000, 100000, 125, 175, 25000, 0):
        print(two_max_ne, memory_step(two_max_ne))

    def check(model, max_ne, fits, check_shift=shift):
        return memory_check(2 * max_ne, model, fits, tables, check_shift)

    print("# MemoryCheck.FittingMatrixChangesNothing: TwoMaxNe, MaxNe, requests, message")
    print(*check(0, 5000, lambda count, call: True))

    print("# MemoryCheck.NoCandidateFits: MaximumNe, candidates, TwoMaxNe, MaxNe, message")
    for max_ne in (30, 5000, 50000, 5101):
        two_max_ne, new_max_ne, requests, message = check(0, max_ne, lambda count, call: False)
        print(max_ne, len(requests) - 1, two_max_ne, new_max_ne, message)

    print("# MemoryCheck.LowersToTheFirstCandidateThatFits: requests, TwoMaxNe, MaxNe, message")
    limit = cell_estimate(9000, 0, 0.1, tables, shift) + 1
    two_max_ne, new_max_ne, requests, message = check(0, 5000, lambda count, call: count <= limit)
    print(len(requests), two_max_ne, new_max_ne, message)

    print("# MemoryCheck.RetestOfTheSameLimitStillWarnsAndWaits: TwoMaxNe, MaxNe, requests,"
          " message")
    print(*check(1, 5000, lambda count, call: call > 1))

    print("# MemoryCheck.OversizedEstimatesAreNeverAllocated: model, TwoMaxNe, MaxNe, requests")
    for model in (0, 1):
        two_max_ne, new_max_ne, requests, _ = check(model, 500000, lambda count, call: True)
        print(model, two_max_ne, new_max_ne, requests, "(cells %d)" % (requests[0] - 1))

    print("# InitialiseLikelihood.MaximumNeOf10To8IsLoweredBeforeTheTableIsBuilt: model,"
          " TwoMaxNe, MaxNe, last request, message; the smallest bound of the cells above 10^6"
          " over the saturation limit")
    for model, sizes in ((0, [0, 50, 50]), (1, [40, 50, 50])):
        run_shift = gamma_shift(model, sizes, 10)
        two_max_ne, new_max_ne, requests, message = check(
            model, 100000000, lambda count, call: count <= 25000001, run_shift)
        above = min(tables.band_cells(y, run_shift)
                    for y in range(2 * 100000000, SEARCH_TOP, -memory_step(2 * 100000000)))
        print(model, two_max_ne, new_max_ne, requests[-1], message,
              "%.3f" % (above / CELL_LIMIT))


if __name__ == "__main__":
    main()
