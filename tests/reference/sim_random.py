# Values pinned in tests/test_sim_random.cpp. Run: python3 tests/reference/sim_random.py
#
# The simulator's generators written out on their own: the uniform stream
# (Park-Miller by Schrage's method, combined with the 13/17/5 xorshift), the
# 18-bit shift-register bits, RandomIndex, the Lanczos GammaLn and the
# Poisson deviate by products (mean below 12) and by rejection from a
# Lorentzian (mean 12 and up), with every single-precision step rounded as
# in the program. sim_runs.py imports this file. Output: one block per
# pinned test; doubles as repr(), integers as the test states them.
import math
import os
import sys

sys.dont_write_bytecode = True  # leave no cache files in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from numerics import expf, f32, logf, sqrtf, tanf  # noqa: E402

MASK32 = 0xFFFFFFFF
MODULUS = 2147483647
PI_SINGLE = f32(3.1415927)
NINE_TENTHS = f32(0.9)
# No 32-bit count lies at or beyond this bound.
COUNT_LIMIT = 2147483648.0
GAMMA_COEFFICIENTS = (
    76.18009172947146,
    -86.50532032941677,
    24.01409824083091,
    -1.231739572450155,
    0.001208650973866179,
    -5.395239384953e-06,
)


def signed32(v):
    v &= MASK32
    return v - (1 << 32) if v & 0x80000000 else v


def gamma_ln(x):
    """ln Gamma(x) in double precision, the terms c_j / (x + j) in order."""
    tmp = x + 5.5
    tmp = (x + 0.5) * math.log(tmp) - tmp
    ser = 1.000000000190015
    for j, c in enumerate(GAMMA_COEFFICIENTS, start=1):
        ser = ser + c / (x + j)
    return tmp + math.log(2.5066282746310005 * ser / x)


class Generators:
    """The state of the three generators, with the start values of the
    program; idum and bit_seed as the settings leave them."""

    def __init__(self, idum, bit_seed):
        self.idum = idum
        self.mult_state = -1
        self.shift_state = MASK32  # the bit pattern of -1
        self.uniform_scale = 0.0
        self.bit_seed = bit_seed & MASK32
        self.last_mean = -1.0
        self.poisson_g = 0.0
        self.poisson_sq = 0.0
        self.poisson_log_mean = 0.0

    def uniform(self):
        """A double in (0, 1]."""
        if self.idum <= 0 or self.mult_state < 0:
            s = abs(self.idum) & MASK32  # the magnitude in two's complement
            self.uniform_scale = 1.0 / 2147483647.0
            self.mult_state = signed32((s ^ 888889999) | 1)
            self.shift_state = s ^ 777755555
            self.idum = signed32(s + 1)
        x = self.shift_state
        x ^= (x << 13) & MASK32
        x ^= x >> 17
        x ^= (x << 5) & MASK32
        self.shift_state = x
        k = self.mult_state // 127773  # the state is never negative here
        self.mult_state = 16807 * (self.mult_state - 127773 * k) - 2836 * k
        if self.mult_state < 0:
            self.mult_state += MODULUS
        m = ((x ^ (self.mult_state & MASK32)) & 0x7FFFFFFF) | 1
        return m * self.uniform_scale

    def uniform_single(self):
        return f32(self.uniform())

    def index(self, n):
        """A whole number from 1 to n from one unrounded uniform."""
        return min(int(math.floor(self.uniform() * n + 1.0)), n)

    def bit(self):
        if self.bit_seed & 131072:
            self.bit_seed = ((((self.bit_seed ^ 19) << 1) | 1)) & MASK32
            return 1
        self.bit_seed = (self.bit_seed << 1) & MASK32
        return 0

    def poisson(self, mean):
        """A Poisson count of the single-precision mean, as a float."""
        if mean < 12.0:
            if mean != self.last_mean:
                self.last_mean = mean
                self.poisson_g = expf(-mean)
            em = -1.0
            t = 1.0
            while True:
                em = f32(em + 1.0)
                t = f32(t * self.uniform_single())
                if t <= self.poisson_g:
                    return em
        if mean != self.last_mean:
            self.last_mean = mean
            self.poisson_sq = sqrtf(f32(2.0 * mean))
            self.poisson_log_mean = logf(mean)
            self.poisson_g = f32(f32(mean * self.poisson_log_mean) - f32(gamma_ln(f32(mean + 1.0))))
        while True:
            while True:
                y = tanf(f32(PI_SINGLE * self.uniform_single()))
                em = f32(f32(self.poisson_sq * y) + mean)
                if not em < 0.0:  # a value that is not a number ends it too
                    break
            em = float(math.trunc(em))
            log_ratio = f32(f32(f32(em * self.poisson_log_mean) - f32(gamma_ln(f32(em + 1.0))))
                            - self.poisson_g)
            t = f32(f32(f32(f32(y * y) + 1.0) * NINE_TENTHS) * expf(log_ratio))
            # The acceptance uniform is drawn for every candidate; one beyond
            # the count range (bound 0 in exact arithmetic) is never taken.
            if self.uniform() <= t and em < COUNT_LIMIT:
                return em


