# Values pinned in tests/test_profile_ci.cpp. Run: python3 tests/reference/profile_ci.py
#
# The profile-likelihood walk on each side of the estimate (step rules,
# bound rule, restarts from a better point, Powell re-optimising the other
# parameter under the migration model) and Neville's inverse interpolation
# of the crossing, written out on their own. The single-precision
# quantities of the walk (the estimate, inc, the step, the factors 1.1,
# 0.99, -0.1 and 1e-5) go through a single-precision round trip. The
# objective is the test's stand-in for FUNC (m := 0 under isolation, 1e100
# out of bounds, every call kept). Output: one block per pinned test;
# doubles as repr().
import math
import os
import sys
from fractions import Fraction

sys.dont_write_bytecode = True  # leave no cache files in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from numerics import f32  # noqa: E402
from powell import Minimiser, powell  # noqa: E402


TARGET_RISE = 2.0
BETTER_BY = 0.01
AT_LIMIT = 0.001
NEAR_LIMIT = f32(-0.1)
STEP_SLACK = f32(1e-5)
LOWER_FACTOR = f32(1.1)
UPPER_FACTOR = f32(0.99)
FIRST_INC = f32(0.005)
XI_PROFILE = (4.0, 0.001)
PAR_NAME = (" Ne", "  m")


class PolintFailure(Exception):
    pass


def neville(xa, ya, x):
    """The value at x of the polynomial through (xa[i], ya[i])."""
    n = len(xa)
    ns = 0
    dif = abs(x - xa[0])
    for i in range(n):
        dift = abs(x - xa[i])
        if dift < dif:
            ns, dif = i, dift
    c = list(ya)
    d = list(ya)
    y = ya[ns]
    ns -= 1
    for m in range(1, n):
        for i in range(n - m):
            ho = xa[i] - x
            hp = xa[i + m] - x
            w = c[i + 1] - d[i]
            den = ho - hp
            if abs(den) <= 1e-50:
                raise PolintFailure(" Failure in polint, program stopped.")
            den = w / den
            d[i] = hp * den
            c[i] = ho * den
        if 2 * (ns + 1) < n - m:
            dy = c[ns + 1]
        else:
            dy = d[ns]
            ns -= 1
        y += dy
    return y


class Estimate:
    def __init__(self, ne, m, best):
        self.ne_ml = f32(ne)
        self.m_ml = f32(m)
        self.best_obj = best


class Record:
    def __init__(self, two_max_ne):
        self.prof = {}
        self.kend = {}
        self.bnd = {(1, 1): 2.0, (2, 1): float(two_max_ne), (1, 2): 0.001, (2, 2): 1.0}

    def get(self, k, j, p):
        return self.prof.get((k, j, p), 0.0)


class FakeObjective:
    """FUNC's outer behaviour around a plain function of the pair."""

    def __init__(self, model, two_max_ne, fn):
        self.model, self.two_max_ne, self.fn = model, two_max_ne, fn
        self.calls = []

    def __call__(self, x, n=2, two_n=0):
        if self.model == 0:
            x[1] = 0.0
        self.calls.append(list(x))
        if x[0] < 2.0 or x[0] > self.two_max_ne or x[1] < 0.0 or x[1] > 1.0:
            return 1e100
        return self.fn(x)


class _Restart(Exception):
    def __init__(self, x, f):
        super().__init__()
        self.x, self.f = x, f


def profile_ci(est, model, two_max_ne, func, monitor=0):
    """Returns (record, header lines); est is replaced on every restart."""
    mn = Minimiser(func)
    headers = []

    def directions():
        return [[XI_PROFILE[0], 0.0], [0.0, XI_PROFILE[1]]]

    while True:
        rec = Record(two_max_ne)
        rec.prof[(0, 1, 1)] = est.ne_ml
        rec.prof[(0, 1, 2)] = est.m_ml
        rec.prof[(0, 2, 1)] = rec.prof[(0, 2, 2)] = est.best_obj
        first_step = (max(0.01 * rec.get(0, 1, 1), 2.0), max(0.05 * rec.get(0, 1, 2), 0.01))
        try:
            for p in ((1, 2) if model == 1 else (1,)):
                for s in (1, 2):
                    headers.append("Finding " + ("+" if s == 1 else "-")
                                   + "95% confidence interval for parameter" + PAR_NAME[p - 1])
                    rec.kend[(s, p)] = _side(rec, est, model, func, mn, directions, monitor,
                                             p, s, first_step[p - 1])
            return rec, headers
        except _Restart as r:
            x = r.x
            if model == 1:
                est.best_obj = powell(mn, x, directions(), model, 0, monitor)
            else:
                est.best_obj = r.f
            est.ne_ml = f32(x[0])
            est.m_ml = f32(x[1])


