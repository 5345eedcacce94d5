# Values pinned in tests/test_powell.cpp. Run: python3 tests/reference/powell.py
#
# Powell's direction-set method over the pair (2Ne, m) with its line
# minimisation (bracketing by golden-section expansion, then Brent's method),
# written out on their own in double precision; profile_ci.py imports it.
# The clock of the progress lines is frozen at 0, as in the test's harness.
# Output: one block per pinned test; doubles as repr().
import math
import os
from fractions import Fraction
import sys

sys.dont_write_bytecode = True  # leave no cache files in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from numerics import brent, round_half_away  # noqa: E402

GOLD = 1.618034
PARABOLA_LIMIT = 100.0
TINY = 1e-20
LINE_TOLERANCE = 1e-6
BRENT_ITERATIONS = 100


def nearest_two_n(two_ne):
    """The 2N the objective is called with."""
    return round_half_away(two_ne)


def fixed_stripped(v, width, decimals):
    return ("%*.*f" % (width, decimals, v)).strip()


class Minimiser:
    """The objective func(x, n, two_n) (x a list that it may change), the
    screen lines, and the current line PCom + t XiCom."""

    def __init__(self, func):
        self.func = func
        self.screen = []
        self.ncom = 2
        self.pcom = [0.0, 0.0]
        self.xicom = [0.0, 0.0]

    def evaluate(self, x):
        return self.func(x, 2, nearest_two_n(x[0]))

    def f1dim(self, t):
        x = [self.pcom[0] + t * self.xicom[0], self.pcom[1] + t * self.xicom[1]]
        return self.evaluate(x)


def mnbrak(mn, a, b):
    """Brackets a minimum of F1Dim from a, b; returns a, b, c, fa, fb, fc."""
    f = mn.f1dim
    fa = f(a)
    fb = f(b)
    if fb > fa:
        a, b = b, a
        fa, fb = fb, fa
    c = b + GOLD * (b - a)
    fc = f(c)
    while fc <= fb:
        r = (b - a) * (fb - fc)
        q = (b - c) * (fb - fa)
        g = max(abs(q - r), TINY)
        if q - r < 0:
            g = -g
        u = b - ((b - c) * q - (b - a) * r) / (2 * g)
        ulim = b + PARABOLA_LIMIT * (c - b)
        if (b - u) * (u - c) > 0:
            fu = f(u)
            if fu < fc:
                return b, u, c, fb, fu, fc
            if fu > fb:
                return a, b, u, fa, fb, fu
            u = c + GOLD * (c - b)
            fu = f(u)
        elif (c - u) * (u - ulim) > 0:
            fu = f(u)
            if fu < fc:
                b = c
                c = u
                u = c + GOLD * (c - b)
                fb = fc
                fc = fu
                fu = f(u)
        elif (u - ulim) * (ulim - c) >= 0:
            u = ulim
            fu = f(u)
        else:
            u = c + GOLD * (c - b)
            fu = f(u)
        a, b, c = b, c, u
        fa, fb, fc = fb, fc, fu
    return a, b, c, fa, fb, fc


def linmin(mn, p, xi, tol=LINE_TOLERANCE):
    """Minimises along xi from p: p and xi (lists) become the minimum and the
    displacement taken; returns the objective there."""
    mn.ncom = 2
    mn.pcom = list(p)
    mn.xicom = list(xi)
    a, b, c, _, _, _ = mnbrak(mn, 1.0, 0.0)
    f = mn.f1dim
    x, fx, converged = brent(f, min(a, c), max(a, c), b, f(b), tol, BRENT_ITERATIONS)
    if not converged:
        mn.screen.append(" BRENT EXCEED MAXIMUM ITERATIONS")
    xi[0], xi[1] = x * xi[0], x * xi[1]
    p[0], p[1] = p[0] + xi[0], p[1] + xi[1]
    return fx