def stream(idum, count):
    g = Generators(idum, 0)
    return [g.uniform() for _ in range(count)]


def main():
    print("# UniformDeviate.StreamsFromSeeds: seed, then the values")
    for idum, count in ((-1, 5), (1, 5), (0, 5), (-1258593648, 5), (-2147483646, 3)):
        print(idum)
        for u in stream(idum, count):
            print(repr(u))
    s = 1258593648
    print("(%d XOR 888889999) OR 1 =" % s, (s ^ 888889999) | 1)

    print("# UniformDeviate.SeedsOnceAndKeepsTheCounterPositive")
    zero = Generators(0, 0)
    zero.uniform()
    print("seed 0, after 1 draw: IDUM", zero.idum)
    for _ in range(4):
        zero.uniform()
    print("seed 0, after 5 draws: MultState", zero.mult_state)
    degenerate = Generators(-1258593648, 0)
    for _ in range(5):
        degenerate.uniform()
    print("seed -1258593648, after 5 draws: MultState", degenerate.mult_state, "IDUM",
          degenerate.idum)
    largest = Generators(-2147483646, 0)
    largest.uniform()
    print("seed -2147483646, after 1 draw: IDUM", largest.idum)

    print("# RandomIndex.ValuesAndTheCapAtOne: n, index; then the state that gives 1.0")
    g = Generators(-3, 3)
    for n in (1, 2, 10, 1000, 7):
        print(n, g.index(n))
    for size in (1, 7, 2000):
        one = Generators(1, 0)
        one.mult_state = 1
        one.shift_state = -2118930570 & MASK32
        one.uniform_scale = 1.0 / 2147483647.0
        copy = Generators(1, 0)
        copy.__dict__.update(one.__dict__)
        print("uniform", repr(copy.uniform()), "RandomIndex(%d) =" % size, one.index(size))

    print("# RandomBit.ShiftRegisterSequences: BitSeed, bits, MultState after")
    for seed, count in ((1, 20), (12345, 40), (0, 10), (262144 * 3, 10)):
        g = Generators(0, seed)
        bits = "".join(str(g.bit()) for _ in range(count))
        print(seed, bits, g.mult_state)

    print("# GammaLn.LanczosValues: x, GammaLn(x)")
    for x in (1.0, 0.5, 13.0, 501.0):
        print(repr(x), repr(gamma_ln(x)))

    print("# PoissonDeviate.ValuesAcrossBothMethodsAndTheCache: mean, deviate; next uniform")
    g = Generators(-7, 7)
    for mean in (0.5, 5.0, 12.0, 500.0, 12.0, 0.5, 500.0, 11.99, 100000.0, 1.0e-4):
        mean = f32(mean)
        print(repr(mean), int(g.poisson(mean)))
    print("next uniform", repr(g.uniform()))

    print("# PoissonDeviate.CandidateBeyondTheCountRangeIsRejected")
    g = Generators(1, 0)
    g.mult_state = 1
    g.shift_state = 685294886
    g.uniform_scale = 1.0 / 2147483647.0
    probe = Generators(1, 0)
    probe.__dict__.update(g.__dict__)
    u = probe.uniform_single()
    mean = 100000.0
    first = math.trunc(f32(f32(sqrtf(2.0 * mean) * tanf(f32(PI_SINGLE * u))) + mean))
    print("first uniform (single)", repr(u), "first candidate", first)
    print("deviate", int(g.poisson(mean)), "next uniform", repr(g.uniform()))


if __name__ == "__main__":
    main()