def _side(rec, est, model, func, mn, directions, monitor, p, s, first_step):
    """One side of parameter p; returns its KEnd."""
    i = p - 1
    direction = 1 if s == 1 else -1
    lower, upper = rec.bnd[(1, p)], rec.bnd[(2, p)]
    smallest = XI_PROFILE[i]
    estimate = rec.get(0, 1, p)
    x = [rec.get(0, 1, 1), rec.get(0, 1, 2)]
    k = 0
    fprev = rec.get(0, 2, p)
    inc = FIRST_INC
    inc_prev = 0.0
    step = f32(direction * first_step)
    while True:
        if inc <= 0.08:
            inc_prev = inc
            inc = f32(2 * inc)
        x[i] += step
        at_bound = False
        while True:
            if x[i] < lower:
                if LOWER_FACTOR * lower > estimate:
                    return 0
                x[i] = lower
                at_bound = True
                break
            if x[i] > upper:
                if estimate > UPPER_FACTOR * upper:
                    return 0
                x[i] = upper
                at_bound = True
                break
            f = func(x)
            if f + BETTER_BY < est.best_obj:
                raise _Restart(x, f)
            d = abs(f - fprev)
            if d > 2 * inc:
                if abs(step) > smallest + STEP_SLACK:
                    x[i] -= step
                    step = f32(math.copysign(max(abs(step) / 2, smallest), step))
                    x[i] += step
                    continue
                break
            if d > inc:
                step = f32(step / 2)  # for the next cycle
                break
            if d < inc_prev:
                grown = f32(max(f32(min(0.1 * x[i], abs(2 * step))), smallest))
                step = math.copysign(grown, step)
            x[i] += step
        if model == 1:
            f = powell(mn, x, directions(), model, p, monitor)
            if f + BETTER_BY < est.best_obj:
                raise _Restart(x, f)
        elif at_bound:
            f = func(x)
        k += direction
        rec.prof[(k, 1, p)] = x[i]
        rec.prof[(k, 2, p)] = f
        delta = f - TARGET_RISE - est.best_obj
        if -AT_LIMIT < delta < AT_LIMIT:
            return k
        if delta > NEAR_LIMIT:
            n = 2 if abs(k) <= 2 else 3
            steps = [k - j * direction for j in range(n)]
            target = est.best_obj + TARGET_RISE
            rec.prof[(k, 1, p)] = neville([rec.get(j, 2, p) for j in steps],
                                          [rec.get(j, 1, p) for j in steps], target)
            rec.prof[(k, 2, p)] = target
            return k
        if at_bound:
            return 0
        fprev = f


# ---- the test's fixtures ------------------------------------------------

def bowl(x):
    """Tilted bowl with minimum 50 at (1000, 0.2)."""
    a = (x[0] - 1000.0) / 100.0
    b = (x[1] - 0.2) / 0.05
    return 50.0 + a * a + b * b + a * b


def lagrange_exact(xs, ys, x):
    """The same polynomial's value in rational arithmetic."""
    xs = [Fraction(v) for v in xs]
    total = Fraction(0)
    for i, yi in enumerate(ys):
        term = Fraction(yi)
        for j, xj in enumerate(xs):
            if j != i:
                term *= (x - xj) / (xs[i] - xj)
        total += term
    return total


def run(model, fn, ne, m, best, two_max_ne=4000):
    fake = FakeObjective(model, two_max_ne, fn)
    est = Estimate(ne, m, best)
    rec, headers = profile_ci(est, model, two_max_ne, fake)
    return rec, headers, est, fake.calls


def steps_of(rec, p):
    return sorted(k for (k, j, q) in rec.prof if j == 1 and q == p)


def show_limits(rec, model):
    for p in ((1, 2) if model == 1 else (1, 2)):
        for s in (1, 2):
            k = rec.kend.get((s, p), 0)
            if k == 0:
                print("side", s, "p", p, "KEnd 0")
            else:
                print("side", s, "p", p, "KEnd", k, "limit", repr(rec.get(k, 1, p)),
                      "objective", repr(rec.get(k, 2, p)))


