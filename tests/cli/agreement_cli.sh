#!/usr/bin/env bash
# MPI jobs whose processes read their own parameter and genotype files
# (MPMD launches). Other input on some process stops the job at once;
# other thread counts, monitoring levels, file names and, under isolation,
# the equilibrium option give the results of one process.
# Usage: agreement_cli.sh CASE TARVEL CLI_DIR EXAMPLES_DIR MPIEXEC
set -u
case_name=$1 tarvel=$2 cli=$3 examples=$4 mpiexec=${5:-mpirun}
source "$(dirname "$0")/cli_common.sh"

# variant SOURCE COPY SED-SCRIPT: a copy of a file, changed.
variant() {
  sed "$3" "$1" > "$2"
  ! cmp -s "$1" "$2" || fail "$2: '$3' changed nothing in $1"
}

# The genotype file with five loci of the first ten individuals changed.
other_genotypes() {
  awk 'NR <= 10 { for (i = 2; i <= 11; i++) if ($i == 1) $i = 2; else if ($i == 2) $i = 1 } 1' \
    "$1" > other.dat
  ! cmp -s "$1" other.dat || fail "other.dat equals $1"
  variant "$2" other.par "s/\"$1\"/\"other.dat\"/"
}

# job N1 PAR1 N2 PAR2: N1 processes read PAR1, then N2 read PAR2.
job() {
  start=$SECONDS
  timeout 60 "$mpiexec" -np "$1" "$tarvel" "$2" 1 : -np "$3" "$tarvel" "$4" 1 \
    > out.txt 2> err.txt; status=$?
  elapsed=$((SECONDS - start))
}

# The job stopped together within seconds, the master naming the process
# and what it read otherwise, with nothing left behind.
expect_stop() {
  [ "$status" -ne 124 ] || fail "the job did not end"
  [ "$elapsed" -le 30 ] || fail "$elapsed s"
  expect_status 1
  [ "$(grep -caxF -- "$1"$'\r' out.txt)" -eq 1 ] || fail "not once on a line of its own: $1"
  expect_line "Program stops!"
  if grep -aiE 'double free|corruption|signal|MPI_ERR|did not stop within' out.txt err.txt; then
    cat err.txt >> out.txt
    fail "crashed or ended alone"
  fi
  leftovers=$(find . -name 'tarvel-*.tmp' -o -name '*.kVt')
  [ -z "$leftovers" ] || fail "left behind: $leftovers"
}

# The results file of a job equals the one-process file EXPECTED but for the
# run's start and finish lines and the lines that state the thread and
# process counts, which must state THREADS and PROCS.
expect_results() {
  local file=$1 expected=$2 threads=$3 procs=$4
  [ "$status" -ne 124 ] || fail "the job did not end"
  expect_status 0
  grep -aqxF "openMP Threads/(MPI process) : $threads"$'\r' "$file" || fail "threads line"
  grep -aqxF "MPI Processes : $procs"$'\r' "$file" || fail "processes line"
  local counts='^(Run (started |finished) date = |openMP Threads/\(MPI process\) : |MPI Processes : )'
  diff <(grep -avE "$counts" "$file") <(grep -avE "$counts" "$expected") > diff.txt \
    || { cat diff.txt; fail "$file differs from $expected"; }
}

case $case_name in
  genotypes_isolation)
    cp "$examples"/hand_isolation.* .
    other_genotypes hand_isolation.dat hand_isolation.par
    job 1 hand_isolation.par 2 other.par
    expect_stop "MPI process 1 of 3 read other genotype data than process 0!"
    ;;
  genotypes_migration)
    cp "$cli"/data/small_migration.* .
    other_genotypes small_migration.dat small_migration.par
    job 2 small_migration.par 1 other.par
    expect_stop "MPI process 2 of 3 read other genotype data than process 0!"
    ;;
  max_ne)
    cp "$examples"/hand_isolation.* .
    variant hand_isolation.par other.par 's/^500 /150 /'
    job 1 hand_isolation.par 2 other.par
    expect_stop "MPI process 1 of 3 read another MaximumNe than process 0!"
    ;;
  ngen)
    cp "$cli"/data/small_migration.* .
    variant small_migration.par other.par 's/^0 4 /0 5 /'
    job 2 small_migration.par 1 other.par
    expect_stop "MPI process 2 of 3 read another NGEN than process 0!"
    ;;
  equilibrium_isolation)
    # The isolation model does not use the equilibrium option.
    cp "$examples"/hand_isolation.* .
    variant hand_isolation.par other.par '2s/^0 /1 /'
    timeout 120 "$mpiexec" -np 1 "$tarvel" hand_isolation.par 1 : -np 2 "$tarvel" other.par 1 \
      > out.txt 2>&1; status=$?
    expect_results hand_isolation.kVt "$cli"/expected/hand_isolation.kVt.expected 1 3
    ;;
  equilibrium_migration)
    cp "$cli"/data/small_migration.* .
    variant small_migration.par other.par '2s/^1 /0 /'
    job 2 small_migration.par 1 other.par
    expect_stop "MPI process 2 of 3 read another I_Equilibrium than process 0!"
    ;;
  other_threads_and_monitor)
    # Nodes of other sizes: the master on 2 threads, process 1 on 1 and
    # process 2 on 2 with every evaluation monitored.
    # (The results file names the master's parameter file.)
    cp "$cli"/data/small_migration.* .
    mv small_migration.par one.par
    variant one.par small_migration.par 's/^1 \( *!NumThread\)/2 \1/'
    variant small_migration.par monitored.par 's/^1 \( *!Monitor\)/3 \1/'
    timeout 120 "$mpiexec" -np 1 "$tarvel" small_migration.par 1 : -np 1 "$tarvel" one.par 1 \
      : -np 1 "$tarvel" monitored.par 1 > out.txt 2>&1; status=$?
    expect_results small_migration.kVt "$cli"/expected/small_migration.kVt.expected 2 3
    ;;
  copied_data)
    # Node-local copies of the same data, under other names in another
    # folder.
    cp "$examples"/hand_isolation.* .
    mkdir node
    cp hand_isolation.dat node/copy.dat
    variant hand_isolation.par node/copy.par 's|"hand_isolation.dat"|"node/copy.dat"|'
    timeout 120 "$mpiexec" -np 1 "$tarvel" hand_isolation.par 1 : -np 2 "$tarvel" node/copy.par 1 \
      > out.txt 2>&1; status=$?
    expect_results hand_isolation.kVt "$cli"/expected/hand_isolation.kVt.expected 1 3
    [ ! -e node/copy.kVt ] || fail "a process other than the master wrote results"
    ;;
  *)
    echo "unknown case $case_name"; exit 2 ;;
esac
echo "PASS: $case_name"
