# Values pinned in tests/test_log_gamma.cpp. Run: python3 tests/reference/log_gamma.py
#
# The shift of the log-gamma table's argument from the harmonic mean of
# the used sample sizes and the single-precision square root of the last
# generation less 0.8 (through the C library's sqrtf), and the table's
# excess over ln 2! that it gives. memory_check.py imports it. Output: one
# block per pinned test; doubles as repr().
import math
import os
import sys

sys.dont_write_bytecode = True  # leave no cache files in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from numerics import f32, log_gamma_series, sqrtf  # noqa: E402


def gamma_shift(model, sizes, last_generation):
    """sizes[0..S], sample 0 the source (used under migration only)."""
    num_smp = len(sizes) - 1
    reciprocals = 0.0
    for s in range(1 - model, num_smp + 1):
        reciprocals += 1.0 / sizes[s]
    h = (num_smp + model) / reciprocals
    root = sqrtf(f32(f32(last_generation) - f32(0.8)))
    return (0.025 / ((h - h ** 0.75) * root) + 1.0) + 0.0000005


def main():
    print("# GammaShift.FromSampleSizesAndLastGeneration: model, sizes, last generation, shift")
    for model, sizes, last in ((0, [0, 50, 50], 10), (1, [30, 50, 40], 5), (0, [0, 1, 50], 3)):
        print(model, sizes, last, repr(gamma_shift(model, sizes, last)))

    print("# LogGammaTable.CloseToLogFactorials: shift, LogGamma(2) - ln 2,"
          " LogGamma(100) - LogGamma(99) - ln 100")
    shift = gamma_shift(0, [0, 50, 50], 10)
    print(repr(shift), repr(log_gamma_series(2 + shift) - math.log(2.0)),
          repr((log_gamma_series(100 + shift) - log_gamma_series(99 + shift)) - math.log(100.0)))


if __name__ == "__main__":
    main()
