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
    # time, asked to show its settings, shows them once (the program is not
    # started again) with a spin count of 0. So too with the threads placed,
    # and when the program's file has been deleted since it was opened. A
    # choice made is kept as it is.
    unset OMP_WAIT_POLICY GOMP_SPINCOUNT OMP_PROC_BIND OMP_PLACES GOMP_CPU_AFFINITY
    sleeping() {
      expect_status 0
      [ "$(grep -F GOMP_SPINCOUNT out.txt)" = "  GOMP_SPINCOUNT = '0'" ] \
        || fail "$1: threads not set to sleep before the run time read its settings: $(grep -F GOMP_SPINCOUNT out.txt)"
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
    # A stop that every process meets: each ends as one process alone does.
    "$mpiexec" -np 2 "$tarvel" nowhere.par 1 > out.txt 2> err.txt; status=$?
    expect_status 1
    [ "$(count_of 'does not exist!')" -eq 1 ] || fail "message not written once"
    ! grep -qF "MPI process" err.txt || { cat err.txt >> out.txt; fail "reported as a lone stop"; }
    ;;
  mpi_stop_on_one_process)
    # One process's genotype file ends early (each process of an MPMD launch
    # reads its own parameter file), while the other waits for it: the job
    # ends within seconds with status 1, saying which process stopped and
    # why; a process other than the master says it on standard error.
    cp "$examples"/hand_isolation.* .
    head -n 10 hand_isolation.dat > cut.dat
    sed 's/"hand_isolation.dat"/"cut.dat"           /' hand_isolation.par > cut.par
    grep -qF '"cut.dat"' cut.par || fail "cut.par names no cut.dat"
    why="Errors in DATA INPUT. Insufficient data or incorrect"
    for stopped in 1 0; do
      if [ $stopped -eq 1 ]; then first=hand_isolation.par second=cut.par where=err.txt
      else first=cut.par second=hand_isolation.par where=out.txt; fi
      start=$SECONDS
      timeout 60 "$mpiexec" -np 1 "$tarvel" $first 1 : -np 1 "$tarvel" $second 1 \
        > out.txt 2> err.txt; status=$?
      [ $status -ne 124 ] || fail "process $stopped stopped: the job did not end"
      [ $((SECONDS - start)) -le 30 ] || fail "process $stopped stopped: $((SECONDS - start)) s"
      expect_status 1
      grep -qF "MPI process $stopped of 2 stopped" err.txt \
        || { cat err.txt >> out.txt; fail "process $stopped not named on standard error"; }
      grep -qF "$why" $where || { cat err.txt >> out.txt; fail "message not in $where"; }
    done
    ;;
  mpi_failure_report)
    # A failure report ends the job too: the master's results file cannot be
    # written (files capped at 2 KiB) while the other process waits in the
    # shutdown.
    cp "$examples"/hand_isolation.* .
    start=$SECONDS
    timeout 60 "$mpiexec" -np 1 bash -c "trap '' XFSZ; ulimit -f 2; exec \"$tarvel\" hand_isolation.par 1" \
      : -np 1 "$tarvel" hand_isolation.par 1 > out.txt 2>&1; status=$?
    [ $((SECONDS - start)) -le 30 ] || fail "$((SECONDS - start)) s"
    expect_status 38
    expect_line "error during write, unit 12, file hand_isolation.kVt"
    ;;
  *)
    echo "unknown case $case_name"; exit 2 ;;
esac
echo "PASS: $case_name"
