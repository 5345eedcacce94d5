# Values pinned in tests/test_moment_estimator.cpp. Run: python3 tests/reference/moment_estimator.py
#
# The moment estimates of Ne and m from consecutive pairs of focal samples,
# written out on their own with every operation rounded to single
# precision (the power through the C library's powf; the integer powers by
# repeated squaring in double, then rounded). As the tests define their
# fixtures: a pair of samples of the same generation is not used, and a
# slot whose locus has no gene copy in a sample it reads (under migration
# also the source) is left out of that pair. The fixtures are the tests'
# loci over the samples 0..S. Output: one block per pinned test; estimates
# as repr() of the single-precision values, screen lines between quotes.
import math
import os
import sys

sys.dont_write_bytecode = True  # leave no cache files in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from numerics import f32, powf  # noqa: E402
from fixed_format import fixed_text  # noqa: E402

TINY = f32(1e-8)


def slot_rows(loci):
    """(allele counts, gene counts) over samples 0..S for every slot."""
    return [(row, genes) for genes, rows in loci for row in rows]


def power_by_squaring(base, n):
    result = 1.0
    while n > 0:
        if n & 1:
            result *= base
        n >>= 1
        if n > 0:
            base *= base
    return result


def div(a, b):
    """a / b in single precision; 0 / 0 has no value."""
    if b == 0:
        return math.nan if a == 0 else math.copysign(math.inf, a)
    return f32(a / b)


def isolation_pair(slots, i, t):
    c, a = 0, 0.0
    for counts, genes in slots:
        if genes[i] <= 0 or genes[i + 1] <= 0:
            continue
        na, nb = f32(genes[i]), f32(genes[i + 1])
        x, y = div(f32(counts[i]), na), div(f32(counts[i + 1]), nb)
        xy = f32(x + y)
        if not (xy >= TINY and xy < 2.0):
            continue
        c += 1
        change = f32(f32(f32(y - x) * f32(y - x)) * 2.0)
        a = f32(a + f32(change * f32(div(1.0, f32(y + x)) + div(1.0, f32(2.0 - f32(y + x))))))
        a = f32(a - div(1.0, na))
        a = f32(a - div(1.0, nb))
    if c == 0:
        return math.nan  # no slot in range: nothing to add
    return div(div(a, f32(c)), f32(t))


def migration_pair(slots, i, t):
    """(used, mp, u) of the pair (i, i + 1)."""
    v = sd2 = sdy = uu = w = 0.0
    for counts, genes in slots:
        if genes[i] <= 0 or genes[i + 1] <= 0 or genes[0] <= 0:
            continue
        na, nb = f32(genes[i]), f32(genes[i + 1])
        x, y = div(f32(counts[i]), na), div(f32(counts[i + 1]), nb)
        d = f32(div(f32(counts[0]), f32(genes[0])) - x)
        ad = abs(d)
        v = f32(v - f32(ad * ad))
        if ad > TINY:
            sd2 = f32(sd2 + f32(d * d))
            sdy = f32(sdy + f32(f32(d * d) * div(f32(y - x), d)))
        uu = f32(uu + f32(f32(y - x) * f32(y - x)))
        uu = f32(uu - div(f32(x * f32(1.0 - x)), na))
        uu = f32(uu - div(f32(y * f32(1.0 - y)), nb))
        w = f32(w + f32(f32(f32(x * f32(1.0 - x)) + f32(y * f32(1.0 - y))) * 0.5))
    if not sd2 > 0:
        return False, 0.0, 0.0
    b = div(sdy, sd2)
    mp = f32(1.0 - powf(abs(f32(1.0 - b)), div(1.0, f32(t))))
    if abs(mp) > TINY:
        base = f32(1.0 - mp)
        p1 = f32(power_by_squaring(base, t))
        p2 = f32(power_by_squaring(base, 2 * t))
        top = f32(uu + f32(v * f32(f32(1.0 - p1) * f32(1.0 - p1))))
        bottom = div(f32(w * f32(1.0 - p2)), f32(mp * f32(2.0 - mp)))
        u = div(top, bottom)
    else:
        u = div(uu, f32(w * f32(t)))
    return True, mp, u


def moment_estimate(model, generations, loci):
    """(NeMom, MMom); generations[1..S] (entry 0 unused)."""
    slots = slot_rows(loci)
    num_smp = len(generations) - 1
    pairs, usum, msum = 0, 0.0, 0.0
    for i in range(1, num_smp):
        t = generations[i + 1] - generations[i]
        if t <= 0:
            continue
        if model == 1:
            used, mp, u = migration_pair(slots, i, t)
            if not used:
                continue
            msum = f32(msum + mp)
        else:
            u = isolation_pair(slots, i, t)
        pairs += 1
        if u > 0:
            usum = f32(usum + u)
    if pairs == 0:
        return -1.0, -10.0
    ne = f32(div(f32(pairs), usum) * 0.5) if usum > TINY else -1.0
    m = div(msum, f32(pairs)) if model == 1 else 0.0
    return ne, m