def powell(mn, p, xi, mig, ifix, monitor):
    """Minimises from p (list, changed) with the directions xi (xi[i] is
    direction i + 1, changed); returns the objective at the returned p."""
    fret = mn.evaluate(p)
    pt = list(p)
    it = 0
    while True:
        it += 1
        fp = fret
        largest = 0.0
        ibig = 0
        for i in (1, 2):
            if i == ifix:
                continue
            fptt = fret
            fret = linmin(mn, p, list(xi[i - 1]))
            if abs(fptt - fret) > largest:
                largest = abs(fptt - fret)
                ibig = i
            if monitor >= 1:
                mn.screen.append("Iter = %d  Line minimization = %d  Log(L) = %s  TimeTaken(S) = 0"
                                 % (it, i, fixed_stripped(-fret, 16, 6)))
            if mig == 0:
                return fret
        if ifix >= 1:
            return fret
        if 2 * abs(fp - fret) <= 1e-6 * (abs(fp) + abs(fret)):
            return fret
        if it == 200:
            mn.screen.append(" POWELL EXCEEDING MAXIMUM ITERATIONS")
        ptt = [2 * p[0] - pt[0], 2 * p[1] - pt[1]]
        xit = [p[0] - pt[0], p[1] - pt[1]]
        pt = list(p)
        fptt = mn.evaluate(ptt)
        if fptt >= fp:
            continue
        gap = fp - fret - largest
        drop = fp - fptt
        t = 2 * (fp - 2 * fret + fptt) * (gap * gap) - largest * (drop * drop)
        if t >= 0:
            continue
        fret = linmin(mn, p, xit)
        xi[ibig - 1] = list(xi[1])
        xi[1] = list(xit)


# ---- the test's fixtures ------------------------------------------------

def bowl(x):
    """A tilted bowl with its minimum 10 at (3, -1)."""
    a = x[0] - 3.0
    b = x[1] + 1.0
    return 10.0 + a * a + 2.0 * b * b + a * b


def harness(fn):
    """A minimiser over a plain function of the pair, recording the calls."""
    calls = []

    def func(x, n, two_n):
        calls.append(list(x))
        return fn(x)

    mn = Minimiser(func)
    return mn, calls


def unit_directions():
    return [[1.0, 0.0], [0.0, 1.0]]


def show_bracket(mn, a, b):
    a, b, c, fa, fb, fc = mnbrak(mn, a, b)
    print("a", repr(a), "b", repr(b), "c", repr(c))
    print("fa", repr(fa), "fb", repr(fb), "fc", repr(fc))


