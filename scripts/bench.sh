#!/usr/bin/env bash
# The benchmark entry point, run by hand: nothing in the test suite depends
# on the machine's speed.
#
#   scripts/bench.sh [options]
#     Builds this tree (Release, into build-bench/) and a baseline tree (the
#     engine before the speed work) into a folder of its own, simulates the
#     data of each row with the built tarvel-sim, runs the commands of every
#     row as interleaved repetitions (baseline, current, baseline, ...) and
#     prints one table: the median figure of the baseline and of the current
#     build, how many times better the current one is, the target and
#     whether it is met. Then the counters that bench_engine and
#     bench_forward report (matrix entries/s per core, forward-pass
#     multiply-adds/s, ...) for both builds.
#
#   scripts/bench.sh micro [build-dir] [benchmark arguments...]
#     Only the Google-Benchmark programs of bench/ (default build-dir:
#     build-bench), each run with the arguments given.
#
# Options:
#   --baseline REV      the baseline commit (default 6a63065)
#   --reps N            repetitions of every command (default 5)
#   --max-threads N     cores the rows may use, the first N of those this
#                       shell may run on (default: all of them); rows that
#                       need more are reported as skipped
#   --rows LIST         comma-separated subset of: peer,loci,migration,
#                       reading,memory,together,engine (default: all)
#   --memory-reps N     repetitions of the peak-memory row, whose runs take
#                       minutes and whose figure hardly varies (default 1)
#   --engine-filter RE  the benchmarks of bench_engine to run (default:
#                       -BM_Func/1/20000, all but the one that takes minutes)
#   --work DIR          folder for the baseline tree, builds, data and runs
#                       (default: a new tarvel-bench.XXXXXX in the temporary
#                       folder); what the script puts there is removed at
#                       the end unless --keep
#   --keep              keep the work folder
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

if [[ "${1:-}" == micro ]]; then
  shift
  build="${1:-$root/build-bench}"
  shift || true
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
    -DTARVEL_BUILD_BENCH=ON -DTARVEL_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" --target benchmarks -j"$(nproc)" >/dev/null
  found=0
  for exe in "$build"/bench/bench_*; do
    [[ -f "$exe" && -x "$exe" ]] || continue
    found=1
    echo "== $(basename "$exe")"
    "$exe" "$@"
  done
  if [[ $found -eq 0 ]]; then
    echo "no benchmark executables in $build/bench" >&2
    exit 1
  fi
  exit 0
fi

baseline=6a63065
reps=5
max_threads=0
rows=peer,loci,migration,reading,memory,together,engine
memory_reps=1
engine_filter=-BM_Func/1/20000
work=""
keep=0
usage() { awk 'NR > 1 && /^#/ { sub(/^# ?/, ""); print; next } NR > 1 { exit }' "$0"; exit "${1:-0}"; }
while [[ $# -gt 0 ]]; do
  case "$1" in
    --baseline) baseline="$2"; shift 2 ;;
    --reps) reps="$2"; shift 2 ;;
    --memory-reps) memory_reps="$2"; shift 2 ;;
    --max-threads) max_threads="$2"; shift 2 ;;
    --rows) rows="$2"; shift 2 ;;
    --engine-filter) engine_filter="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) usage 0 ;;
    *) echo "unknown option: $1" >&2; usage 1 ;;
  esac
done
for n in "$reps" "$memory_reps"; do
  [[ "$n" =~ ^[1-9][0-9]*$ ]] || { echo "--reps and --memory-reps take a whole number of 1 or more" >&2; exit 1; }
done
[[ "$max_threads" =~ ^[0-9]+$ ]] || { echo "--max-threads takes a whole number" >&2; exit 1; }
command -v python3 >/dev/null || { echo "python3 is needed to time the runs" >&2; exit 1; }
git -C "$root" rev-parse --verify --quiet "$baseline^{commit}" >/dev/null ||
  { echo "no commit $baseline in $root" >&2; exit 1; }

