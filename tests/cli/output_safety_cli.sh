#!/usr/bin/env bash
# Runs one whole-program case of the output safety checks: a results file
# that would replace an input, writes that fail under a file-size cap, and
# screen output that cannot be written.
# Usage: output_safety_cli.sh CASE TARVEL EXAMPLES_DIR [TARVEL_SIM]
set -u
case_name=$1 tarvel=$2 examples=$3 sim=${4:-}
source "$(dirname "$0")/cli_common.sh"

expect_no_signal() { [ "$status" -lt 128 ] || fail "ended by signal $((status - 128))"; }
# The folder's files but for the captured output.
listing() { ls -A | grep -vxF -e out.txt -e err.txt -e keep; }

# Copies the folder's files into keep/; expect_files_kept then fails unless
# the folder holds the same files, byte for byte, and nothing else.
keep_files() { mkdir keep && cp -a -- * keep/ 2>/dev/null; kept=$(listing); }
expect_files_kept() {
  [ "$(listing)" = "$kept" ] || fail "files created or removed: $(listing | tr '\n' ' ')"
  for f in $kept; do cmp -s "$f" "keep/$f" || fail "$f changed"; done
}

# Runs the estimator on parameter file $1, whose results file would replace
# an input, and expects the stop with message $2 before the analysis.
expect_refused() {
  keep_files
  "$tarvel" "$1" > out.txt 2>&1; status=$?
  expect_no_signal
  expect_status 1
  expect_line "$2"
  expect_line "Program stops!"
  grep -qF "Reading genotype data" out.txt && fail "analysis started"
  expect_files_kept
}

# Runs "$@" with files capped at 2 KiB and the cap's signal ignored, so that
# a write past the cap fails; the screen goes through a pipe, past the cap.
capped() {
  ( trap '' XFSZ; ulimit -f 2; exec "$@" ) 2>&1 | cat > out.txt
  status=${PIPESTATUS[0]}
}

# After a run of "$@" stopped by the cap with report $1, the earlier
# complete files are as they were and nothing stands beside them.
expect_capped() {
  local report=$1; shift
  keep_files
  capped "$@"
  expect_no_signal
  expect_status 38
  expect_line "$report"
  expect_files_kept
}

# The command "$@" ends with status $1 and writes on the screen; with
# standard output on /dev/full it ends with the write report for unit 6 and
# status 38.
expect_lost_screen() {
  local usual=$1; shift
  "$@" > out.txt 2> err.txt; status=$?
  expect_no_signal
  expect_status "$usual"
  [ -s out.txt ] || fail "$* wrote nothing on the screen"
  "$@" > /dev/full 2> err.txt; status=$?
  expect_no_signal
  expect_status 38
  [ "$(cat err.txt)" = "error during write, unit 6, file standard output" ] \
    || { cat err.txt > out.txt; fail "$*: report on standard error"; }
}

case $case_name in
  results_is_genotype_file)
    cp "$examples/hand_isolation.dat" same.kVt
    sed 's/"hand_isolation.dat"/"same.kVt"          /' "$examples/hand_isolation.par" > run.par
    expect_refused run.par "Results file, same.kVt, would replace the genotype file, same.kVt!"
    ;;
  results_is_linked_genotype_file)
    cp "$examples/hand_isolation.dat" geno
    ln -s geno geno.kVt
    sed 's/"hand_isolation.dat"/"geno"              /' "$examples/hand_isolation.par" > run.par
    expect_refused run.par "Results file, geno.kVt, would replace the genotype file, geno!"
    ;;
  results_is_parameter_file)
    cp "$examples/hand_isolation.dat" .
    cp "$examples/hand_isolation.par" hand_isolation.kVt
    expect_refused hand_isolation.kVt \
      "Results file, hand_isolation.kVt, would replace the parameter file, hand_isolation.kVt!"
    ;;
  capped_results)
    cp "$examples"/hand_isolation.* .
    "$tarvel" hand_isolation.par > out.txt 2>&1; status=$?
    expect_status 0
    [ "$(stat -c %s hand_isolation.kVt)" -gt 2048 ] || fail "results file within the cap"
    expect_capped "error during write, unit 12, file hand_isolation.kVt" "$tarvel" hand_isolation.par
    ;;
  capped_simulator)
    cp "$examples/SimPara.txt" .
    "$sim" > out.txt 2>&1; status=$?
    expect_status 0
    [ "$(stat -c %s SimData.dat)" -gt 2048 ] || fail "genotype file within the cap"
    expect_capped "error during write, unit 10, file SimData.dat" "$sim"
    ;;
  lost_screen_estimator)
    cp "$examples"/hand_isolation.* .
    expect_lost_screen 0 "$tarvel" hand_isolation.par
    expect_lost_screen 0 "$tarvel" -help
    expect_lost_screen 1 "$tarvel" nowhere.par
    ;;
  lost_screen_simulator)
    cp "$examples/SimPara.txt" .
    expect_lost_screen 0 "$sim"
    ;;
  *)
    echo "unknown case $case_name"; exit 2 ;;
esac
echo "PASS: $case_name"
