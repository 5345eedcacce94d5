# Values pinned in tests/test_allele_units.cpp. Run: python3 tests/reference/allele_units.py
#
# The unit step written out on its own: slot weights, the random
# coefficients (a restarted generator, from ran2.py), the complement in the
# first used sample (single precision), the signatures, the index sort
# (sort_index.py), the merge of each group into its head in the sorted
# order, the compaction and the re-layout over the used samples. The
# fixtures are the tests' loci (gene counts and one row per slot over the
# used samples). Output: one block per pinned test; weights as repr().
import os
import sys

sys.dont_write_bytecode = True  # leave no cache files in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from numerics import f32  # noqa: E402
from ran2 import Ran2State, draws_after_restart, ran2  # noqa: E402
from sort_index import indexx  # noqa: E402

SAME_SIGNATURE = 1e-17


def build_units(model, sizes, loci, rng):
    """sizes[0..S] (sample 0 the source); loci as (genes, [row, ...]) with
    genes and rows over the used samples 1 - model..S. Returns the sorted
    order, the unit weights, the unit rows of allele and gene counts; rng
    is left as the step leaves it."""
    num_smp = len(sizes) - 1
    used = range(1 - model, num_smp + 1)
    weights, counts, genes = [None], [None], [None]  # slots from 1
    for locus_genes, rows in loci:
        k = len(rows)
        for slot, row in enumerate(rows):
            if k == 2:
                weights.append(1.0 if slot == 0 else -1.0)
            else:
                weights.append(1.0 - 1.0 / k)
            counts.append(dict(zip(used, row)))
            genes.append(dict(zip(used, locus_genes)))
    n = len(weights) - 1

    rng.idum = -1
    coefficient = {}
    for c in range(1, 5):
        for s in used:
            coefficient[s, c] = ran2(rng)

    first = 1 - model
    marked = [k for k in range(1, n + 1)
              if f32(counts[k][first]) > f32(0.5 * f32(genes[k][first]))]
    for s in used:
        for k in marked:
            counts[k][s] = genes[k][s] - counts[k][s]

    scale = 0.5 / sum(sizes)
    signature = [0.0] * (n + 1)
    for k in range(1, n + 1):
        if weights[k] < 0:
            signature[k] = -1.0
            continue
        sig = 0.0
        for s in used:
            t1 = (((s + 0.5) / (coefficient[s, 3] + 0.1)) * scale) * counts[k][s] \
                * coefficient[s, 1]
            t2 = (((s + 0.5) / (coefficient[s, 4] + 0.1)) * scale) * genes[k][s] \
                * coefficient[s, 2]
            sig = (sig + t1) + t2
        signature[k] = sig

    order = indexx(signature)
    head = None
    for p in range(1, n + 1):
        j = order[p]
        if head is None:
            if weights[j] >= 0:
                head = j
        elif abs(signature[j] - signature[head]) < SAME_SIGNATURE:
            weights[head] += weights[j]
            weights[j] = -1.0
        else:
            head = j

    kept = [k for k in range(1, n + 1) if weights[k] >= 0]
    # moved down; the positions after the units are marked unused
    unit_weights = [weights[k] for k in kept] + [-1.0] * (n - len(kept))
    unit_counts = [[counts[k][s] for s in used] for k in kept]
    unit_genes = [[genes[k][s] for s in used] for k in kept]
    return order[1:], kept, unit_weights, unit_counts, unit_genes


def show(title, model, sizes, loci, rng=None):
    rng = rng or Ran2State()
    order, kept, weights, counts, genes = build_units(model, sizes, loci, rng)
    print(title)
    print("sorted slots", order)
    print("kept slots", kept)
    print("NumUnits", len(kept))
    print("weights", [repr(w) for w in weights[:len(kept)]])
    print("after the units", [repr(w) for w in weights[len(kept):]])
    print("AlleleCount", counts)
    print("GeneCount", genes)
    return rng


def same_state(a, b):
    return "generator state %s" % ("the same as" if a.snapshot() == b.snapshot()
                                   else "NOT the same as")


def main():
    show("# BuildAlleleUnits.WeightsAndComplement", 0, [0, 20, 20],
         [([40, 40], [[10, 15], [30, 25]]), ([40, 38], [[5, 8], [30, 18], [5, 12]])])

    for what, second_first in (("same counts", [12, 9, 20]),
                               ("complemented counts", [28, 21, 20])):
        g = [40, 30, 40]
        show("# BuildAlleleUnits.IdenticalSlotsOfDifferentLociMerge: " + what, 0,
             [0, 20, 15, 20],
             [(g, [[12, 9, 20], [28, 21, 20]]),
              (g, [second_first, [g[s] - second_first[s] for s in range(3)]])])

    for model, row, genes in ((0, [20, 7], [40, 40]), (0, [21, 7], [40, 40]),
                              (0, [20, 39], [39, 40]), (1, [10, 30, 3], [20, 40, 40]),
                              (1, [11, 3, 3], [20, 40, 40])):
        show("# BuildAlleleUnits.ComplementThreshold: model %d, row %s" % (model, row), model,
             [10, 20, 20] if model == 1 else [0, 20, 20], [(genes, [row])])

    rng = show("# BuildAlleleUnits.NoSlotStillDrawsTheCoefficients", 1, [10, 20, 20, 20], [],
               Ran2State(777))
    print(same_state(rng, draws_after_restart(16)), "after 16 draws from a restart")

    g = [40, 30, 36]
    rng = show("# BuildAlleleUnits.MergedGroupsTakeTheHeadOfTheSortedOrder", 1, [20, 15, 18],
               [(g, [[10, 8, 12], [30, 22, 24]]),
                (g, [[10, 8, 12], [25, 12, 10], [5, 10, 14]]),
                (g, [[30, 22, 24], [10, 8, 12]]),
                ([38, 30, 34], [[3, 0, 0]]),
                (g, [[5, 10, 14], [25, 12, 10], [10, 8, 12]]),
                (g, [[20, 15, 18], [20, 15, 18]])])
    print(same_state(rng, draws_after_restart(12)), "after 12 draws from a restart")
    third = 1.0 - 1.0 / 3
    print("the test's weights", [repr(w) for w in (third + third, 0.0, third + third,
                                                   ((third + 1.0) + third) + 1.0, 1.0)])

    loci = [(g, [[10, 8, 12], [25, 12, 10], [5, 10, 14]]),
            (g, [[5, 10, 14], [25, 12, 10], [10, 8, 12]]),
            (g, [[17, 3, 30], [23, 27, 6]])]
    fresh = show("# BuildAlleleUnits.SameUnitsOnEveryRun: from a fresh state", 0, [0, 20, 15, 18],
                 loci)
    drawn = show("# BuildAlleleUnits.SameUnitsOnEveryRun: after 5 draws", 0, [0, 20, 15, 18],
                 loci, draws_after_restart(5))
    print(same_state(drawn, fresh), "after the first run")


if __name__ == "__main__":
    main()