def screen_lines(model, generations, loci, monitor):
    ne, m = moment_estimate(model, generations, loci)
    lines = []
    if monitor >= 1:
        line = "Moment estimates: Ne = " + fixed_text(ne, 12, 2)
        if model == 1:
            line += "  m = " + fixed_text(m, 12, 4)
        lines.append(line)
    if ne < 0:
        lines.append("  Ne < 0 indicates an infinitely large estimate of Ne")
    if model == 1 and m < 0:
        lines.append("  m < 0 indicates NO valid estimate of migration rate")
    return lines


DRIFTING = ([0, 40, 40, 40], [[0, 10, 20, 20], [0, 30, 20, 20]])
MIGRATING = [([60, 40, 50], [[30, 8, 35], [30, 32, 15]]),
             ([56, 38, 48], [[20, 10, 30], [30, 20, 10], [6, 8, 8]])]
B_OUTSIDE = [([40, 40, 40], [[20, 18, 30], [20, 22, 10]])]


def show(*estimate):
    print(" ".join(repr(v) for v in estimate))


def main():
    print("# MomentEstimate.IsolationModel: Ne, m of the three-sample fixture, then of the"
          " drifting locus")
    show(*moment_estimate(0, [0, 0, 3, 7],
                          [([0, 40, 50, 60], [[0, 12, 20, 33], [0, 28, 30, 27]]),
                           ([0, 38, 0, 56], [[0, 10, 0, 20], [0, 28, 0, 30], [0, 0, 0, 6]]),
                           ([0, 40, 50, 60], [[0, 0, 0, 9], [0, 40, 50, 51]])]))
    show(*moment_estimate(0, [0, 0, 2], [DRIFTING]))

    print("# MomentEstimate.NegativePairCountsWithoutAdding: Ne, m of two pairs;"
          " twice the one-pair Ne")
    ne1, _ = moment_estimate(0, [0, 0, 2], [DRIFTING])
    show(*moment_estimate(0, [0, 0, 2, 4], [DRIFTING]))
    show(f32(2.0 * ne1))

    print("# MomentEstimate.NoUsableEstimate: case, Ne, m")
    cases = [
        ("one sample", 0, [0, 0], [([0, 40], [[0, 10], [0, 30]])]),
        ("one sample, migration", 1, [0, 0], [([40, 40], [[10, 10], [30, 30]])]),
        ("unchanged frequencies", 0, [0, 0, 5], [([0, 40, 40], [[0, 20, 20], [0, 20, 20]])]),
        ("no slot in range", 0, [0, 0, 5], [([0, 40, 40], [[0, 0, 0], [0, 40, 40]])]),
        ("same generation", 0, [0, 0, 0], [DRIFTING]),
        ("focal equal to source", 1, [0, 0, 3, 6], [([40, 40, 40, 40], [[10, 10, 10, 25]])]),
    ]
    for what, model, generations, loci in cases:
        print(what, *(repr(v) for v in moment_estimate(model, generations, loci)))

    print("# MomentEstimate.MigrationModel: Ne, m of the two-locus fixture, b outside 0..2,"
          " b = 1")
    show(*moment_estimate(1, [0, 0, 4], MIGRATING))
    show(*moment_estimate(1, [0, 0, 2], B_OUTSIDE))
    show(*moment_estimate(1, [0, 0, 3], [([40, 40, 40], [[10, 20, 10], [30, 20, 30]])]))

    print("# MomentEstimate.MigrationPairWithoutChange: Ne, m")
    show(*moment_estimate(1, [0, 0, 3, 7],
                          [([60, 40, 40, 50], [[30, 8, 8, 35], [30, 32, 32, 15]]),
                           ([56, 38, 38, 48], [[20, 10, 10, 30], [30, 20, 20, 10],
                                               [6, 8, 8, 8]])]))

    print("# MomentEstimate.MigrationSlotWithoutCopiesIsLeftOut: Ne, m without the locus,"
          " with it (no source copies), with it (none in focal sample 1)")
    show(*moment_estimate(1, [0, 0, 4], MIGRATING))
    show(*moment_estimate(1, [0, 0, 4], MIGRATING[:1] + [([0, 40, 50], [[0, 15, 20],
                                                                      [0, 25, 30]])]
                          + MIGRATING[1:]))
    show(*moment_estimate(1, [0, 0, 4], MIGRATING[:1] + [([60, 0, 50], [[30, 0, 20],
                                                                       [30, 0, 30]])]
                          + MIGRATING[1:]))

    print("# MomentEstimateStep.ScreenLines: fixture, Monitor, the lines after the heading")
    fixtures = {
        "iso": (0, [0, 0, 2], [DRIFTING]),
        "mig": (1, [0, 0, 2], B_OUTSIDE),
        "single": (1, [0, 0], [([40, 40], [[10, 10], [30, 30]])]),
        "flat": (0, [0, 0, 5], [([0, 40, 40], [[0, 20, 20], [0, 20, 20]])]),
    }
    for name, monitor in (("iso", 0), ("iso", 1), ("iso", 3), ("mig", 0), ("mig", 1),
                          ("single", 0), ("single", 1), ("flat", 1)):
        print(name, monitor, ['"%s"' % line for line in screen_lines(*fixtures[name], monitor)])


if __name__ == "__main__":
    main()
