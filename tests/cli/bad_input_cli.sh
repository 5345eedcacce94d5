#!/usr/bin/env bash
# Whole-program runs on bad input: each case writes a small parameter file,
# runs a program and checks that it stops cleanly (status 1, never a
# signal) with its message on standard output, nothing on standard error
# and no output file left behind. The cases that once took gigabytes run
# under an address-space cap and a time bound, so that a regression fails
# fast instead of eating the machine.
# Usage: bad_input_cli.sh CASE TARVEL EXAMPLES_DIR [TARVEL_SIM [MPIEXEC]]
set -u
case_name=$1 tarvel=$2 examples=$3 sim=${4:-} mpiexec=${5:-mpirun}
source "$(dirname "$0")/cli_common.sh"

# The address-space cap cannot be used under the address sanitizer, which
# reserves far more address space than it uses.
needs_address_cap() {
  if [ "${TARVEL_SANITIZED:-0}" = 1 ]; then echo "SKIP: address-space cap under the sanitizer"; exit 77; fi
}

# Thirteen records for geno.dat, the shipped example's genotypes (8 loci,
# two samples of 12), one a line with its comment; KEY=VALUE arguments
# replace records.
write_par() {
  local keys=(M_ESTIMATE I_Equilibrium MaximumNe Monitor NumThread NLOCI_T DataFile DataForm
              NumSmp NGEN SmplSize SourceSize INIT_POINT)
  local -A v=([M_ESTIMATE]=0 [I_Equilibrium]=0 [MaximumNe]=500 [Monitor]=1 [NumThread]=1
              [NLOCI_T]=8 [DataFile]='"geno.dat"' [DataForm]=2 [NumSmp]=2 [NGEN]="0 5"
              [SmplSize]="12 12" [SourceSize]=0 [INIT_POINT]=1)
  local kv key
  for kv in "$@"; do v[${kv%%=*}]=${kv#*=}; done
  for key in "${keys[@]}"; do printf '%-28s ! %s\n' "${v[$key]}" "$key"; done > run.par
  cp "$examples/hand_isolation.dat" geno.dat
}

# Runs a command within $1 seconds and, unless $2 is empty, under an
# address-space cap of $2 KiB.
run_capped() {
  local seconds=$1 cap=$2
  shift 2
  (
    if [ -n "$cap" ]; then ulimit -v "$cap" || exit 125; fi
    exec timeout "$seconds" "$@"
  ) > out.txt 2> err.txt
  status=$?
  [ "$status" -ne 124 ] || fail "still running after $seconds s"
  [ "$status" -ne 125 ] || fail "cannot cap the address space"
}

# Runs the estimator on run.par, within $1 seconds and, when $2 is given,
# under an address-space cap of $2 KiB.
run_tarvel() { run_capped "$1" "${2:-}" "$tarvel" run.par; }

# A file of $2 bytes of the character $1, without a separator.
unbroken_file() { head -c "$2" /dev/zero | tr '\0' "$1"; }

# geno.dat with every allele value replaced by $1.
all_alleles() { awk -v v="$1" '{ line = $1; for (i = 2; i <= NF; i++) line = line " " v; print line }' \
  "$examples/hand_isolation.dat" > geno.dat; }

# A clean stop: status 1, not a signal, the message lines on standard
# output, nothing on standard error, no output file.
expect_clean_stop() {
  [ "$status" -lt 128 ] || fail "ended by signal $((status - 128))"
  expect_status 1
  local line
  for line in "$@"; do expect_line "$line"; done
  [ ! -s err.txt ] || fail "standard error: $(head -c 300 err.txt)"
  if compgen -G '*.kVt' > /dev/null; then fail "results file left behind: $(ls ./*.kVt)"; fi
}

input_error="  format. Please check your DATA in file run.par and re-run."
input_error_head="Errors in DATA INPUT. Insufficient data or incorrect"
threads_refused="The number of threads (NumThread) should be at most 1024 in file run.par!"
no_polymorphic="No locus of the genotype file, geno.dat, is polymorphic: there is nothing to estimate!"
four_gb=4194304
# Tens of MB: the programs start in about 20 MB; a token kept whole from a
# 200 MB file, or a device that never ends, takes far more.
small_cap=65536
two_hundred_mb=200000000

case $case_name in
  num_thread_100000)
    write_par NumThread=100000
    run_tarvel 60
    expect_clean_stop "$threads_refused" "Program stops!"
    ;;
  num_thread_1025)
    write_par NumThread=1025
    run_tarvel 60
    expect_clean_stop "Maximal Ne :                      500" "$threads_refused" "Program stops!"
    if grep -qF "#OpenMP threads" out.txt; then fail "refused thread count echoed"; fi
    ;;
  num_thread_1024)
    # The bound itself runs as one thread does: 1024 threads are started.
    write_par NumThread=1
    run_tarvel 600
    expect_status 0
    mv geno.kVt one_thread.kVt
    write_par NumThread=1024
    run_tarvel 600
    expect_status 0
    expect_line "#OpenMP threads/(MPI process) :   1024"
    grep -aqF "openMP Threads/(MPI process) : 1024" geno.kVt || fail "results file thread line"
    diff <(grep -avE '^(Run |openMP Threads)' one_thread.kVt) \
         <(grep -avE '^(Run |openMP Threads)' geno.kVt) > diff.txt \
      || { cat diff.txt; fail "1024 threads give other results than one"; }
    ;;
  num_smp_1000000000 | num_smp_2000000000)
    # The two samples' records of the example after a far larger NumSmp:
    # the comment after NGEN is read as a value.
    needs_address_cap
    write_par NumSmp=${case_name#num_smp_}
    run_tarvel 5 "$four_gb"
    expect_clean_stop "#Focal samples :                  ${case_name#num_smp_}" \
      "Errors in DATA INPUT. Insufficient data or incorrect" "$input_error"
    ;;
  genotype_product)
    # 2 x 2147483647 loci x 2147483646 individuals: more values than a
    # vector holds.
    needs_address_cap
    write_par NLOCI_T=2147483647 SmplSize="1073741823 1073741823"
    run_tarvel 5 "$four_gb"
    expect_clean_stop "The number of genotypes (NLOCI_T times the sum of SmplSize) is too large to be stored in file run.par!" \
      "Program stops!"
    ;;
  sample_sizes_beyond_file)
    # A store of 4 x 10^5 x 2 x 10^6 bytes is asked for by a file of 24
    # records: the reading stops at the file's end.
    needs_address_cap
    write_par NLOCI_T=100000 SmplSize="1000000 1000000"
    run_tarvel 5 "$four_gb"
    expect_clean_stop "Reading genotype data (2000000 individuals & 100000 loci)..." \
      "Errors in DATA INPUT. Insufficient data or incorrect" "$input_error"
    ;;
  ngen_above_bound)
    write_par NGEN="0 1000001"
    run_tarvel 60
    expect_clean_stop "#Focal samples :                  2" \
      "The last generation (NGEN) should be at most 1000000 in file run.par!" "Program stops!"
    if grep -qF "#Generations of focal sample" out.txt; then fail "refused generation echoed"; fi
    ;;
  no_polymorphic_locus_fixed | no_polymorphic_locus_missing)
    # Every allele the same under isolation; every allele missing under
    # migration (source sample last in the file).
    if [ "$case_name" = no_polymorphic_locus_fixed ]; then
      write_par; all_alleles 3
    else
      write_par M_ESTIMATE=1 SmplSize="10 10" SourceSize=4 INIT_POINT=2; all_alleles 0
    fi
    run_tarvel 60
    expect_clean_stop "Preprocessing of genotype data... Done." "$no_polymorphic" "Program stops!"
    if grep -qF "Initialising variables" out.txt; then fail "went on after the stop"; fi
    ;;
  mpi_no_polymorphic_locus)
    # Every process meets the same tables: all stop, the master writes once.
    write_par; all_alleles 1
    "$mpiexec" -np 2 "$tarvel" run.par 1 > out.txt 2> err.txt; status=$?
    expect_status 1
    expect_line "#MPI processes :                  2"
    [ "$(grep -cF "$no_polymorphic" out.txt)" -eq 1 ] || fail "message not written once"
    [ "$(grep -cF "Program stops!" out.txt)" -eq 1 ] || fail "stop not written once"
    # Standard error holds only the launcher's notice of a status 1.
    grep -qE '^ *Exit code: +1$' err.txt || fail "launcher reports: $(head -c 600 err.txt)"
    if grep -qiE 'signal|internal error|error during|insufficient' err.txt; then
      fail "standard error: $(head -c 600 err.txt)"
    fi
    if compgen -G '*.kVt*' > /dev/null; then fail "results file left behind: $(ls ./*.kVt*)"; fi
    ;;
  parameter_file_dev_zero | parameter_file_unbroken)
    # A token that never ends, or 200 MB of digits, as the first record: the
    # reading stops once the value is longer than any number.
    needs_address_cap
    par=/dev/zero
    if [ "$case_name" = parameter_file_unbroken ]; then
      par=digits.par; unbroken_file 7 "$two_hundred_mb" > "$par"
    fi
    run_capped 30 "$small_cap" "$tarvel" "$par"
    expect_clean_stop "$input_error_head" "  format. Please check your DATA in file $par and re-run."
    ;;
  genotype_file_dev_zero | genotype_file_unbroken)
    # The label, first in a genotype record, passed over: NUL bytes stop it
    # at once; 200 MB of letters are read through to the file's end.
    needs_address_cap
    if [ "$case_name" = genotype_file_dev_zero ]; then
      write_par DataFile='"/dev/zero"'
    else
      write_par; unbroken_file x "$two_hundred_mb" > geno.dat
    fi
    run_tarvel 30 "$small_cap"
    expect_clean_stop "Reading genotype data (24 individuals & 8 loci)..." "$input_error_head" "$input_error"
    ;;
  genotype_file_long_label)
    # A label of 1 MB is read as any other: the results are those of the
    # shipped labels.
    needs_address_cap
    write_par
    run_tarvel 60 "$small_cap"
    expect_status 0
    mv geno.kVt short.kVt
    { unbroken_file L 1000000; cat "$examples/hand_isolation.dat"; } > geno.dat
    run_tarvel 60 "$small_cap"
    expect_status 0
    diff <(grep -avE '^Run ' short.kVt) <(grep -avE '^Run ' geno.kVt) > diff.txt \
      || { cat diff.txt; fail "a long label changes the results"; }
    ;;
  sim_dev_zero)
    needs_address_cap
    run_capped 30 "$small_cap" "$sim" /dev/zero
    [ "$status" -lt 128 ] || fail "ended by signal $((status - 128))"
    expect_status 1
    expect_line "Error reading Model (=0/1) in input file: /dev/zero!"
    expect_line "Program stopped in subroutine ReadPara"
    [ ! -s err.txt ] || fail "standard error: $(head -c 300 err.txt)"
    ;;
  sim_num_thread_1025)
    # The simulator passes NumThread on to the estimator and refuses what
    # the estimator would.
    printf '%s\n' 0 50 0 10 2 3 0 20 20 1 bad 1 100 0 1025 0 0 0 1 > SimPara.txt
    "$sim" > out.txt 2> err.txt; status=$?
    [ "$status" -lt 128 ] || fail "ended by signal $((status - 128))"
    expect_status 1
    expect_line "Parameter NumThread must be <= 1024!"
    expect_line "Program stopped in subroutine ReadPara"
    [ ! -s err.txt ] || fail "standard error: $(head -c 300 err.txt)"
    [ ! -e bad.dat ] && [ ! -e bad.par ] || fail "files written after a stop"
    ;;
  *)
    echo "unknown case $case_name"; exit 2 ;;
esac
echo "PASS: $case_name"
