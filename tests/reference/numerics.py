# Shared by the reference scripts in this folder (no test of its own):
# rounding halves away from zero, the single-precision round trip, the
# Lanczos log-gamma series with the shifted log-gamma table built from it,
# Brent's one-dimensional search (golden sections and parabolas), and the C
# library's single-precision log, exp, tan, sqrt and power.
import math
import struct

# The shift the likelihood tests build their log-gamma tables with.
TEST_SHIFT = 1.0004

_COEFFICIENTS = (
    76.18009172947146,
    -86.50532032941677,
    24.01409824083091,
    -1.231739572450155,
    0.001208650973866179,
    -0.000005395239384953,
)


def round_half_away(v):
    """v rounded to the nearest integer, halves away from zero."""
    whole = math.floor(abs(v))
    if abs(v) - whole >= 0.5:
        whole += 1
    return int(whole) if v >= 0 else -int(whole)


def f32(v):
    """v rounded to single precision (and widened back)."""
    return struct.unpack("f", struct.pack("f", v))[0]


def log_gamma_series(z):
    """ln Gamma(z), z > 0, in double precision, terms in their fixed order."""
    t = z + 5.5
    a = (z + 0.5) * math.log(t) - t
    s = 1.000000000190015
    y = z
    for c in _COEFFICIENTS:
        y = y + 1.0
        s = s + c / y
    return a + math.log(2.5066282746310005 * s / z)


def log_gamma_table(top, shift=TEST_SHIFT):
    """Entries 0..top: LogGamma(i) = ln Gamma(i + shift), close to ln i!."""
    return [log_gamma_series(i + shift) for i in range(top + 1)]


def brent(f, lo, hi, x, fx, tol, max_iterations):
    """Brent's search for a minimum of f in lo..hi from x, whose value fx
    the caller supplies; tolerance tol |x| + 1e-10. Returns (x, f(x),
    converged)."""
    w = v = x
    fw = fv = fx
    e = d = 0.0
    for _ in range(max_iterations):
        xm = 0.5 * (lo + hi)
        tol1 = tol * abs(x) + 1e-10
        tol2 = 2 * tol1
        if abs(x - xm) <= tol2 - 0.5 * (hi - lo):
            return x, fx, True
        golden = True
        if abs(e) > tol1:
            r = (x - w) * (fx - fv)
            q = (x - v) * (fx - fw)
            s = (x - v) * q - (x - w) * r
            q = 2 * (q - r)
            if q > 0:
                s = -s
            q = abs(q)
            e_before = e
            e = d
            if not (abs(s) >= abs(0.5 * q * e_before) or s <= q * (lo - x) or s >= q * (hi - x)):
                d = s / q
                u = x + d
                if u - lo < tol2 or hi - u < tol2:
                    d = tol1 if xm - x >= 0 else -tol1
                golden = False
        if golden:
            e = lo - x if x >= xm else hi - x
            d = 0.381966 * e
        if abs(d) >= tol1:
            u = x + d
        else:
            u = x + tol1 if d >= 0 else x - tol1
        fu = f(u)
        if fu <= fx:
            if u >= x:
                lo = x
            else:
                hi = x
            v, fv, w, fw, x, fx = w, fw, x, fx, u, fu
        else:
            if u < x:
                lo = u
            else:
                hi = u
            # positions count as equal when they differ by less than 1e-100
            if fu <= fw or abs(w - x) < 1e-100:
                v, fv, w, fw = w, fw, u, fu
            elif fu <= fv or abs(v - x) < 1e-100 or abs(v - w) < 1e-100:
                v, fv = u, fu
    return x, fx, False



# Single-precision functions of the C library, so that single-precision
# logarithms, exponentials, tangents and square roots round exactly as the
# C++ program's calls do (the library is loaded on first use).
_LIBM_SINGLE = {}


def _libm_single(name, v):
    function = _LIBM_SINGLE.get(name)
    if function is None:
        import ctypes

        function = getattr(ctypes.CDLL("libm.so.6"), name)
        function.restype = ctypes.c_float
        function.argtypes = [ctypes.c_float]
        _LIBM_SINGLE[name] = function
    return float(function(v))


def logf(v):
    return _libm_single("logf", v)


def expf(v):
    return _libm_single("expf", v)


def tanf(v):
    return _libm_single("tanf", v)


def sqrtf(v):
    return _libm_single("sqrtf", v)


def powf(x, y):
    """x ** y in single precision, by the C library (bit for bit as in C)."""
    function = _LIBM_SINGLE.get("powf")
    if function is None:
        import ctypes

        function = ctypes.CDLL("libm.so.6").powf
        function.restype = ctypes.c_float
        function.argtypes = [ctypes.c_float, ctypes.c_float]
        _LIBM_SINGLE["powf"] = function
    return float(function(x, y))
