#!/usr/bin/env bash
# Runs one whole-program case of the estimator and checks its exit status and
# what it prints. Usage: estimator_cli.sh CASE TARVEL EXAMPLES_DIR MPIEXEC
set -u
case_name=$1 tarvel=$2 examples=$3 mpiexec=${4:-mpirun}
source "$(dirname "$0")/cli_common.sh"
count_of() { grep -cF -- "$1" out.txt; }

case $case_name in
  help)
    "$tarvel" -HeLp > out.txt 2>&1; status=$?
    expect_status 0
    expect_line "Command Line Arguments:"
    expect_line "Details of the software in user manual, TarvelUserGuide.pdf"
    ;;
  missing_parameter_file)
    "$tarvel" nowhere.par > out.txt 2>&1; status=$?
    expect_status 1
    expect_line "Parameter file, nowhere.par, does not exist!"
    expect_line "Program stops!"
    ;;
  bad_mpi_flag)
    "$tarvel" x.par yes > out.txt 2>&1; status=$?
    expect_status 1
    expect_line " Error reading command for using MPI (1/0 = Y/N)!"
    ;;
  thread_waiting)
    # Unless the environment chooses, the run's idle threads sleep: the run
    # time, asked to show its settings, shows them once (the program started
    # itself afresh before the run time was loaded, so that placement is
    # kept) with a spin count of 0. So too with the threads placed, and when
    # the program's file has been deleted since it started. A choice made is
    # kept as it is.
    unset OMP_WAIT_POLICY GOMP_SPINCOUNT OMP_PROC_BIND OMP_PLACES GOMP_CPU_AFFINITY
    sleeping() {
      expect_status 0
      [ "$(grep -F GOMP_SPINCOUNT out.txt)" = "  GOMP_SPINCOUNT = '0'" ] \
        || fail "$1: threads not set to sleep before the run time loaded: $(grep -F GOMP_SPINCOUNT out.txt)"
      [ "$(count_of 'Command Line Arguments:')" -eq 1 ] || fail "$1: help not written once"
    }
    OMP_DISPLAY_ENV=verbose "$tarvel" -help > out.txt 2>&1; status=$?
    sleeping "nothing set"
    OMP_PROC_BIND=close OMP_PLACES=cores OMP_DISPLAY_ENV=verbose "$tarvel" -help > out.txt 2>&1; status=$?
    sleeping "threads placed"
    cp "$tarvel" tarvel-copy
    exec 3< tarvel-copy
    rm tarvel-copy
    OMP_DISPLAY_ENV=verbose /proc/self/fd/3 -help > out.txt 2>&1; status=$?
    exec 3<&-
    sleeping "program file deleted"
    for choice in "OMP_WAIT_POLICY=active|  OMP_WAIT_POLICY = 'ACTIVE'" \
                  "GOMP_SPINCOUNT=77|  GOMP_SPINCOUNT = '77'"; do
      env "${choice%%|*}" OMP_DISPLAY_ENV=verbose "$tarvel" -help > out.txt 2>&1; status=$?
      expect_status 0
      expect_line "${choice#*|}"
    done
    ;;
  example_isolation)
    cp "$examples"/hand_isolation.* .
    "$tarvel" hand_isolation.par > out.txt 2>&1; status=$?
    expect_status 0
    expect_line "Preprocessing of genotype data... Done."
    ;;
  mpi_two_processes)
    cp "$examples"/hand_isolation.* .
    "$mpiexec" -np 2 "$tarvel" hand_isolation.par 1 > out.txt 2>&1; status=$?
    expect_status 0
    expect_line "#MPI processes :                  2"
    [ "$(count_of 'Preprocessing of genotype data... Done.')" -eq 1 ] || fail "master-only line repeated"
    ;;
  mpi_missing_parameter_file)
    "$mpiexec" -np 2 "$tarvel" nowhere.par 1 > out.txt 2>&1; status=$?
    [ "$status" -ne 0 ] || fail "exit status 0 after a failure"
    [ "$(count_of 'does not exist!')" -eq 1 ] || fail "message not written once"
    ;;
  *)
    echo "unknown case $case_name"; exit 2 ;;
esac
echo "PASS: $case_name"