def main():
    print("# NevilleInterpolate.PolynomialsThroughThePoints")
    print(repr(neville([1.0, 3.0], [10.0, 20.0], 2.0)))
    print(repr(neville([3.0, 1.0, 0.0], [9.0, 1.0, 0.0], 2.0)))
    print(repr(neville([3.0, 1.0, 0.0], [9.0, 1.0, 0.0], 2.5)))
    print(repr(neville([52.3, 51.8, 51.1], [1150.0, 1130.0, 1110.0], 52.0)))
    print("in exact arithmetic", repr(float(lagrange_exact(["52.3", "51.8", "51.1"],
                                                          [1150, 1130, 1110], 52))))

    print("# NevilleInterpolate.CoincidentAbscissaeStopTheRun")
    try:
        print(repr(neville([51.0, 52.5, 51.0], [1.0, 2.0, 3.0], 52.0)))
    except PolintFailure as failure:
        print(str(failure))

    print("# ProfileConfidenceIntervals.MigrationBowlCrossesWhereTheProfileRisesByTwo")
    rec, headers, _, _ = run(1, bowl, 1000.0, 0.2, 50.0)
    show_limits(rec, 1)
    half_width = math.sqrt(8 / 3)  # 50 + 0.75 A^2 = 52
    print("analytic crossings:", repr(1000.0 + 100.0 * half_width), repr(1000.0 - 100.0 * half_width),
          repr(0.2 + 0.05 * half_width), repr(0.2 - 0.05 * half_width))
    worst = 0.0
    for p in (1, 2):
        for s in (1, 2):
            kend = rec.kend[(s, p)]
            for j in steps_of(rec, p):
                if j != 0 and j != kend and (j > 0) == (s == 1) and abs(j) < abs(kend):
                    v = rec.get(j, 1, p)
                    a = (v - 1000.0) / 100.0 if p == 1 else (v - 0.2) / 0.05
                    worst = max(worst, abs(rec.get(j, 2, p) - (50.0 + 0.75 * a * a)))
    print("largest departure of a recorded step from the profile", repr(worst))
    print("step 0:", repr(rec.get(0, 1, 1)), repr(rec.get(0, 1, 2)), repr(rec.get(0, 2, 1)),
          repr(rec.get(0, 2, 2)))
    print("bounds:", repr(rec.bnd[(1, 1)]), repr(rec.bnd[(2, 1)]), repr(rec.bnd[(1, 2)]),
          repr(rec.bnd[(2, 2)]))
    for line in headers:
        print()
        print(line)

    print("# ProfileConfidenceIntervals.IsolationProfilesTwoNeOnly")
    rec, headers, _, _ = run(0, lambda x: 50.0 + ((x[0] - 1000.0) / 100.0) ** 2, 1000.0, 0.0, 50.0)
    show_limits(rec, 0)
    print("analytic crossings:", repr(1000.0 + 100.0 * math.sqrt(2.0)),
          repr(1000.0 - 100.0 * math.sqrt(2.0)))
    print("headers", len(headers))

    print("# ProfileConfidenceIntervals.StepRulesOnASlowRise: the first 17 probes, steps 1..5")
    rec, _, _, calls = run(0, lambda x: 50.0 + 0.0003 * abs(x[0] - 1000.0), 1000.0, 0.0, 50.0,
                           100000)
    print(" ".join(repr(x[0]) for x in calls[:17]))
    print(" ".join(repr(rec.get(k, 1, 1)) for k in range(1, 6)))

    print("# ProfileConfidenceIntervals.OvershootHalvesTheStepDownToTheSmallest")
    rec, _, _, calls = run(0, lambda x: 50.3 if x[0] > 1005.0 else 50.0, 1000.0, 0.0, 50.0)
    print(" ".join(repr(x[0]) for x in calls[:7]))
    last = 1
    while rec.get(last + 1, 1, 1) != 0.0:
        last += 1
    print("step 1", repr(rec.get(1, 1, 1)), repr(rec.get(1, 2, 1)), "KEnd(1,1)",
          rec.kend[(1, 1)], "last step", last, repr(rec.get(last, 1, 1)))

    print("# ProfileConfidenceIntervals.BoundRule: ne side, KEnd, step +-1 value and objective,"
          " probes beyond the bound")
    for ne, side in ((2.1, 2), (2.5, 2), (1990.0, 1), (1980.0, 1)):
        ne_d = f32(ne)
        rec, _, _, calls = run(0, lambda x, ne_d=ne_d: 50.0 + 0.00001 * abs(x[0] - ne_d),
                               ne, 0.0, 50.0, 2000)
        k = 1 if side == 1 else -1
        beyond = sum(1 for x in calls if (x[0] > 2000.0 if side == 1 else x[0] < 2.0))
        print(repr(ne_d), side, rec.kend[(side, 1)], repr(rec.get(k, 1, 1)),
              repr(rec.get(k, 2, 1)), beyond)

    print("# ProfileConfidenceIntervals.ABetterProbeRestartsOnlyWhenLowerByMoreThanAHundredth")
    for dip in (0.01, 0.02):
        def dipped(x, dip=dip):
            a = (x[0] - 1000.0) / 100.0
            return 50.0 - dip if 1005.0 < x[0] < 1015.0 else 50.0 + a * a

        rec, headers, est, _ = run(0, dipped, 1000.0, 0.0, 50.0)
        k = rec.kend[(1, 1)]
        print("dip", dip, "upper headers", sum(1 for h in headers if h.startswith("Finding +95%")),
              "NeML", repr(est.ne_ml), "BestObj", repr(est.best_obj), "step 0",
              repr(rec.get(0, 1, 1)), repr(rec.get(0, 2, 1)), "upper limit",
              repr(rec.get(k, 1, 1)), repr(rec.get(k, 2, 1)))

    print("# ProfileConfidenceIntervals.MigrationRestartRunsPowellFromTheBetterPoint")
    rec, _, est, _ = run(1, bowl, 1000.0, 0.3, bowl([1000.0, f32(0.3)]))
    print("BestObj", repr(est.best_obj), "NeML", repr(est.ne_ml), "MML", repr(est.m_ml))
    print("upper 2Ne limit", repr(rec.get(rec.kend[(1, 1)], 1, 1)), "lower m limit",
          repr(rec.get(rec.kend[(2, 2)], 1, 2)))

    print("# ProfileConfidenceIntervals.AWalkOfMoreThanAHundredStepsIsKeptWhole")

    def plateaus(x):
        d = abs(x[0] - 1000.0)
        return 50.0 + 0.3 * (int(d / 8.0) % 2) + 0.0005 * d

    rec, _, _, _ = run(0, plateaus, 1000.0, 0.0, 50.0, 100000)
    k = rec.kend[(1, 1)]
    rising = all(rec.get(j, 1, 1) > rec.get(j - 1, 1, 1) for j in range(1, k + 1))
    print("KEnd", k, "rising", rising, "objective", repr(rec.get(k, 2, 1)), "after it",
          repr(rec.get(k + 1, 1, 1)))

    print("# ProfileConfidenceIntervals.LimitTakenAtAStepOrInterpolatedFromTheFirstStep")
    for slope in (0.25, 0.55):
        rec, _, _, _ = run(0, lambda x, slope=slope: 50.0 + slope * (x[0] - 1000.0)
                           if x[0] > 1000.0 else 50.0, 1000.0, 0.0, 50.0)
        k = rec.kend[(1, 1)]
        print(slope, "KEnd", k, "limit", repr(rec.get(k, 1, 1)), repr(rec.get(k, 2, 1)),
              "step 1", repr(rec.get(1, 1, 1)), "KEnd(2,1)", rec.kend[(2, 1)])

    print("# ProfileConfidenceIntervals.SameWalkAsAnIndependentTranscription:"
          " model, best, calls, headers, then the limits")

    def wavy(x):
        a = (x[0] - 1000.0) / 100.0
        b = (x[1] - 0.2) / 0.05
        return 50.0 + a * a + b * b + a * b + 0.2 * math.sin(a * 1.7) + 0.05 * a * a * a

    for model in (0, 1):
        m0 = f32(0.2) if model == 1 else 0.0
        rec, headers, est, calls = run(model, wavy, 1000.0, m0, wavy([1000.0, m0]))
        print(model, repr(est.best_obj), len(calls), len(headers))
        show_limits(rec, model)

    print("# ProfileConfidenceIntervals.BoundRuleForM: m side, headers, KEnd, step +-1 value")
    for m, side in ((0.00105, 2), (0.0012, 2), (0.995, 1), (0.99, 1)):
        m_d = f32(m)

        def flat_in_m(x, m_d=m_d):
            a = (x[0] - 1000.0) / 100.0
            return 50.0 + a * a + 0.00001 * abs(x[1] - m_d)

        rec, headers, _, _ = run(1, flat_in_m, 1000.0, m, 50.0)
        k = 1 if side == 1 else -1
        print(repr(m_d), side, len(headers), rec.kend[(side, 2)], repr(rec.get(k, 1, 2)))


if __name__ == "__main__":
    main()
