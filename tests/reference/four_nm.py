# Values pinned in tests/test_four_nm.cpp. Run: python3 tests/reference/four_nm.py
#
# The negative log-likelihood of theta = 4Nm with its two pairs of cut-off
# passes, and the Brent search that minimises it, written out on their own
# in plain double precision (no single-precision step is involved). Output:
# one block per pinned test, doubles as repr() so that they read back
# bit for bit.
import math
import os
import sys

sys.dont_write_bytecode = True  # leave no cache files in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from numerics import brent, log_gamma_series, log_gamma_table, round_half_away  # noqa: E402

LOWEST_THETA = 0.01
HIGHEST_THETA = 1000.0
OUT_OF_RANGE = 1e100


def exponent_field(v):
    """v as d.dddd, E, sign, two digits in 11 columns; a three-digit
    exponent drops the E."""
    if math.isinf(v):
        return "%11s" % ("Infinity" if v > 0 else "-Infinity")
    text = "%.4E" % v
    mantissa, exponent = text.split("E")
    if abs(int(exponent)) >= 100:
        text = mantissa + exponent
    return "%11s" % text


def focal_grid():
    ln = [0.0] * 51
    ln[0] = -6.21460808352103
    ln[50] = -0.002002002700535075
    for l in range(1, 50):
        ln[l] = math.log(l * 0.02)
    return ln


def cut_sum(start, term_at):
    """The sum of term_at(i) over i = start, start - 1, ..., 0, then
    start + 1, ..., 50, in that order. Each of the two passes ends after the
    first term below 1e-5 of the largest term so far; the largest carries
    over from the first pass into the second."""
    total = 0.0
    largest = -1.0
    cut = -1.0
    for points in (range(start, -1, -1), range(start + 1, 51)):
        for i in points:
            term = term_at(i)
            total += term
            if term < cut:
                break
            if term > largest:
                largest = term
                cut = 1e-5 * largest
    return total


class FourNmLikelihood:
    """Units are (x0, n0, x1, n1, weight): the source sample and the first
    focal sample of each unit."""

    def __init__(self, units, log_gamma):
        self.units = units
        self.lg = log_gamma
        self.grid = focal_grid()
        self.screen = []

    def ln_whole(self, i):
        return self.lg[i] - self.lg[i - 1]

    def __call__(self, theta):
        line = "  4Nm=" + exponent_field(theta)
        if theta < LOWEST_THETA or theta > HIGHEST_THETA:
            self.screen.append(line + "  LogL=" + exponent_field(OUT_OF_RANGE))
            return OUT_OF_RANGE
        lg, ln, grid = self.lg, self.ln_whole, self.grid
        ln50 = ln(50)
        g_theta = log_gamma_series(theta)
        ll = 0.0
        for x0, n0, x1, n1, weight in self.units:
            k0 = 1 if n0 == 0 else min(max(round_half_away(50 * x0 / n0), 1), 49)
            l0 = 1 if n1 == 0 else min(max(round_half_away(50 * x1 / n1), 1), 49)
            base0 = lg[n0] - lg[x0] - lg[n0 - x0] - n0 * ln50
            base1 = lg[n1] - lg[x1] - lg[n1 - x1] - n1 * ln50

            def outer_term(k):
                q = 0.002 if k == 0 else (0.998 if k == 50 else 0.02 * k)
                a = theta * q
                b = (1 - q) * theta
                ln_beta = g_theta - log_gamma_series(a) - log_gamma_series(b)
                if k == 0:
                    ps = 1.0 if x0 == 0 else 0.0
                elif k == 50:
                    ps = 1.0 if x0 == n0 else 0.0
                else:
                    lp = base0 + x0 * ln(k) + (n0 - x0) * ln(50 - k)
                    ps = math.exp(lp) if lp > -100.0 else 0.0

                def inner_term(l):
                    if l == 0:
                        lq = 0.0 if x1 == 0 else -1e300
                    elif l == 50:
                        lq = 0.0 if x1 == n1 else -1e300
                    else:
                        lq = base1 + x1 * ln(l) + (n1 - x1) * ln(50 - l)
                    return math.exp((a - 1) * grid[l] + ln_beta + (b - 1) * grid[50 - l] + lq)

                return ps * cut_sum(l0, inner_term)

            total = cut_sum(k0, outer_term)
            ll = ll + weight * (math.log(total) if total > 0.0 else -math.inf)
        value = -ll
        self.screen.append(line + "  LogL=" + exponent_field(value))
        return value


def minimise_four_nm(f, max_iterations=100):
    """Brent's method on 0.01..1000 from 5.0. Returns (x, converged)."""
    x, _, converged = brent(f, LOWEST_THETA, HIGHEST_THETA, 5.0, f(5.0), 0.01, max_iterations)
    return x, converged


# The test's seven units: (x0, n0, x1, n1, weight).
UNITS = [
    (20, 100, 5, 60, 1.0),
    (45, 100, 28, 60, 1.0),
    (0, 0, 3, 60, 0.5),
    (100, 100, 60, 60, 1.0),
    (0, 80, 0, 60, 2.0 / 3),
    (7, 200, 1, 60, 1.0),
    (30, 80, 0, 60, 1.0),
]


def table_for(units):
    return log_gamma_table(max([50] + [u[1] for u in units] + [u[3] for u in units]))


def main():
    print("# NegLogL4Nm.MatchesAnIndependentTranscriptionOfThePasses: theta value")
    f = FourNmLikelihood(UNITS, table_for(UNITS))
    for theta in (0.01, 0.3, 5.0, 12.5, 80.0, 1000.0):
        print(repr(theta), repr(f(theta)))

    print("# NegLogL4Nm.OutsideTheRangeIsOneE100: screen lines")
    f = FourNmLikelihood(UNITS, table_for(UNITS))
    for theta in (math.nextafter(0.01, 0.0), math.nextafter(1000.0, 2000.0), 0.005, 2000.0):
        f(theta)
    for line in f.screen:
        print(line)

    print("# NegLogL4Nm.UnitWithoutAnyProbabilityGivesInfinity: value, screen line")
    one = [(1, 100000, 1, 60, 1.0)]
    f = FourNmLikelihood(one, table_for(one))
    print(repr(f(5.0)))
    print(f.screen[0])

    print("# MinimiseFourNm.VisitsTheSamePointsAsAnIndependentTranscription: c, then the points")
    for c in (7.0, 0.0101):
        points = []

        def cubic(t, c=c, points=points):
            points.append(t)
            return (t - c) * (t - c) * (t + 3.0)

        _, converged = minimise_four_nm(cubic)
        print(repr(c), "converged" if converged else "BRENT EXCEED MAXIMUM ITERATIONS")
        for t in points:
            print(repr(t))

    print("# MinimiseFourNm.RunningOutOfIterationsKeepsTheBestPoint: (t - 7)^2")
    calls = []
    x, converged = minimise_four_nm(lambda t: calls.append(t) or (t - 7.0) * (t - 7.0))
    print("unlimited: calls", len(calls), "converged" if converged else "not converged",
          "x", repr(x), "Estimated 4Nm=%10.2f" % x)
    for limit in (1, 3, 5):
        calls = []
        x, converged = minimise_four_nm(lambda t: calls.append(t) or (t - 7.0) * (t - 7.0), limit)
        best = min(calls, key=lambda t: (t - 7.0) * (t - 7.0))
        print("limit", limit, "calls", len(calls), "converged" if converged else "not converged",
              "x is the best point" if x == best else "x is NOT the best point")


if __name__ == "__main__":
    main()
