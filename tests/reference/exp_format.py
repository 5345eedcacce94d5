# Values pinned in tests/test_exp_format.cpp. Run: python3 tests/reference/exp_format.py
#
# Exponent form in a field of w with d decimals: the exact binary value of
# each double written as one non-zero digit (0 for zero), the point, d
# decimals rounded in decimal with halves away from zero (a carry moves the
# exponent), then E, the exponent's sign and two digits, or for a
# three-digit exponent its sign and three digits without the E;
# right-justified, a minus sign only for values below zero, asterisks
# filling a field too narrow. Only finite values; the texts of infinities
# and NaN are not decimal work. Output: one block, the texts between quotes.
from decimal import ROUND_HALF_UP, Decimal, localcontext
import sys

sys.dont_write_bytecode = True  # leave no cache files in the tree


def exponent_field(x, w, d):
    with localcontext() as ctx:
        ctx.prec = 2000  # more than the digits of any double
        magnitude = abs(Decimal(x))
        exponent = 0 if magnitude == 0 else magnitude.adjusted()
        step = Decimal(1).scaleb(-d)
        mantissa = magnitude.scaleb(-exponent).quantize(step, rounding=ROUND_HALF_UP)
        if mantissa >= 10:  # rounded up to the next power of ten
            exponent += 1
            mantissa = magnitude.scaleb(-exponent).quantize(step, rounding=ROUND_HALF_UP)
    digits = str(mantissa)
    if d == 0:
        digits += "."
    sign = "-" if x < 0 else ""
    if abs(exponent) < 100:
        tail = "E%s%02d" % ("-" if exponent < 0 else "+", abs(exponent))
    else:
        tail = "%s%03d" % ("-" if exponent < 0 else "+", abs(exponent))
    text = sign + digits + tail
    return "*" * w if len(text) > w else text.rjust(w)


TABLE = [
    (5.0, 11, 4), (1e+100, 11, 4), (1e-100, 11, 4), (0.0, 11, 4), (-0.0, 11, 4),
    (-123.456, 11, 4), (0.125, 7, 1), (-0.125, 8, 1), (0.625, 7, 1), (2.5, 6, 0),
    (-9.5, 7, 0), (9.99995, 11, 4), (9.99994999, 11, 4), (1.00005, 11, 4), (5e-324, 11, 4),
    (1.7976931348623157e+308, 11, 4), (9.99995e+99, 11, 4), (-1e+100, 11, 4),
    (-1e+100, 10, 4), (123456.0, 10, 4), (123456.0, 9, 4), (-1234.56789012345, 18, 10),
    (3.0000000005e-07, 18, 10), (0.1, 18, 10),
]


def main():
    print("# FormatExponent.TableOfValues: value, w, d, text")
    for x, w, d in TABLE:
        print(repr(x), w, d, '"%s"' % exponent_field(x, w, d))


if __name__ == "__main__":
    main()
