#!/usr/bin/env bash
# Whole runs of the estimator checked by their results files.
# Usage: results_cli.sh CASE TARVEL CLI_DIR EXAMPLES_DIR MPIEXEC
#   CLI_DIR holds data/ (small data sets) and expected/ (results files of
#   those runs, the run's start and finish lines aside).
set -u
case_name=$1 tarvel=$2 cli=$3 examples=$4 mpiexec=${5:-mpirun}
source "$(dirname "$0")/cli_common.sh"

# The results file without its start and finish lines, which must be there
# in their layout: weekday, day/month/year, seconds/minutes/hours.
without_run_lines() {
  local when='(Saturday|Sunday|Monday|Tuesday|Wednesday|Thursday|Friday) [0-9]{2}/[0-9]{2}/[0-9]{4}, Time = [0-9]{2}/[0-9]{2}/[0-9]{2}'
  grep -aqE "^Run started  date = $when"$'\r$' "$1" || fail "$1: no start line"
  grep -aqE "^Run finished date = $when"$'\r$' "$1" || fail "$1: no finish line"
  grep -avE '^Run (started |finished) date = ' "$1"
}

# Files equal but for the run lines and, when given, lines starting with $3.
same_results() {
  local skip=${3:-}
  if [ -n "$skip" ]; then
    diff <(without_run_lines "$1" | grep -avF -- "$skip") <(without_run_lines "$2" | grep -avF -- "$skip") \
      > diff.txt || { cat diff.txt; fail "$1 differs from $2"; }
    [ "$(diff <(without_run_lines "$1") <(without_run_lines "$2") | grep -c '^[<>]')" -eq 2 ] \
      || fail "'$skip' line does not differ as expected"
  else
    diff <(without_run_lines "$1") <(without_run_lines "$2") > diff.txt \
      || { cat diff.txt; fail "$1 differs from $2"; }
  fi
}