def main():
    print("# MnBrak.ParabolicStepLandsOnTheMinimumAndOneMoreExpansionClosesTheBracket")
    mn, _ = harness(lambda x: (x[0] - 10.0) * (x[0] - 10.0))
    mn.pcom, mn.xicom = [0.0, 0.0], [1.0, 0.0]
    show_bracket(mn, 1.0, 0.0)
    gold = Fraction(str(GOLD))
    a = 1 + gold
    print("in exact arithmetic: a", repr(float(a)), "b 10.0 c", repr(float(10 + gold * (10 - a))))

    print("# MnBrak.EqualEndsKeepTheirOrderAndAFlatStretchIsCrossed")
    mn, _ = harness(lambda x: 0.0 if x[0] >= -5.0 else -5.0 - x[0])
    mn.pcom, mn.xicom = [0.0, 0.0], [1.0, 0.0]
    show_bracket(mn, 1.0, 0.0)

    print("# LinMin.MovesToTheLineMinimumAndReturnsTheDisplacement: p, xi, fret, NCom")
    mn, _ = harness(bowl)
    p, xi = [0.0, 0.0], [2.0, 0.0]
    fret = linmin(mn, p, xi)
    print(repr(p[0]), repr(p[1]), repr(xi[0]), repr(xi[1]), repr(fret), mn.ncom)

    print("# LinMin.StaysAtTheBracketMiddleWhenNoTrialIsAsGood: p, xi, fret")
    mn, _ = harness(lambda x: abs(x[0] - 1.0))
    p, xi = [0.0, 0.0], [1.0, 0.0]
    fret = linmin(mn, p, xi)
    print(repr(p[0]), repr(p[1]), repr(xi[0]), repr(xi[1]), repr(fret))

    print("# LinMin.AnEqualTrialValueBecomesTheNewBest: p, fret")
    mn, _ = harness(lambda x: max(0.0, abs(x[0] - 1.0) - 0.5))
    p, xi = [0.0, 0.0], [1.0, 0.0]
    fret = linmin(mn, p, xi)
    print(repr(p[0]), repr(p[1]), repr(fret))

    print("# Powell.FindsTheMinimumOfATiltedBowl: p, fret, screen lines")
    mn, _ = harness(bowl)
    p = [0.0, 0.0]
    fret = powell(mn, p, unit_directions(), 1, 0, 0)
    print(repr(p[0]), repr(p[1]), repr(fret), len(mn.screen))

    print("# Powell.SingleLineMinimisations: mig ifix, p, fret, directions unchanged, line")
    for mig, ifix in ((0, 0), (1, 2), (1, 1)):
        mn, _ = harness(bowl)
        p, xi = [0.0, 0.0], unit_directions()
        fret = powell(mn, p, xi, mig, ifix, 1)
        print(mig, ifix, repr(p[0]), repr(p[1]), repr(fret), xi == unit_directions())
        for line in mn.screen:
            print(line)

    print("# Powell.FlatObjectiveConvergesAfterOneIteration: fret, then the lines")
    mn, _ = harness(lambda x: 0.0 if abs(x[0]) <= 10.0 and abs(x[1]) <= 10.0 else 1e100)
    p = [0.0, 0.0]
    print(repr(powell(mn, p, unit_directions(), 1, 0, 1)))
    for line in mn.screen:
        print(line)

    print("# Powell.TiedDecreasesKeepTheFirstDirection: after (2, 2), which trial comes first")

    def tilted(x):
        a = x[0] - 1.0
        b = x[1] - 1.0
        return a * a + b * b - 1.5 * x[1] * a

    mn, calls = harness(tilted)
    powell(mn, [0.0, 0.0], unit_directions(), 1, 0, 0)
    i = calls.index([2.0, 2.0])
    first = "neither"
    for x in calls[i + 1:]:
        if abs(x[0] - 2.5) < 1e-3 and abs(x[1] - 3.5) < 1e-3:
            first = "up (2.5, 3.5)"
            break
        if abs(x[0] - 3.5) < 1e-3 and abs(x[1] - 2.5) < 1e-3:
            first = "right (3.5, 2.5)"
            break
    print("evaluation", i + 1, "is (2, 2); first trial after it:", first)

    print("# Powell.IterationTwoHundredWarnsOnceAndGoesOn: warnings, order, p")
    holder = {}
    mn, _ = harness(lambda x: bowl(x) - 1e-3 * min(len(holder["mn"].screen), 410))
    holder["mn"] = mn
    p = [0.0, 0.0]
    powell(mn, p, unit_directions(), 1, 0, 1)
    warnings = [n for n, line in enumerate(mn.screen) if "POWELL" in line]
    def first_line(prefix):
        return next((n for n, line in enumerate(mn.screen) if line.startswith(prefix)), -1)

    last200 = first_line("Iter = 200  Line minimization = 2 ")
    first201 = first_line("Iter = 201  Line minimization = 1 ")
    print("warnings", len(warnings), "at line", warnings[0] if warnings else None,
          "after 200/2 at", last200, "before 201/1 at", first201)
    print(repr(p[0]), repr(p[1]))

    print("# Powell.SameRunAsAnIndependentTranscription: p, fret, evaluations, then the lines")

    def wavy(x):
        a = x[0] - 3.0
        b = x[1] + 1.0
        return 10.0 + a * a + 2.0 * b * b + a * b + 0.3 * math.sin(3.0 * a) * math.cos(2.0 * b)

    mn, calls = harness(wavy)
    p = [0.0, 0.0]
    fret = powell(mn, p, unit_directions(), 1, 0, 1)
    print(repr(p[0]), repr(p[1]), repr(fret), len(calls))
    for line in mn.screen:
        print(line)


if __name__ == "__main__":
    main()
