#!/usr/bin/env bash
# Runs one whole-program case of the simulator, alone or followed by the
# estimator on the files it wrote.
# Usage: simulator_cli.sh CASE TARVEL_SIM TARVEL EXAMPLES_DIR
set -u
case_name=$1 sim=$2 tarvel=$3 examples=$4
source "$(dirname "$0")/cli_common.sh"

# Nineteen settings records: MODEL NE MIGRATE LOCI ALLELES GENS N0 N1 N2
# SEED OUT INIT MAXNE MONITOR THREADS MIS DROP FALSE FREQDIST.
settings() {
  local labels=(Model Ne MigRate NumLoci NumAllele NumGen NumIndiv NumIndiv NumIndiv
                IDUM OutFile INIT_POINT MaxNe Monitor NumThread MisRate DropRate
                FalseRate FreqDist)
  local i=0
  for value in "$@"; do
    printf '%-28s !%s\n' "$value" "${labels[$i]}"
    i=$((i + 1))
  done
}

# Simulates from SimPara.txt, then runs the estimator on the parameter file
# named $1 and checks that it reads both files without complaint.
simulate_and_read() {
  "$sim" > sim.txt 2>&1; status=$?
  [ "$status" -eq 0 ] || { cat sim.txt > out.txt; fail "simulator exit status $status"; }
  "$tarvel" "$1" > out.txt 2>&1; status=$?
  expect_status 0
  expect_line "Preprocessing of genotype data... Done."
  if grep -qi -- "error" out.txt; then fail "the estimator reported an error"; fi
}

# The number after the text $1 on the first line of out.txt that holds it.
value_after() {
  grep -F -- "$1" out.txt | head -n 1 | awk -v key="$1" '{ i = index($0, key); s = substr($0, i + length(key)); split(s, f, " "); print f[1] }'
}

# Fails unless the estimate $2 (labelled $1) is within 25% of 200.
expect_near_200() {
  awk -v x="$2" 'BEGIN { exit !(x >= 150 && x <= 250) }' || fail "$1 estimate $2 is not within 25% of Ne 200"
  echo "$1 estimate of Ne: $2 (true 200)"
}

case $case_name in
  missing_settings)
    "$sim" nowhere.txt > out.txt 2>&1; status=$?
    expect_status 1
    expect_line "Parameter file, nowhere.txt, does not exist!"
    expect_line "Program stopped in subroutine ReadPara"
    ;;
  refused_setting)
    settings 0 1 0 10 2 5 0 20 20 1 bad 1 100 0 1 0 0 0 1 > SimPara.txt
    "$sim" > out.txt 2>&1; status=$?
    expect_status 1
    expect_line "parameter Ne value out of range [2, 100000]!"
    [ ! -e bad.dat ] && [ ! -e bad.par ] || fail "files written after a stop"
    ;;
  example)
    cp "$examples/SimPara.txt" .
    "$sim" SimPara.txt > out.txt 2>&1; status=$?
    expect_status 0
    expect_line "Simulation completed."
    par=$(sed -n 's/^Parameter file = \(.*\)\r$/\1/p' out.txt)
    [ -s "$par" ] || fail "no parameter file"
    "$sim" SimPara.txt > /dev/null 2>&1
    cp "${par%.par}.dat" first.dat
    "$sim" SimPara.txt > /dev/null 2>&1
    cmp -s first.dat "${par%.par}.dat" || fail "a second run wrote a different genotype file"
    ;;
  roundtrip_isolation)
    settings 0 60 0 120 2 4 0 40 50 7 "'iso run'" 1 300 0 1 0.05 0.02 0.01 0 > SimPara.txt
    simulate_and_read "iso run.par"
    expect_line "Model :                           Isolation"
    expect_line "Reading genotype data (90 individuals & 120 loci)..."
    ;;
  roundtrip_migration)
    settings 1 40 0.1 60 5 3 30 30 30 -11 mig 1 200 0 1 0.02 0.02 0.01 0 > SimPara.txt
    simulate_and_read mig.par
    expect_line "Model :                           Migration"
    expect_line "#Individuals source sample :      30"
    expect_line "Reading genotype data (90 individuals & 60 loci)..."
    ;;
  drift_statistics)
    # 2000 two-allele loci, equal source frequencies, Ne 200, samples of 200
    # ten generations apart, isolation, no genotyping errors.
    settings 0 200 0 2000 2 10 0 200 200 2024 drift 1 1000 1 2 0 0 0 1 > SimPara.txt
    simulate_and_read drift.par
    expect_near_200 moment "$(value_after 'Moment estimates: Ne = ')"
    [ -f drift.kVt ] || fail "no results file"
    # The point estimate of the Ne row of the likelihood estimates.
    ml=$(awk '/Likelihood estimates/ { found = 1 } found && $1 == "Ne" { print $2; exit }' drift.kVt)
    expect_near_200 likelihood "$ml"
    ;;
  *)
    echo "unknown case $case_name"; exit 2 ;;
esac
echo "PASS: $case_name"
