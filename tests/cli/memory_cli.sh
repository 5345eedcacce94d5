#!/usr/bin/env bash
# Whole runs through the memory check.
# Usage: memory_cli.sh CASE TARVEL CLI_DIR MPIEXEC
#   CLI_DIR holds data/ (small data sets).
set -u
case_name=$1 tarvel=$2 cli=$3 mpiexec=${4:-mpirun}
source "$(dirname "$0")/cli_common.sh"

# The line number of the first screen line containing $1.
line_of() { grep -naF -- "$1" out.txt | head -n 1 | cut -d: -f1; }

case $case_name in
  max_ne_1e8)
    # MaximumNe 10^8 with the address space capped at about 1.5 GB: the check
    # lowers it before anything is sized by it, and the run (Ne about 5) ends
    # normally. The sanitizer build reserves more address space than the cap.
    if [ "${TARVEL_SANITIZED:-0}" = 1 ]; then
      echo "SKIP: no address-space cap under the sanitizer build"; exit 77
    fi
    cp "$cli"/data/strong_drift.dat "$cli"/data/max_ne_1e8.par .
    (ulimit -v 1500000 && exec "$tarvel" max_ne_1e8.par) > out.txt 2>&1; status=$?
    expect_status 0
    expect_line "The maximum value of Ne set in your data is: 100000000"
    expect_line "Run finished!"
    # At most the value for unlimited memory (2Ne = 253,500), lower when the
    # cap refuses that test array.
    suggested=$(grep -aoE 'The suggested maximum value of Ne is:[0-9]+' out.txt | grep -oE '[0-9]+$')
    [ -n "$suggested" ] && [ "$suggested" -ge 1 ] && [ "$suggested" -le 126750 ] \
      || fail "suggested maximum '$suggested'"
    grep -aqE "^MaximumNe : $suggested"$'\r?$' strong_drift.kVt \
      || fail "results file does not report MaximumNe $suggested"
    start=$(line_of "Initialising variables...") message=$(line_of "The maximum value of Ne set")
    finish=$(line_of "Initialising variables finished.")
    [ -n "$start" ] && [ -n "$finish" ] && [ "$start" -lt "$message" ] && [ "$message" -lt "$finish" ] \
      || fail "memory message not between the initialising lines"
    ;;
  mpi_smallest_max_ne)
    # The same run as two processes, the second with its address space
    # capped: both take the smaller MaximumNe of the second, below the
    # master's own 126,750, which the master reports and the results file
    # holds.
    if [ "${TARVEL_SANITIZED:-0}" = 1 ]; then
      echo "SKIP: no address-space cap under the sanitizer build"; exit 77
    fi
    cp "$cli"/data/strong_drift.dat "$cli"/data/max_ne_1e8.par .
    timeout 120 "$mpiexec" -np 1 "$tarvel" max_ne_1e8.par 1 \
      : -np 1 bash -c "ulimit -v 1500000 && exec \"$tarvel\" max_ne_1e8.par 1" > out.txt 2>&1
    status=$?
    expect_status 0
    expect_line "Run finished!"
    [ "$(grep -acF 'The maximum value of Ne set in your data is: 100000000' out.txt)" -eq 1 ] \
      || fail "memory message not written once"
    suggested=$(grep -aoE 'The suggested maximum value of Ne is:[0-9]+' out.txt | grep -oE '[0-9]+$')
    [ -n "$suggested" ] && [ "$suggested" -ge 1 ] && [ "$suggested" -lt 126750 ] \
      || fail "suggested maximum '$suggested'"
    grep -aqE "^MaximumNe : $suggested"$'\r?$' strong_drift.kVt \
      || fail "results file does not report MaximumNe $suggested"
    ;;
  *)
    echo "unknown case $case_name"; exit 2 ;;
esac
echo "PASS: $case_name"
