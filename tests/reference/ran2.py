# Values pinned in tests/test_ran2.cpp. Run: python3 tests/reference/ran2.py
#
# The estimator's uniform generator written out on its own: two
# multiplicative generators advanced by Schrage's method, combined through
# a 32-entry shuffle table, the output scaled in single precision and
# capped below 1. allele_units.py imports it. Output: one block per pinned
# test; deviates as repr() of the single-precision value widened to double.
import os
import struct
import sys

sys.dont_write_bytecode = True  # leave no cache files in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from numerics import f32  # noqa: E402

M1, A1, Q1, R1 = 2147483563, 40014, 53668, 12211
M2, A2, Q2, R2 = 2147483399, 40692, 52774, 3791
TABLE = 32
DIVISOR = 1 + (M1 - 1) // TABLE  # 67108862
SCALE = f32(4.656613428188905e-10)
CAP = f32(1.0 - 1.2e-7)  # 0.99999988079071044921875


def trunc_div(a, b):
    """Integer division toward zero, as in 32-bit C arithmetic."""
    q = abs(a) // abs(b)
    return q if (a >= 0) == (b >= 0) else -q


def schrage(x, a, q, r, m):
    """a x mod m without overflowing 32 bits."""
    k = trunc_div(x, q)
    x = a * (x - k * q) - k * r
    return x + m if x < 0 else x


class Ran2State:
    def __init__(self, idum=0):
        self.idum = idum
        self.idum2 = 123456789
        self.iy = 0
        self.iv = [0] * (TABLE + 1)  # entries 1..32

    def snapshot(self):
        return (self.idum, self.idum2, self.iy, tuple(self.iv[1:]))


def ran2(st):
    """The next deviate (a single-precision value) and the advanced state."""
    if st.idum <= 0:
        st.idum = max(-st.idum, 1)
        st.idum2 = st.idum
        for j in range(TABLE + 8, 0, -1):
            st.idum = schrage(st.idum, A1, Q1, R1, M1)
            if j <= TABLE:
                st.iv[j] = st.idum
        st.iy = st.iv[1]
    st.idum = schrage(st.idum, A1, Q1, R1, M1)
    st.idum2 = schrage(st.idum2, A2, Q2, R2, M2)
    j = 1 + trunc_div(st.iy, DIVISOR)
    st.iy = st.iv[j] - st.idum2
    st.iv[j] = st.idum
    if st.iy < 1:
        st.iy += M1 - 1
    return min(f32(f32(st.iy) * SCALE), CAP)


def draws_after_restart(count):
    """The state after `count` deviates from Ran2Idum = -1."""
    st = Ran2State(-1)
    for _ in range(count):
        ran2(st)
    return st


def started(table_entry):
    """The tests' hand-made started state: both generators at 1, the last
    output 0 (so table entry 1 is taken next) holding `table_entry`."""
    st = Ran2State(1)
    st.idum2 = 1
    st.iy = 0
    st.iv[1] = table_entry
    return st


def main():
    print("# Ran2.FirstDeviatesAfterRestart: deviate, Ran2Iy")
    st = Ran2State(-1)
    for _ in range(10):
        print(repr(ran2(st)), st.iy)

    print("# Ran2.ScaleIsOneUlpAboveTheNearestReciprocal: scale, nearest single to 1/M1,"
          " the single after it")
    nearest = f32(1.0 / M1)
    bits = struct.unpack("<I", struct.pack("<f", nearest))[0]
    above = struct.unpack("<f", struct.pack("<I", bits + 1))[0]
    print(repr(SCALE), repr(nearest), repr(above), "scale is that value" if above == SCALE
          else "scale is NOT that value")

    print("# Ran2.CappedBelowOne: deviate, Ran2Iy, next deviate below 1")
    st = started(40691)
    first = ran2(st)
    print(repr(first), st.iy, ran2(st) < 1.0)

    print("# Ran2.SmallestDeviateIsTheScale: deviate")
    print(repr(ran2(started(40693))))


if __name__ == "__main__":
    main()