case $case_name in
  isolation)
    cp "$examples"/hand_isolation.* .
    "$tarvel" hand_isolation.par > out.txt 2>&1; status=$?
    expect_status 0
    expect_line "Run finished!"
    expect_line "Output to file: hand_isolation.kVt"
    same_results hand_isolation.kVt "$cli"/expected/hand_isolation.kVt.expected
    ;;
  migration)
    cp "$cli"/data/small_migration.* .
    "$tarvel" small_migration.par > out.txt 2>&1; status=$?
    expect_status 0
    same_results small_migration.kVt "$cli"/expected/small_migration.kVt.expected
    ;;
  threads)
    cp "$cli"/data/small_migration.* .
    set_num_thread 4 small_migration.par
    "$tarvel" small_migration.par > out.txt 2>&1; status=$?
    expect_status 0
    same_results small_migration.kVt "$cli"/expected/small_migration.kVt.expected "openMP Threads/(MPI process) : "
    ;;
  placement)
    # Threads placed by the environment: NumThread 0 takes every processor
    # this process may use, each thread of GOMP_CPU_AFFINITY on a processor
    # of its own, and the results are those of a run without placement.
    cp "$cli"/data/small_migration.* .
    sed -i 's/^1 \( *!NumThread\)/0 \1/' small_migration.par
    grep -q '^0 .*!NumThread' small_migration.par || fail "NumThread not set to 0"
    unset OMP_PROC_BIND OMP_PLACES GOMP_CPU_AFFINITY OMP_NUM_THREADS OMP_THREAD_LIMIT
    procs=$(nproc)
    cpus=$(grep '^Cpus_allowed_list:' /proc/self/status | cut -f2)
    threads_line="openMP Threads/(MPI process) : $procs"$'\r'
    "$tarvel" small_migration.par > out.txt 2>&1; status=$?
    expect_status 0
    mv small_migration.kVt unplaced.kVt
    for placement in "OMP_PROC_BIND=close OMP_PLACES=cores" "GOMP_CPU_AFFINITY=$cpus"; do
      env $placement OMP_DISPLAY_AFFINITY=true OMP_AFFINITY_FORMAT='placed %n of %N on %A' \
        "$tarvel" small_migration.par > out.txt 2>&1; status=$?
      expect_status 0
      grep -aqxF -- "$threads_line" small_migration.kVt \
        || fail "$placement: $(grep -aF 'openMP Threads' small_migration.kVt), $procs processors"
      same_results small_migration.kVt unplaced.kVt
    done
    # (One thread alone runs no parallel region, which the run time reports.)
    on_own=$(grep -aoE "placed [0-9]+ of $procs on [0-9]+$" out.txt | sort -u -k6,6 | wc -l)
    [ "$procs" -eq 1 ] || [ "$on_own" -eq "$procs" ] \
      || fail "$on_own of $procs threads on a processor of their own"
    ;;
  mpi)
    # Migration with equilibrium, and isolation: the results of every
    # process count are those of one process.
    cp "$cli"/data/small_migration.* "$examples"/hand_isolation.* .
    for run in small_migration hand_isolation; do
      expected="$cli"/expected/$run.kVt.expected
      for procs in 2 3; do
        "$mpiexec" -np $procs "$tarvel" $run.par 1 > out.txt 2>&1; status=$?
        expect_status 0
        [ "$(grep -c 'Run finished!' out.txt)" -eq 1 ] || fail "closing lines not written once"
        same_results $run.kVt "$expected" "MPI Processes : "
      done
    done
    ;;
  no_valid_start)
    # MaximumNe 1: no 2Ne of at least 2 can be drawn.
    cp "$examples"/hand_isolation.dat .
    cp "$cli"/data/no_valid_start.par .
    "$tarvel" no_valid_start.par > out.txt 2>&1; status=$?
    expect_status 1
    expect_line "Finding initial valid Ne/m values, Attempt = 2000"
    expect_line "Unable to find valid initial valid Ne/m values for the iterative ML method!"
    expect_line "Program stops!"
    expect_line "For migration model, changing equilibrium model may help."
    [ ! -e no_valid_start.kVt ] && [ ! -e hand_isolation.kVt ] || fail "results file written"
    ;;
  loader_start)
    # Started by the dynamic loader named on the command line (as a program
    # on a mount without exec rights is): the results file and the screen of
    # a direct start, idle threads that sleep and, with the threads placed
    # (one place per processor), NumThread 0 taking every processor with each
    # thread on a place of its own. The run time reports on standard error.
    loader=$(readelf -l "$tarvel" | sed -n 's/.*\[Requesting program interpreter: \(.*\)\]$/\1/p')
    [ -n "$loader" ] && [ -x "$loader" ] || fail "no dynamic loader named in $tarvel: '$loader'"
    cp "$examples"/hand_isolation.* .
    set_num_thread 0 hand_isolation.par
    unset OMP_WAIT_POLICY GOMP_SPINCOUNT OMP_PROC_BIND OMP_PLACES GOMP_CPU_AFFINITY \
          OMP_NUM_THREADS OMP_THREAD_LIMIT
    procs=$(nproc)
    screen() { sed -E 's/TimeTaken\(S\) = [0-9]+/TimeTaken(S) = #/' "$1"; }
    "$tarvel" hand_isolation.par > out.txt 2>&1; status=$?
    expect_status 0
    mv out.txt direct.txt
    mv hand_isolation.kVt direct.kVt
    for placement in "" "OMP_PROC_BIND=close OMP_PLACES=threads"; do
      env $placement OMP_DISPLAY_ENV=verbose OMP_DISPLAY_AFFINITY=true \
        OMP_AFFINITY_FORMAT='placed %n of %N on %A' \
        "$loader" "$tarvel" hand_isolation.par > out.txt 2> err.txt; status=$?
      expect_status 0
      grep -qxF "  GOMP_SPINCOUNT = '0'" err.txt \
        || { cat err.txt >> out.txt; fail "'$placement': idle threads do not sleep"; }
      same_results hand_isolation.kVt direct.kVt
      diff <(screen direct.txt) <(screen out.txt) > diff.txt \
        || { cat diff.txt >> out.txt; fail "'$placement': screen differs from a direct start"; }
    done
    on_own=$(grep -aoE "placed [0-9]+ of $procs on [0-9]+$" err.txt | sort -u -k6,6 | wc -l)
    [ "$procs" -eq 1 ] || [ "$on_own" -eq "$procs" ] \
      || { cat err.txt >> out.txt; fail "$on_own of $procs threads on a processor of their own"; }
    ;;
  valgrind_start)
    # Under valgrind the program stays under the tool, which checks it to the
    # end (its summary, no error), with idle threads that sleep and the
    # results of a direct start. Two threads; a few seconds.
    [ "${TARVEL_SANITIZED:-0}" != 1 ] || { echo "SKIP: the sanitizer build runs no valgrind"; exit 77; }
    command -v valgrind > /dev/null || { echo "SKIP: no valgrind"; exit 77; }
    cp "$examples"/hand_isolation.* .
    set_num_thread 2 hand_isolation.par
    unset OMP_WAIT_POLICY GOMP_SPINCOUNT
    "$tarvel" hand_isolation.par 0 0 > out.txt 2>&1; status=$?
    expect_status 0
    mv hand_isolation.kVt direct.kVt
    OMP_DISPLAY_ENV=verbose valgrind "$tarvel" hand_isolation.par 0 0 > out.txt 2> err.txt; status=$?
    cat err.txt >> out.txt
    expect_status 0
    grep -qE '^==[0-9]+== ERROR SUMMARY: 0 errors ' err.txt || fail "no summary of no errors"
    grep -qxF "  GOMP_SPINCOUNT = '0'" err.txt || fail "idle threads do not sleep"
    same_results hand_isolation.kVt direct.kVt
    ;;
  *)
    echo "unknown case $case_name"; exit 2 ;;
esac
echo "PASS: $case_name"