# The cores: the first max_threads of those this shell may run on.
cpus=$(python3 -c 'import os; print(",".join(map(str, sorted(os.sched_getaffinity(0)))))')
IFS=, read -r -a cpu_array <<<"$cpus"
if [[ $max_threads -eq 0 || $max_threads -gt ${#cpu_array[@]} ]]; then
  max_threads=${#cpu_array[@]}
fi
cpus=$(IFS=,; echo "${cpu_array[*]:0:$max_threads}")
jobs=$max_threads

made_work=0
if [[ -z "$work" ]]; then
  work=$(mktemp -d "${TMPDIR:-/tmp}/tarvel-bench.XXXXXX")
  made_work=1
else
  mkdir -p "$work"
  work=$(cd "$work" && pwd)
fi
cleanup() {
  if [[ $keep -eq 1 ]]; then
    echo "work folder kept: $work"
  elif [[ $made_work -eq 1 ]]; then
    rm -rf "$work"
  else  # a folder named with --work: only what the script put there
    rm -rf "$work/baseline-src" "$work/baseline-build" "$work/data" "$work/logs" "$work/rows.py"
  fi
}
trap cleanup EXIT
echo "work folder: $work"
echo "cores used: $cpus ($max_threads); repetitions: $reps; baseline: $baseline"

# Builds: Release, with the benchmarks where Google Benchmark is installed.
mkdir -p "$work/logs"
build_tree() {  # source-dir build-dir log-name
  local with_bench=ON log="$work/logs/$3"
  if ! cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DTARVEL_BUILD_BENCH=ON \
      -DTARVEL_BUILD_TESTS=OFF >"$log.configure.log" 2>&1; then
    with_bench=OFF
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release -DTARVEL_BUILD_BENCH=OFF \
      -DTARVEL_BUILD_TESTS=OFF >"$log.configure.log" 2>&1 ||
      { echo "configuring $1 failed, see $log.configure.log" >&2; exit 1; }
  fi
  local targets=(tarvel tarvel-sim)
  [[ $with_bench == ON ]] && targets+=(bench_engine)
  [[ $with_bench == ON && -f $1/bench/bench_forward.cpp ]] && targets+=(bench_forward)
  cmake --build "$2" -j"$jobs" --target "${targets[@]}" >"$log.build.log" 2>&1 ||
    { echo "building $1 failed, see $log.build.log" >&2; exit 1; }
}
echo "building the current tree into $root/build-bench ..."
build_tree "$root" "$root/build-bench" current
echo "building the baseline $baseline ..."
# A kept build of another baseline would not see the older file times of
# this one: it is started afresh.
rev=$(git -C "$root" rev-parse "$baseline^{commit}")
if [[ "$(cat "$work/baseline-build/.rev" 2>/dev/null)" != "$rev" ]]; then
  rm -rf "$work/baseline-build"
fi
rm -rf "$work/baseline-src"
mkdir -p "$work/baseline-src" "$work/baseline-build"
git -C "$root" archive "$rev" | tar -x -C "$work/baseline-src"
echo "$rev" >"$work/baseline-build/.rev"
build_tree "$work/baseline-src" "$work/baseline-build" baseline
cur="$root/build-bench"
base="$work/baseline-build"

# The data of every row, simulated with the current tarvel-sim (fixed
# seeds). Settings in record order: Model Ne MigRate NumLoci NumAllele
# NumGen NumIndiv(0..2) IDUM OutFile INIT_POINT MaxNe Monitor NumThread
# MisRate DropRate FalseRate FreqDist.
sim="$cur/simulator/tarvel-sim"
simulate() {  # name, then the nineteen settings but OutFile
  local name="$1"; shift
  local dir="$work/data/$name"
  mkdir -p "$dir"
  local values=("${@:1:10}" "$name" "${@:11}")
  printf '%s\n' "${values[@]}" >"$dir/settings.txt"
  (cd "$dir" && "$sim" settings.txt >sim.log 2>&1) ||
    { echo "simulation of $name failed, see $dir/sim.log" >&2; exit 1; }
}
want() { [[ ",$rows," == *",$1,"* ]]; }
echo "simulating the data ..."
#                          Model Ne    m    loci  K  t  src  S1  S2  seed   INIT MaxNe  Mon Thr rates       FreqDist
if want peer || want together; then
  simulate peer            0   500   0.0  50    4  8  0    100 100 20261 1    10000  1   1   0.0 0.0 0.0 1
fi
want loci && simulate loci 0   1000  0.0  5000  2  8  0    100 100 20262 1    10000  1   1   0.0 0.0 0.0 1
want migration && simulate migration \
                           1   200   0.05 60    4  8  100  100 100 20263 1    1000   1   1   0.0 0.0 0.0 0
want reading && simulate reading \
                           0   100   0.0  20000 20 1  0    500 500 20264 1    100    1   1   0.0 0.0 0.0 1
want memory && simulate memory \
                           0   50000 0.0  50    4  8  0    100 100 20265 1    50000  1   1   0.0 0.0 0.0 1
want together && simulate migration10 \
                           1   200   0.05 10    4  8  100  100 100 20266 1    1000   1   1   0.0 0.0 0.0 0

# The runs and the table, timed by a small Python program.
cat >"$work/rows.py" <<'PYTHON'
import argparse, json, os, pty, re, select, shutil, signal, statistics, subprocess, sys, time

ap = argparse.ArgumentParser()
for name in ("--base", "--cur", "--data", "--cpus", "--rows", "--engine-filter", "--baseline"):
    ap.add_argument(name, required=True)
ap.add_argument("--reps", type=int, required=True)
ap.add_argument("--memory-reps", type=int, required=True)
args = ap.parse_args()
cpus = args.cpus.split(",")
rows = args.rows.split(",")
progs = {"baseline": os.path.join(args.base, "estimator", "tarvel"),
         "current": os.path.join(args.cur, "estimator", "tarvel")}
mpirun = shutil.which("mpirun")
env = dict(os.environ, OMPI_ALLOW_RUN_AS_ROOT="1", OMPI_ALLOW_RUN_AS_ROOT_CONFIRM="1",
           OMPI_MCA_rmaps_base_oversubscribe="1", OMPI_MCA_hwloc_base_binding_policy="none")
table = []   # (row, figure, baseline, current, gain, target, met)
notes = []


class RunFailed(Exception):
    pass


def pinned(k, cmd):
    return ["taskset", "-c", ",".join(cpus[:k])] + cmd


def par_with_threads(data, name, threads):
    """The simulator's parameter file with NumThread (record 5) set."""
    src = os.path.join(args.data, data, data + ".par")
    out = os.path.join(args.data, data, "%s.t%d.par" % (name, threads))
    with open(src) as f:
        lines = f.read().split("\n")
    lines[4] = re.sub(r"^\s*-?\d+", str(threads), lines[4])
    with open(out, "w") as f:
        f.write("\n".join(lines))
    return os.path.basename(out)


def copy_data(data, copy):
    """A copy of a data set in its own folder, so that runs at the same time
    write their own results files."""
    src = os.path.join(args.data, data)
    dst = os.path.join(args.data, data + "-" + copy)
    if not os.path.isdir(dst):
        shutil.copytree(src, dst)
    return dst


def check_finished(log, start):
    with open(log, "rb") as f:
        f.seek(start)
        if b"Run finished!" not in f.read():
            raise RunFailed("the run did not finish, see " + log)


def timed(cmd, cwd, log, finished=True):
    """Wall seconds of one run; its screen output is appended to log."""
    start = os.path.getsize(log) if os.path.exists(log) else 0
    t0 = time.monotonic()
    with open(log, "ab") as f:
        code = subprocess.run(cmd, cwd=cwd, stdout=f, stderr=subprocess.STDOUT, env=env).returncode
    t = time.monotonic() - t0
    if code != 0:
        raise RunFailed("%s exited with %d, see %s" % (" ".join(cmd), code, log))
    if finished:
        check_finished(log, start)
    return t


def until_mark(cmd, cwd, mark):
    """Wall seconds from the start until a screen line holding mark; the run
    is then stopped. The run writes to a pseudo-terminal, so that its lines
    arrive as they are written."""
    t0 = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(cwd)
        os.execvpe(cmd[0], cmd, env)
    seen, found = b"", None
    while found is None:
        ready, _, _ = select.select([fd], [], [], 600)
        if not ready:
            break
        try:
            chunk = os.read(fd, 65536)
        except OSError:
            break
        if not chunk:
            break
        seen = (seen + chunk)[-4096:]
        if mark in seen:
            found = time.monotonic() - t0
    try:
        os.kill(pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    os.waitpid(pid, 0)
    os.close(fd)
    if found is None:
        raise RunFailed("no line %r from %s" % (mark, " ".join(cmd)))
    return found


def peak_rss_gb(cmd, cwd, log):
    """Wall seconds and peak resident memory (GB, 10^9 bytes) of one run."""
    start = os.path.getsize(log) if os.path.exists(log) else 0
    t = timed(["/usr/bin/time", "-v"] + cmd, cwd, log)
    with open(log, "rb") as f:
        f.seek(start)
        m = re.search(rb"Maximum resident set size \(kbytes\): (\d+)", f.read())
    if not m:
        raise RunFailed("no peak memory in " + log)
    return t, int(m.group(1)) * 1024 / 1e9


def together(runs):
    """Starts every (cmd, cwd, log) at once; the wall seconds of each."""
    procs = []
    for cmd, cwd, log in runs:
        f = open(log, "ab")
        procs.append((time.monotonic(), subprocess.Popen(cmd, cwd=cwd, stdout=f,
                                                         stderr=subprocess.STDOUT, env=env), f))
    times = []
    for t0, p, f in procs:
        code = p.wait()
        times.append(time.monotonic() - t0)
        f.close()
        if code != 0:
            raise RunFailed("a run started together exited with %d" % code)
    return times


def beside(cmd, cwd, log, load_cmd, load_cwd, load_log):
    """Wall seconds of cmd while load_cmd runs over and over beside it."""
    stop = [False]
    load = {"p": None}
    lf = open(load_log, "ab")

    def start_load():
        load["p"] = subprocess.Popen(load_cmd, cwd=load_cwd, stdout=lf,
                                     stderr=subprocess.STDOUT, env=env)
    start_load()
    time.sleep(1.0)  # the load is under way
    t0 = time.monotonic()
    p = subprocess.Popen(cmd, cwd=cwd, stdout=open(log, "ab"), stderr=subprocess.STDOUT, env=env)
    while p.poll() is None:
        if load["p"].poll() is not None:
            start_load()
        time.sleep(0.05)
    t = time.monotonic() - t0
    load["p"].kill()
    load["p"].wait()
    lf.close()
    if p.returncode != 0:
        raise RunFailed("%s exited with %d" % (" ".join(cmd), p.returncode))
    return t


def interleave(cases, reps=None):
    """cases: {key: function}; every function once per repetition, baseline
    and current alternating. Returns {key: [values]}."""
    out = {k: [] for k in cases}
    for _ in range(reps or args.reps):
        for k, fn in cases.items():
            out[k].append(fn())
    return out


def med(values):
    return statistics.median(values)


def add(row, figure, b, c, better, target, met):
    """better: 'lower' or 'higher' figures are better; gain is how many
    times better the current figure is than the baseline's."""
    gain = None
    if b is not None and c is not None and b > 0 and c > 0:
        gain = b / c if better == "lower" else c / b
    table.append((row, figure, b, c, gain, target, met))


def skip(row, why):
    table.append((row, "skipped: " + why, None, None, None, "", None))


def need_cores(row, k):
    if len(cpus) < k:
        skip(row, "needs %d cores, %d allowed (--max-threads)" % (k, len(cpus)))
        return False
    return True


def thread_medians(data, counts):
    """Median seconds of the full run of a data set for every build and
    thread count, each run pinned to as many cores as threads."""
    d = os.path.join(args.data, data)
    cases = {}
    for k in counts:
        par = par_with_threads(data, data, k)
        for prog, exe in progs.items():
            log = os.path.join(d, "%s.t%d.log" % (prog, k))
            cases[(prog, k)] = (lambda exe=exe, par=par, k=k, log=log:
                                timed(pinned(k, [exe, par]), d, log))
    return {key: med(v) for key, v in interleave(cases).items()}


def row_peer():
    row = "peer's example"
    counts = [k for k in (1, 4, 8) if k <= len(cpus)]
    r = thread_medians("peer", counts)
    b1, c1 = r[("baseline", 1)], r[("current", 1)]
    add(row, "1 thread, s", b1, c1, "lower", ">= 2x faster", b1 / c1 >= 2)
    if 4 in counts:
        bs, cs = b1 / r[("baseline", 4)], c1 / r[("current", 4)]
        add(row, "4 threads: speed-up over 1", bs, cs, "higher", ">= 3", cs >= 3)
    else:
        need_cores(row + ", 4 threads", 4)
    if 8 in counts:
        b8, c8 = r[("baseline", 8)], r[("current", 8)]
        add(row, "8 threads, s", b8, c8, "lower", "<= 1.5 s", c8 <= 1.5)
    else:
        need_cores(row + ", 8 threads", 8)


def row_loci():
    row = "5,000 two-allele loci"
    if not need_cores(row, 4):
        return
    r = thread_medians("loci", (1, 4))
    b1, c1 = r[("baseline", 1)], r[("current", 1)]
    add(row, "1 thread, s", b1, c1, "lower", "", None)
    bs, cs = b1 / r[("baseline", 4)], c1 / r[("current", 4)]
    add(row, "4 threads: speed-up over 1", bs, cs, "higher", ">= 3.3", cs >= 3.3)


def row_migration():
    row = "migration, 60 loci"
    if mpirun is None:
        skip(row, "no mpirun")
        return
    if not need_cores(row, 4):
        return
    d = os.path.join(args.data, "migration")
    cases = {}
    for procs, threads in ((1, 1), (4, 1), (2, 2), (1, 4)):
        par = par_with_threads("migration", "migration", threads)
        for prog, exe in progs.items():
            log = os.path.join(d, "%s.np%d.t%d.log" % (prog, procs, threads))
            cmd = pinned(procs * threads, [mpirun, "-np", str(procs), exe, par, "1"])
            cases[(prog, procs, threads)] = (lambda cmd=cmd, log=log: timed(cmd, d, log))
    r = {key: med(v) for key, v in interleave(cases).items()}
    b, c = r[("baseline", 1, 1)], r[("current", 1, 1)]
    add(row, "-np 1, s", b, c, "lower", "", None)
    bs, cs = b / r[("baseline", 4, 1)], c / r[("current", 4, 1)]
    add(row, "-np 4: speed-up over -np 1", bs, cs, "higher", ">= 3", cs >= 3)
    bq = r[("baseline", 2, 2)] / r[("baseline", 1, 4)]
    cq = r[("current", 2, 2)] / r[("current", 1, 4)]
    add(row, "-np 2 x 2 threads / 1 process x 4 threads, time", bq, cq, "lower", "<= 1", cq <= 1)


def row_reading():
    row = "reading a coding-2 file"
    d = os.path.join(args.data, "reading")
    par = par_with_threads("reading", "reading", 1)
    mb = os.path.getsize(os.path.join(d, "reading.dat")) / 1e6
    mark = b"Preprocessing of genotype data... Done."
    cases = {prog: (lambda exe=exe: until_mark(pinned(1, [exe, par]), d, mark))
             for prog, exe in progs.items()}
    r = {key: med(v) for key, v in interleave(cases).items()}
    add(row, "%.0f MB, start to end of the genotype step, MB/s" % mb, mb / r["baseline"],
        mb / r["current"], "higher", ">= 150 MB/s", mb / r["current"] >= 150)


def row_memory():
    row = "peak memory, Ne 50,000"
    k = len(cpus)
    d = os.path.join(args.data, "memory")
    par = par_with_threads("memory", "memory", k)
    cases = {prog: (lambda exe=exe, prog=prog: peak_rss_gb(
        pinned(k, [exe, par]), d, os.path.join(d, prog + ".log")))
        for prog, exe in progs.items()}
    res = interleave(cases, args.memory_reps)
    b = med(x[1] for x in res["baseline"])
    c = med(x[1] for x in res["current"])
    add(row, "2N up to 100,000, %d threads, GB" % k, b, c, "lower", "<= 1.1 GB", c <= 1.1)
    add(row, "  its run time, s", med(x[0] for x in res["baseline"]),
        med(x[0] for x in res["current"]), "lower", "", None)


def row_together():
    row = "runs side by side"
    k = len(cpus)
    if not need_cores(row, 2):
        return
    da, db = copy_data("peer", "a"), copy_data("peer", "b")
    par = par_with_threads("peer", "peer", k)
    for folder in (da, db):
        shutil.copy(os.path.join(args.data, "peer", par), folder)
    cases = {}
    for prog, exe in progs.items():
        cmd = pinned(k, [exe, par])
        la, lb = (os.path.join(x, prog + ".log") for x in (da, db))
        cases[(prog, "alone")] = (lambda cmd=cmd, la=la: timed(cmd, da, la))
        cases[(prog, "pair")] = (lambda cmd=cmd, la=la, lb=lb:
                                 max(together([(cmd, da, la), (cmd, db, lb)])))
    r = {key: med(v) for key, v in interleave(cases).items()}
    b = r[("baseline", "pair")] / r[("baseline", "alone")]
    c = r[("current", "pair")] / r[("current", "alone")]
    add(row, "two peer's examples, %d threads each: slower one / alone" % k, b, c, "lower",
        "<= 1.4", c <= 1.4)

    if mpirun is None:
        skip(row + ", MPI", "no mpirun")
        return
    dm = os.path.join(args.data, "migration10")
    threads = max(1, k // 2)
    mpar = par_with_threads("migration10", "migration10", threads)
    cases = {}
    for prog, exe in progs.items():
        cmd = pinned(k, [mpirun, "-np", "2", exe, mpar, "1"])
        log = os.path.join(dm, prog + ".log")
        load = pinned(k, [exe, par])
        cases[(prog, "alone")] = (lambda cmd=cmd, log=log: timed(cmd, dm, log))
        cases[(prog, "beside")] = (lambda cmd=cmd, log=log, load=load: beside(
            cmd, dm, log, load, db, os.path.join(db, prog + ".load.log")))
    r = {key: med(v) for key, v in interleave(cases).items()}
    b = r[("baseline", "beside")] / r[("baseline", "alone")]
    c = r[("current", "beside")] / r[("current", "alone")]
    add(row, "10-locus migration, -np 2 x %d threads beside a %d-thread run / alone"
        % (threads, k), b, c, "lower", "<= 2.5", c <= 2.5)


def engine_counters():
    """bench_engine and bench_forward of both builds: every benchmark with its
    counters (a build without bench_forward shows none of its rows)."""
    standard = {"name", "family_index", "per_family_instance_index", "run_name", "run_type",
                "repetitions", "repetition_index", "iterations", "real_time", "cpu_time",
                "time_unit", "aggregate_name", "aggregate_unit", "error_occurred",
                "error_message", "label"}
    results = {}
    for prog, build in (("baseline", args.base), ("current", args.cur)):
        for bench, filt in (("bench_engine", args.engine_filter), ("bench_forward", ".")):
            exe = os.path.join(build, "bench", bench)
            if not os.path.exists(exe):
                if bench == "bench_engine":
                    notes.append("bench_engine of the %s build is missing (no Google Benchmark?)"
                                 % prog)
                continue
            out = os.path.join(args.data, "%s-%s.json" % (bench, prog))
            with open(os.path.join(args.data, "%s-%s.log" % (bench, prog)), "ab") as log:
                code = subprocess.run(pinned(len(cpus), [
                    exe, "--benchmark_filter=" + filt, "--benchmark_out=" + out,
                    "--benchmark_out_format=json"]), stdout=log, stderr=subprocess.STDOUT,
                    env=env).returncode
            try:
                if code != 0:
                    raise ValueError
                with open(out) as f:
                    found = json.load(f)["benchmarks"]
            except (OSError, ValueError, KeyError):
                notes.append("%s of the %s build failed or ran no benchmark" % (bench, prog))
                continue
            results.setdefault(prog, []).extend(found)
    if not results:
        return
    print()
    print("bench_engine and bench_forward (%d cores allowed): per benchmark, baseline -> current"
          % len(cpus))
    names = []
    for prog in ("baseline", "current"):
        for b in results.get(prog, []):
            if b["name"] not in names:
                names.append(b["name"])

    def figures(b):
        out = {"time_%s" % b.get("time_unit", "ns"): b.get("real_time")}
        for key, value in b.items():
            if key in standard or not isinstance(value, (int, float)):
                continue
            out[key] = value
        threads = b.get("threads")
        for key in list(out):
            if key.endswith("_per_second") and threads:
                out[key + "_per_core"] = out[key] / threads
        return out

    for name in names:
        got = {prog: next((b for b in results.get(prog, []) if b["name"] == name), None)
               for prog in ("baseline", "current")}
        f = {prog: figures(b) if b else {} for prog, b in got.items()}
        keys = list(dict.fromkeys(list(f["baseline"]) + list(f["current"])))
        print("  " + name)
        for key in keys:
            fb, fc = f["baseline"].get(key), f["current"].get(key)
            print("    %-30s %14s -> %-14s" % (key, fmt(fb), fmt(fc)))


def fmt(x):
    if x is None:
        return "-"
    if isinstance(x, float) and (abs(x) >= 1e5 or (x != 0 and abs(x) < 1e-2)):
        return "%.3g" % x
    return "%.3f" % x if isinstance(x, float) else str(x)


steps = {"peer": row_peer, "loci": row_loci, "migration": row_migration,
         "reading": row_reading, "memory": row_memory, "together": row_together}
for name in rows:
    if name in steps:
        print("row %s ..." % name, flush=True)
        try:
            steps[name]()
        except RunFailed as e:
            skip(name, str(e))

print()
print("Baseline %s against the current tree; medians of %d interleaved repetitions (%d for"
      " peak memory); cores %s." % (args.baseline, args.reps, args.memory_reps, args.cpus))
print("gain: how many times better the current figure is (times and memory: baseline/current;"
      " rates and speed-ups: current/baseline).")
head = ("row", "figure", "baseline", "current", "gain", "target", "met")
lines = [head] + [(r, f, fmt(b), fmt(c), "-" if g is None else "%.2fx" % g, t,
                   "" if m is None else ("met" if m else "NOT met"))
                  for r, f, b, c, g, t, m in table]
widths = [max(len(line[i]) for line in lines) for i in range(len(head))]
for i, line in enumerate(lines):
    print("  ".join(cell.ljust(w) for cell, w in zip(line, widths)).rstrip())
    if i == 0:
        print("  ".join("-" * w for w in widths))
for note in notes:
    print("note: " + note)
if "engine" in rows:
    shown = len(notes)
    engine_counters()
    for note in notes[shown:]:
        print("note: " + note)
PYTHON

python3 "$work/rows.py" --base "$base" --cur "$cur" --data "$work/data" --cpus "$cpus" \
  --rows "$rows" --reps "$reps" --memory-reps "$memory_reps" --engine-filter="$engine_filter" --baseline "$baseline"
