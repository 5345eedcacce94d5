# Values pinned in tests/test_sim_main.cpp. Run: python3 tests/reference/sim_runs.py
#
# Whole simulator runs written out on their own, for the settings of
# GenotypeFilesMatchTheReferenceSimulation: the source frequencies and
# generation 0, 250 generations of reproduction (migrants, batches of ten,
# single offspring) and mutation, the NumGen generations between the two
# samples, the two temporal samples, the source sample, the three error
# passes and the genotype file's text. Genotypes are held as one code per
# locus (two alleles: 0 missing, 1 = 1/1, 2 = 2/2, 3 = 1/2) or as a pair of
# allele numbers, so no byte packing is involved; only the order of the
# draws follows the packed layout where it matters. A migrant count above
# Ne makes all Ne individuals migrants. Output: one block per run, the
# .dat text one line per record as a C string literal, "\r\n" included.
import os
import sys

sys.dont_write_bytecode = True  # leave no cache files in the tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from numerics import f32, logf, round_half_away  # noqa: E402
from sim_random import Generators  # noqa: E402

BURN_IN = 250
BATCH = 10
LEAST_RATE = f32(1e-5)
MUTATION_RATE = f32(1.0e-4)
CUM_LAST = f32(1.1)


class Settings:
    """The settings as the test's file gives them and the reader leaves
    them: reals in single precision, IDUM negative, BitSeed its magnitude,
    no source sample under isolation."""

    def __init__(self, model, ne, mig_rate, num_loci, num_allele, num_gen, n0, n1, n2, idum,
                 mis_rate, drop_rate, false_rate, freq_dist):
        self.model = model
        self.ne = ne
        self.mig_rate = f32(float(mig_rate))
        self.L = num_loci
        self.K = num_allele
        self.num_gen = num_gen
        self.n = [n0 if model == 1 else 0, n1, n2]
        self.idum = -idum if idum >= 1 else idum
        self.bit_seed = -self.idum
        self.mis_rate = f32(float(mis_rate))
        self.drop_rate = f32(float(drop_rate))
        self.false_rate = f32(float(false_rate))
        self.freq_dist = freq_dist


