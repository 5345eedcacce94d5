# Values pinned in tests/test_fixed_format.cpp. Run: python3 tests/reference/fixed_format.py
#
# Fixed layouts (a field of w with d decimals, right-justified) of the
# exact binary value of each double, rounded in decimal with halves away
# from zero; the leading zero of a value below 1 goes when the field has no
# room for it, a negative value keeps its sign even when it rounds to zero,
# and a text too wide for its field is printed as asterisks filling it.
# Only finite values; the texts of infinities and NaN are not decimal
# work. moment_estimator.py imports it. Output: one block per pinned test,
# the texts between quotes.
from decimal import ROUND_HALF_UP, Decimal, localcontext
import sys

sys.dont_write_bytecode = True  # leave no cache files in the tree


def fixed_field(x, w, d):
    with localcontext() as ctx:
        ctx.prec = 2000  # more than the digits of any double
        digits = str(abs(Decimal(x)).quantize(Decimal(1).scaleb(-d), rounding=ROUND_HALF_UP))
    whole, _, fraction = digits.partition(".")
    sign = "-" if x < 0 else ""
    text = sign + whole + "." + fraction
    if len(text) > w and whole == "0":
        text = sign + "." + fraction
    return "*" * w if len(text) > w else text.rjust(w)


def fixed_text(x, w, d):
    """The field stripped of its leading blanks."""
    return fixed_field(x, w, d).lstrip(" ")


HAND_WORKED = [
    (0.125, 6, 2), (0.375, 5, 2), (-0.125, 6, 2), (0.0625, 6, 3), (2.5, 4, 0), (3.5, 3, 0),
    (-2.5, 4, 0), (1.5, 3, 0), (2.675, 6, 2), (0.49999999999999994, 3, 0),
    (0.12499999999999999, 6, 2), (2.5000000000000004, 4, 0), (1.005, 6, 2), (0.045, 6, 2),
    (9.995, 6, 2), (9.9951, 6, 2), (99.996, 6, 2), (99.996, 5, 2), (12345.6, 6, 2),
    (1e10, 16, 6), (0.5, 5, 3), (0.5, 4, 3), (-0.5, 5, 3), (-0.5, 4, 3), (0.0, 6, 2),
    (-0.001, 6, 2), (1e-5, 8, 4), (123.456, 12, 4), (1.0, 6, 4), (5000 * 0.0001, 6, 4),
    (3333 * 0.0001, 6, 4), (-1234567.891, 16, 6),
]

STRIPPED = [(123.456, 12, 4), (-0.125, 12, 2), (1e12, 12, 2), (0.5, 8, 4)]


def main():
    print("# FormatFixed.HandWorkedValues: value, w, d, text")
    for x, w, d in HAND_WORKED:
        print(repr(x), w, d, '"%s"' % fixed_field(x, w, d))
    print("# FixedText.StripsLeadingBlanksOnly: value, w, d, text")
    for x, w, d in STRIPPED:
        print(repr(x), w, d, '"%s"' % fixed_text(x, w, d))


if __name__ == "__main__":
    main()