class Run:
    def __init__(self, s):
        self.s = s
        self.rng = Generators(s.idum, s.bit_seed)
        self.two = s.K == 2
        self.freq = []  # per locus: two cumulative genotype frequencies, or K frequencies
        # pop[slot][i - 1][l - 1]: a code, or a list [copy 1, copy 2]
        self.pop = [None, None]
        self.samples = []  # rows 1 to S in order, same form

    # -- source frequencies and their draws
    def source_frequencies(self):
        s, rng = self.s, self.rng
        for _ in range(s.L):
            if s.freq_dist == 0:
                x = [logf(rng.uniform_single()) for _ in range(s.K)]
                if self.two:
                    r = f32(1.0 / f32(x[0] + x[1]))
                    p = f32(x[0] * r)
                    q = f32(x[1] * r)
                    self.freq.append([f32(p * p), f32(f32(p * p) + f32(q * q))])
                else:
                    total = 0.0
                    for v in x:
                        total = f32(total + v)
                    r = f32(1.0 / total)
                    self.freq.append([f32(v * r) for v in x])
            elif self.two:
                self.freq.append([0.25, 0.5])
            else:
                self.freq.append([f32(1.0 / s.K)] * s.K)

    def cumulative(self, l):
        f = self.freq[l - 1]
        cum = [f[0]]
        for a in range(1, self.s.K):
            cum.append(f32(cum[-1] + f[a]))
        cum[-1] = CUM_LAST
        return cum

    def genotype_draw(self, l):
        u = self.rng.uniform_single()
        f = self.freq[l - 1]
        return 1 if u <= f[0] else 2 if u <= f[1] else 3

    def allele_draw(self, cum):
        u = self.rng.uniform_single()
        for a, c in enumerate(cum, start=1):
            if c >= u:
                return a
        raise AssertionError("the last cumulative frequency is 1.1")

    def from_source(self, rows):
        """Genotypes of the given rows drawn from the source: locus, then
        row, then copy."""
        for l in range(1, self.s.L + 1):
            if self.two:
                for row in rows:
                    row[l - 1] = self.genotype_draw(l)
            else:
                cum = self.cumulative(l)
                for row in rows:
                    row[l - 1][0] = self.allele_draw(cum)
                    row[l - 1][1] = self.allele_draw(cum)

    def empty_row(self):
        return [0] * self.s.L if self.two else [[0, 0] for _ in range(self.s.L)]

    # -- inheritance
    def gene(self, parent, l):
        """The allele a parent passes at locus l; a bit unless the packed
        code is homozygous."""
        if self.two:
            code = parent[l - 1]
            return 1 + self.rng.bit() if code == 3 else code
        return parent[l - 1][self.rng.bit()]

    def set_from_genes(self, child, l, a, b):
        if self.two:
            child[l - 1] = a if a == b else 3
        else:
            child[l - 1] = [a, b]

    def offspring(self, a, b, child):
        """A single offspring (or sampled individual): locus by locus,
        first parent then second."""
        for l in range(1, self.s.L + 1):
            ga = self.gene(a, l)
            gb = self.gene(b, l)
            self.set_from_genes(child, l, ga, gb)

    def batch(self, parents, pairs, children):
        L = self.s.L
        single_loci = range(1, L + 1)
        if self.two:
            # Whole bytes of four loci: first parent's four fields, then the
            # second's; then the loci of the partial byte one by one.
            for byte in range(L // 4):
                loci = range(4 * byte + 1, 4 * byte + 5)
                for (ia, ib), child in zip(pairs, children):
                    ga = [self.gene(parents[ia - 1], l) for l in loci]
                    gb = [self.gene(parents[ib - 1], l) for l in loci]
                    for l, x, y in zip(loci, ga, gb):
                        self.set_from_genes(child, l, x, y)
            single_loci = range(4 * (L // 4) + 1, L + 1)
        for l in single_loci:
            for (ia, ib), child in zip(pairs, children):
                ga = self.gene(parents[ia - 1], l)
                gb = self.gene(parents[ib - 1], l)
                self.set_from_genes(child, l, ga, gb)

    # -- one generation
    def reproduce(self, parity):
        s, rng = self.s, self.rng
        ne = s.ne
        parents = self.pop[1 - parity]
        new = self.pop[parity]
        d = 0
        if s.model == 1:
            x = f32(f32(float(ne)) * s.mig_rate)
            if x >= LEAST_RATE:
                d = round_half_away(rng.poisson(x))
            d = min(d, ne)
            if d >= 1:
                self.from_source(new[:d])
        end = ne - (ne - d) % BATCH
        for first in range(d + 1, end - 9 + 1, BATCH):
            draws = [rng.index(ne) for _ in range(2 * BATCH)]
            pairs = list(zip(draws[0::2], draws[1::2]))
            self.batch(parents, pairs, new[first - 1:first - 1 + BATCH])
        for j in range(end + 1, ne + 1):
            a = rng.index(ne)
            b = rng.index(ne)
            self.offspring(parents[a - 1], parents[b - 1], new[j - 1])

    def mutate(self, parity):
        s, rng = self.s, self.rng
        x = f32(f32(f32(float(s.ne)) * MUTATION_RATE) * 2.0)
        population = self.pop[parity]
        for l in range(1, s.L + 1):
            for _ in range(round_half_away(rng.poisson(x))):
                g = rng.index(2 * s.ne)
                a = rng.index(s.K)
                individual = population[(g + 1) // 2 - 1]
                if not self.two:
                    individual[l - 1][0 if g % 2 == 1 else 1] = a
                    continue
                code = individual[l - 1]
                if code != a:
                    individual[l - 1] = a if code == 3 else 3

    # -- samples and errors
    def take_sample(self, number, parity):
        s, rng = self.s, self.rng
        slot = self.pop[parity]
        first = s.n[0] + (s.n[1] if number == 2 else 0)
        for r in range(first, first + s.n[number]):
            a = rng.index(s.ne)
            b = rng.index(s.ne)
            self.offspring(slot[a - 1], slot[b - 1], self.samples[r])

    def genotyping_errors(self):
        s, rng = self.s, self.rng
        if s.drop_rate > LEAST_RATE:
            for row in self.samples:
                for l in range(s.L):
                    heterozygous = row[l] == 3 if self.two else row[l][0] != row[l][1]
                    if not heterozygous:
                        continue
                    if rng.uniform() <= s.drop_rate:
                        b = rng.bit()
                        if self.two:
                            row[l] = 1 + b
                        else:
                            kept = row[l][b]
                            row[l] = [kept, kept]
        if s.false_rate > LEAST_RATE:
            for row in self.samples:
                for l in range(s.L):
                    if not self.two:
                        for copy in (0, 1):
                            if rng.uniform() <= s.false_rate:
                                row[l][copy] = rng.index(s.K)
                        continue
                    u1 = rng.uniform()
                    u2 = rng.uniform()
                    code = row[l]
                    a, b = (1, 2) if code == 3 else (code, code)
                    if u1 < s.false_rate:
                        a = 1 + rng.bit()
                    if u2 < s.false_rate:
                        b = 1 + rng.bit()
                    row[l] = a if a == b else 3
        if s.mis_rate > LEAST_RATE:
            for row in self.samples:
                for l in range(s.L):
                    if rng.uniform() <= s.mis_rate:
                        row[l] = 0 if self.two else [0, 0]

    # -- the whole run
    def simulate(self):
        s = self.s
        self.source_frequencies()
        self.pop = [[self.empty_row() for _ in range(s.ne)] for _ in range(2)]
        # Generation 0 in slot 0: locus, then individual, then copy.
        for l in range(1, s.L + 1):
            if self.two:
                for i in range(s.ne):
                    self.pop[0][i][l - 1] = self.genotype_draw(l)
            else:
                cum = self.cumulative(l)
                for i in range(s.ne):
                    self.pop[0][i][l - 1] = [self.allele_draw(cum), self.allele_draw(cum)]
        self.samples = [self.empty_row() for _ in range(sum(s.n))]
        parity = 0
        for g in range(1, BURN_IN + 1):
            parity = g % 2
            self.reproduce(parity)
            self.mutate(parity)
        self.take_sample(1, parity)
        for g in range(BURN_IN + 1, BURN_IN + s.num_gen + 1):
            parity = g % 2
            self.reproduce(parity)
            self.mutate(parity)
        self.take_sample(2, parity)
        if s.model == 1:
            self.from_source(self.samples[:s.n[0]])
        self.genotyping_errors()

    def genotype_file(self):
        """The records of the .dat file, each with its CR LF."""
        s = self.s
        pairs = {0: (0, 0), 1: (1, 1), 2: (2, 2), 3: (1, 2)}
        blocks = [("S1_", s.n[0]), ("S2_", s.n[0] + s.n[1]), ("S0_", 0)]
        sizes = [s.n[1], s.n[2], s.n[0]]
        lines = []
        for (prefix, first), size in zip(blocks, sizes):
            for k in range(1, size + 1):
                row = self.samples[first + k - 1]
                text = prefix + str(k)
                for g in row:
                    a, b = pairs[g] if self.two else g
                    text += " %d %d" % (a, b)
                lines.append(text + "\r\n")
        return lines


# The four runs of the test, in its order and with its settings fields:
# Model, Ne, MigRate, NumLoci, NumAllele, NumGen, NumIndiv 0 to 2, IDUM,
# MisRate, DropRate, FalseRate, FreqDist.
CASES = (
    (1, 23, "0.2", 6, 2, 3, 3, 4, 5, 11, "0.1", "0.3", "0.2", 0),
    (1, 23, "0.2", 5, 3, 2, 3, 4, 5, -12, "0.1", "0.3", "0.2", 0),
    (1, 12, "1.0", 4, 12, 1, 2, 2, 2, 3, "0.2", "0.5", "0.5", 0),
    (0, 150, "0.0", 13, 2, 2, 1, 3, 3, 21, "0.0", "0.0", "0.0", 0),
)


def c_literal(line):
    return '"' + line.replace("\r", "\\r").replace("\n", "\\n") + '"'


def main():
    for case in CASES:
        print("# SimulatorMain.GenotypeFilesMatchTheReferenceSimulation: seed %d" % case[9])
        run = Run(Settings(*case))
        run.simulate()
        for line in run.genotype_file():
            print(c_literal(line))


if __name__ == "__main__":
    main()
