#!/usr/bin/env bash
# Runs one whole-program case of the output safety checks: output files
# that would replace an input, folders where no output file can be made,
# writes that fail under a file-size cap, runs ended by a signal, and screen
# output that cannot be written.
# Usage: output_safety_cli.sh CASE TARVEL TARVEL_SIM EXAMPLES_DIR CLI_DIR MPIEXEC
set -u
case_name=$1 tarvel=$2 sim=$3 examples=$4 cli_dir=$5 mpiexec=$6
source "$(dirname "$0")/cli_common.sh"

expect_no_signal() { [ "$status" -lt 128 ] || fail "ended by signal $((status - 128))"; }
# The folder's files but for the captured output.
listing() { ls -A | grep -vxF -e out.txt -e err.txt -e keep -e screen; }
temporaries() { ls -A | grep -E '^tarvel-[0-9A-Za-z]{6}[.]tmp$'; }
# Succeeds while process $1 writes an output file in the folder or one of
# its folders: a file without a name yet, a temporary where the file system
# makes none, or the file $written_in_place, where a case names one that a
# faulty build would write in place.
written_in_place=
writing() {
  local fd here file
  here=$(pwd -P)
  for fd in /proc/"$1"/fd/*; do
    file=$(readlink "$fd" 2>/dev/null)
    case $file in
      "$here"/\#*" (deleted)" | "$here"/tarvel-*.tmp) return 0 ;;
      "$here"/*/\#*" (deleted)" | "$here"/*/tarvel-*.tmp) return 0 ;;
    esac
    [ -n "$written_in_place" ] && [ "$file" = "$here/$written_in_place" ] && return 0
  done
  return 1
}

# Copies the folder's files into keep/; expect_files_kept then fails unless
# the folder holds the same files, byte for byte, and links leading where
# they led, and nothing else.
keep_files() { rm -rf keep; mkdir keep && cp -a -- * keep/ 2>/dev/null; kept=$(listing); }
expect_files_kept() {
  [ "$(listing)" = "$kept" ] || fail "files created or removed: $(listing | tr '\n' ' ')"
  for f in $kept; do
    if [ -L "$f" ]; then
      [ -L "keep/$f" ] && [ "$(readlink "$f")" = "$(readlink "keep/$f")" ]
    elif [ -d "$f" ]; then
      [ -d "keep/$f" ]
    else
      cmp -s "$f" "keep/$f"
    fi || fail "$f changed"
  done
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

# After a run that stopped with status $1 and report $2 before the line $3
# (the start of the analysis or of the simulation), the earlier files are
# as they were and nothing stands beside them.
expect_early_stop() {
  expect_no_signal
  expect_status "$1"
  expect_line "$2"
  grep -qF -- "$3" out.txt && fail "stopped only after: $3"
  expect_files_kept
}

# Runs "$@" as a user other than root in a folder that this user may not
# write, so that no file can be made there; without root the folder is
# made read-only instead. The folder's files belong to the user. Skips (77)
# where neither works.
run_in_closed_folder() {
  if [ "$(id -u)" -ne 0 ]; then
    chmod a-w .
    "$@" > out.txt 2>&1; status=$?
    chmod u+w .
    return
  fi
  chmod 755 "$work"
  chown nobody:nogroup -- *
  setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$1" 2>/dev/null \
    || { echo "SKIP: cannot run $1 as user nobody"; exit 77; }
  setpriv --reuid=nobody --regid=nogroup --clear-groups "$@" > out.txt 2>&1; status=$?
}

# Starts "$@" with SIGINT at its default action (a background job ignores
# it), its screen to a pipe that nobody reads, so that the run cannot end
# before the test lets it, and waits until it writes its output. $1 is a
# command that changes the signals of the program: empty, or "trap '' TERM"
# to ignore SIGTERM as nohup does. The run's process is $pid.
start_writing() {
  local change=$1; shift
  rm -f screen
  mkfifo screen
  exec 3<> screen
  # No core file of SIGQUIT beside the files.
  ( eval "$change"; ulimit -c 0; exec env --default-signal=INT,QUIT "$@" ) > screen 2> err.txt 3<&- &
  pid=$!
  local waited=0
  until writing "$pid"; do
    kill -0 "$pid" 2>/dev/null || { cat err.txt > out.txt; fail "ended before it wrote its output"; }
    [ "$waited" -lt 600 ] || fail "no output file being written after 60 seconds"
    sleep 0.1; waited=$((waited + 1))
  done
}

# Starts "$@" as start_writing does (with the change $2) and, once it
# writes its output, sends signal $1.
start_and_signal() {
  local sig=$1 change=$2; shift 2
  start_writing "$change" "$@"
  kill -s "$sig" "$pid"
}

# Lets the run that start_writing started go on to its end: its screen is
# read into out.txt; sets its status.
finish_run() {
  exec 4< screen
  exec 3<&-
  cat <&4 > out.txt &
  exec 4<&-
  wait "$pid"; status=$?
  wait
}

# A run of "$@" ended by signal $1 (any that ends a program) while it writes:
# status 128 + n, its temporaries removed, the earlier files untouched.
expect_killed() {
  local sig=$1; shift
  keep_files
  start_and_signal "$sig" "" "$@"
  wait "$pid"; status=$?
  exec 3<&-
  expect_status $((128 + $(kill -l "$sig")))
  expect_files_kept
}

# The simulator's settings file $1, the example's with OutFile $2, is
# refused with message $3 before anything is simulated or written.
expect_sim_refused() {
  sed "s|^SimData |$2 |" "$examples/SimPara.txt" > "$1"
  keep_files
  "$sim" "$1" > out.txt 2>&1; status=$?
  expect_early_stop 1 "$3" "Simulating generation"
  expect_line "Program stopped in subroutine ReadPara"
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
  long_results_name)
    # The results name fits the system's limit of a name, with nothing to
    # spare: a run under the cap leaves the earlier results file.
    long=$(printf 'g%.0s' $(seq 247))
    cp "$examples/hand_isolation.dat" "$long.dat"
    sed "s/\"hand_isolation.dat\"/\"$long.dat\"/" "$examples/hand_isolation.par" > run.par
    "$tarvel" run.par > out.txt 2>&1; status=$?
    expect_status 0
    [ "$(stat -c %s "$long.kVt")" -gt 2048 ] || fail "results file within the cap"
    expect_capped "error during write, unit 12, file $long.kVt" "$tarvel" run.par
    ;;
  closed_folder_results)
    cp "$examples"/hand_isolation.* .
    "$tarvel" hand_isolation.par > out.txt 2>&1; status=$?
    expect_status 0
    keep_files
    run_in_closed_folder "$tarvel" hand_isolation.par
    expect_early_stop 30 "error during open, unit 12, file hand_isolation.kVt" \
      "Analysis by moment estimator"
    ;;
  sticky_folder_results)
    # A shared folder with the sticky bit, where another user's results
    # file may be written but not replaced.
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root to make another user's file"; exit 77; }
    cp "$examples"/hand_isolation.* .
    "$tarvel" hand_isolation.par > out.txt 2>&1; status=$?
    expect_status 0
    chmod 666 hand_isolation.kVt
    chmod 1777 .
    keep_files
    setpriv --reuid=nobody --regid=nogroup --clear-groups test -x "$tarvel" 2>/dev/null \
      || { echo "SKIP: cannot run $tarvel as user nobody"; exit 77; }
    setpriv --reuid=nobody --regid=nogroup --clear-groups "$tarvel" hand_isolation.par \
      > out.txt 2>&1; status=$?
    expect_early_stop 30 "error during open, unit 12, file hand_isolation.kVt" \
      "Analysis by moment estimator"
    ;;
  closed_folder_simulator)
    cp "$examples/SimPara.txt" .
    "$sim" > out.txt 2>&1; status=$?
    expect_status 0
    keep_files
    run_in_closed_folder "$sim"
    expect_early_stop 30 "error during open, unit 10, file SimData.dat" "Simulating generation"
    ;;
  results_name_is_folder)
    cp "$examples"/hand_isolation.* .
    mkdir hand_isolation.kVt
    keep_files
    "$tarvel" hand_isolation.par > out.txt 2>&1; status=$?
    expect_early_stop 30 "error during open, unit 12, file hand_isolation.kVt" \
      "Analysis by moment estimator"
    ;;
  results_name_is_folder_mpi)
    cp "$examples"/hand_isolation.* .
    mkdir hand_isolation.kVt
    keep_files
    timeout 120 "$mpiexec" -np 2 "$tarvel" hand_isolation.par 1 > out.txt 2>&1; status=$?
    expect_early_stop 30 "error during open, unit 12, file hand_isolation.kVt" \
      "Analysis by moment estimator"
    [ "$(grep -cF "error during open" out.txt)" -eq 1 ] || fail "the report not written once"
    ;;
  simulator_folder_missing)
    # Quoted: a slash ends an unquoted name.
    sed "s|^SimData |'nowhere/SimData'|" "$examples/SimPara.txt" > SimPara.txt
    keep_files
    "$sim" > out.txt 2>&1; status=$?
    expect_early_stop 30 "error during open, unit 10, file nowhere/SimData.dat" \
      "Simulating generation"
    ;;
  signal_estimator_*)
    # The migration model with every evaluation on the screen: a long run.
    cp "$cli_dir"/data/small_migration.* .
    "$tarvel" small_migration.par > out.txt 2>&1; status=$?
    expect_status 0
    sed -i '4s/^1 /3 /' small_migration.par
    expect_killed "${case_name##*_}" "$tarvel" small_migration.par
    ;;
  signal_simulator_*)
    # 10,000 generations, each with its screen line.
    sed '6s/^5 /10000 /' "$examples/SimPara.txt" > SimPara.txt
    grep -q '^10000 .*!NumGen' SimPara.txt || fail "NumGen not set"
    "$sim" > out.txt 2>&1; status=$?
    expect_status 0
    expect_killed "${case_name##*_}" "$sim"
    ;;
  signal_ignored)
    # A signal ignored from the start (nohup) stays ignored: the run ends
    # as if none had come.
    cp "$cli_dir"/data/small_migration.* .
    sed -i '4s/^1 /3 /' small_migration.par
    start_and_signal TERM "trap '' TERM" "$tarvel" small_migration.par
    finish_run
    expect_status 0
    expect_line "Output to file: small_migration.kVt"
    [ -z "$(temporaries)" ] || fail "temporary left: $(temporaries)"
    ;;
  sim_out_is_settings_par)
    expect_sim_refused run.par run "Output file, run.par, would replace the parameter file, run.par!"
    ;;
  sim_out_is_settings_dat)
    expect_sim_refused run.dat run "Output file, run.dat, would replace the parameter file, run.dat!"
    ;;
  sim_out_is_settings_absolute)
    expect_sim_refused run.par "'$work/run'" \
      "Output file, $work/run.par, would replace the parameter file, run.par!"
    ;;
  sim_out_is_linked_settings)
    ln -s real.txt out.par
    expect_sim_refused real.txt out "Output file, out.par, would replace the parameter file, real.txt!"
    ;;
  sim_out_empty)
    expect_sim_refused run.txt "''" "Parameter OutFile must not be empty!"
    ;;
  pipe_closed_estimator)
    # The screen read by a program that ends early: the next screen line
    # ends the run by SIGPIPE, which removes the temporary. First a reader
    # that ends once the results file is made, then the usual head.
    cp "$cli_dir"/data/small_migration.* .
    "$tarvel" small_migration.par > out.txt 2>&1; status=$?
    expect_status 0
    sed -i '4s/^1 /3 /' small_migration.par
    keep_files
    "$tarvel" small_migration.par 2> err.txt | grep -qm1 -F "Analysis by moment estimator"
    status=${PIPESTATUS[0]}
    expect_status 141
    expect_files_kept
    "$tarvel" small_migration.par 2> err.txt | head -3 > out.txt
    status=${PIPESTATUS[0]}
    expect_status 141
    expect_files_kept
    ;;
  file_size_signal_estimator|file_size_signal_simulator)
    # Past a file-size cap the write ends the run by SIGXFSZ, which removes
    # the partial temporary.
    if [ "$case_name" = file_size_signal_estimator ]; then
      cp "$examples"/hand_isolation.* .
      run=("$tarvel" hand_isolation.par)
    else
      cp "$examples/SimPara.txt" .
      run=("$sim")
    fi
    "${run[@]}" > out.txt 2>&1; status=$?
    expect_status 0
    keep_files
    ( ulimit -c 0; ulimit -f 2; exec "${run[@]}" ) 2>&1 | cat > out.txt
    status=${PIPESTATUS[0]}
    expect_status $((128 + $(kill -l XFSZ)))
    expect_files_kept
    ;;
  simulator_pair)
    # Room for the new genotype file but not for the new parameter file
    # (files capped at 1 KiB, the parameter file the larger by its long
    # OutFile): both earlier files stay, never a pair from two runs. The
    # settings of the second run differ, so that a new file would show.
    out="$(printf 'o%.0s' $(seq 200))/$(printf 'p%.0s' $(seq 200))/$(printf 'q%.0s' $(seq 200))"
    mkdir -p "${out%/*}"
    settings() {
      awk -v seed="$1" -v out="'$out'" '
        /!NumLoci/ { $1 = 10 } /!NumIndiv/ { $1 = 4 } /!IDUM/ { $1 = seed }
        /!OutFile/ { $1 = out } { print }' "$examples/SimPara.txt" > SimPara.txt
    }
    settings 11
    "$sim" > out.txt 2>&1; status=$?
    expect_status 0
    [ "$(stat -c %s "$out.dat")" -lt 1024 ] && [ "$(stat -c %s "$out.par")" -gt 1024 ] \
      || fail "sizes: $(stat -c %s "$out.dat") and $(stat -c %s "$out.par")"
    settings 12
    cp "$out.dat" first.dat
    cp "$out.par" first.par
    ( trap '' XFSZ; ulimit -f 1; exec "$sim" ) 2>&1 | cat > out.txt
    status=${PIPESTATUS[0]}
    expect_no_signal
    expect_status 38
    expect_line "error during write, unit 10, file $out.par"
    cmp -s first.dat "$out.dat" && cmp -s first.par "$out.par" || fail "the earlier pair changed"
    [ -z "$(ls -A "${out%/*}" | grep -vxF -e "${out##*/}.dat" -e "${out##*/}.par")" ] \
      || fail "left beside them: $(ls -A "${out%/*}")"
    # Uncapped, the second run replaces both.
    "$sim" > out.txt 2>&1; status=$?
    expect_status 0
    ! cmp -s first.dat "$out.dat" || fail "the second settings gave the same genotypes"
    ;;
  simulator_pair_full_disk)
    # On a disk (a small file system of its own, in a mount namespace of
    # this test) with room for the new genotype file and not for the new
    # parameter file, both earlier files stay. The earlier genotype file
    # has a second link, so that replacing it frees no room.
    unshare -m true 2>/dev/null || { echo "SKIP: cannot make a mount namespace"; exit 77; }
    mkdir disk
    awk '/!IDUM/ { $1 = 11 } /!OutFile/ { $1 = "\047'"$work"'/disk/SimData\047" } { print }' \
      "$examples/SimPara.txt" > first.txt
    sed 's/^11 /12 /' first.txt > second.txt
    unshare -m bash -c '
      set -e
      mount -t tmpfs -o size=4m tmpfs disk
      "$1" first.txt > out.txt 2>&1
      ln disk/SimData.dat disk/kept.dat
      cp disk/SimData.dat first.dat; cp disk/SimData.par first.par
      pages() { echo $(( ($(stat -c %s "$1") + 4095) / 4096 )); }
      room=$(( 2 * $(pages disk/SimData.dat) + $(pages disk/SimData.par) ))
      mount -o remount,size=$((room * 4))k disk
      status=0
      "$1" second.txt > out.txt 2>&1 || status=$?
      echo $status > status.txt
      ls -A disk > listing.txt
      cmp -s first.dat disk/SimData.dat && cmp -s first.par disk/SimData.par && echo kept > kept.txt
      true' bash "$sim" > err.txt 2>&1 || { cat err.txt > out.txt; fail "the mounted runs failed"; }
    status=$(cat status.txt)
    expect_status 38
    expect_line "error during write, unit 10, file $work/disk/SimData.par"
    [ -f kept.txt ] || fail "the earlier pair changed"
    [ "$(tr '\n' ' ' < listing.txt)" = "SimData.dat SimData.par kept.dat " ] \
      || fail "on the disk: $(tr '\n' ' ' < listing.txt)"
    ;;
  long_results_name_no_dot|long_sim_out_name)
    # A final name longer than a name may be (the genotype file's 255
    # characters and ".kVt"; the simulator's 252 and ".dat") cannot be
    # made: the run stops at the open, before the work, nothing written.
    if [ "$case_name" = long_results_name_no_dot ]; then
      long=$(printf 'g%.0s' $(seq 255))
      cp "$examples/hand_isolation.dat" "$long"
      sed "s/\"hand_isolation.dat\"/\"$long\"/" "$examples/hand_isolation.par" > run.par
      keep_files
      "$tarvel" run.par > out.txt 2>&1; status=$?
      expect_early_stop 30 "error during open, unit 12, file $long.kVt" "Analysis by moment estimator"
    else
      long=$(printf 's%.0s' $(seq 252))
      sed "s|^SimData |$long |" "$examples/SimPara.txt" > SimPara.txt
      keep_files
      "$sim" > out.txt 2>&1; status=$?
      expect_early_stop 30 "error during open, unit 10, file $long.dat" "Simulating generation"
    fi
    ;;
  group_kept_results)
    # A results file of another user of the running user's group (mode
    # 660, in a folder the group may write) keeps its group, so that the
    # group's other members keep their access; the mode stays too.
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root to make another user's file"; exit 77; }
    group=100
    cp "$examples"/hand_isolation.* .
    "$tarvel" hand_isolation.par > out.txt 2>&1; status=$?
    expect_status 0
    chown daemon:$group hand_isolation.kVt
    chmod 660 hand_isolation.kVt
    chown root:$group .
    chmod 775 .
    setpriv --reuid=nobody --regid=nogroup --groups=$group test -x "$tarvel" 2>/dev/null \
      || { echo "SKIP: cannot run $tarvel as user nobody"; exit 77; }
    setpriv --reuid=nobody --regid=nogroup --groups=$group "$tarvel" hand_isolation.par \
      > out.txt 2>&1; status=$?
    expect_status 0
    [ "$(stat -c '%g %a' hand_isolation.kVt)" = "$group 660" ] \
      || fail "group and mode: $(stat -c '%g %a' hand_isolation.kVt)"
    [ "$(stat -c %U hand_isolation.kVt)" = nobody ] || fail "owner: $(stat -c %U hand_isolation.kVt)"
    ;;
  access_list_kept)
    # A results file and a simulated genotype file that an access list
    # shares with user 65534, the owning group shut out, and that carry a
    # note of their user: each new file that replaces one keeps both.
    command -v setfacl > /dev/null && command -v getfattr > /dev/null \
      || { echo "SKIP: no setfacl or getfattr"; exit 77; }
    cp "$examples"/hand_isolation.* "$examples/SimPara.txt" .
    runs() {
      "$tarvel" hand_isolation.par > out.txt 2>&1; status=$?
      expect_status 0
      "$sim" > out.txt 2>&1; status=$?
      expect_status 0
    }
    runs
    files=(hand_isolation.kVt SimData.dat)
    for f in "${files[@]}"; do
      setfacl -m u:65534:rw-,g::---,m::rw-,o::--- "$f" && setfattr -n user.note -v "for 65534" "$f" \
        || { echo "SKIP: no access lists or user attributes here"; exit 77; }
      getfacl -cn "$f" > "$f.acl"
      stat -c %i "$f" > "$f.inode"
    done
    runs
    for f in "${files[@]}"; do
      [ "$(stat -c %i "$f")" != "$(cat "$f.inode")" ] || fail "$f not replaced"
      getfacl -cn "$f" | diff "$f.acl" - > diff.txt || { cat diff.txt >> out.txt; fail "$f: access list"; }
      [ "$(getfattr --only-values -n user.note "$f")" = "for 65534" ] || fail "$f: user.note"
      [ "$(stat -c %a "$f")" = 660 ] || fail "$f: mode $(stat -c %a "$f")"
    done
    ;;
  random_signals)
    # Signals that end a program, at random times into runs on every
    # processor, one process or two: each run ends within seconds (by the
    # signal, or by itself when it came too late), and what stands is the
    # earlier results file or a complete new one, never a temporary.
    cp "$cli_dir"/data/small_migration.* .
    set_num_thread 0 small_migration.par
    "$tarvel" small_migration.par > out.txt 2>&1; status=$?
    expect_status 0
    seed=${TARVEL_SIGNAL_SEED:-$(date +%s)}
    RANDOM=$seed
    echo "seed $seed (TARVEL_SIGNAL_SEED repeats it)"
    sigs=(TERM INT HUP QUIT USR1 USR2 ALRM PIPE VTALRM PROF)
    for i in $(seq 36); do
      # Drawn here, not in a command substitution, whose shell draws its own.
      r1=$RANDOM r2=$RANDOM r3=$RANDOM
      run=("$tarvel" small_migration.par)
      if [ $((i % 4)) -eq 0 ]; then
        # The launcher ends the job on these.
        sig=TERM; [ $((r1 % 2)) -eq 1 ] && sig=INT
        printf -v delay '%d.%03d' $((r2 % 2)) $((r3 % 1000))
        run=("$mpiexec" -np 2 "$tarvel" small_migration.par 1)
      else
        sig=${sigs[r1 % ${#sigs[@]}]}
        printf -v delay '0.%03d' $((r2 % 600))
      fi
      what="run $i (${run[0]##*/}, SIG$sig after $delay s)"
      ( ulimit -c 0; exec env --default-signal=INT,QUIT "${run[@]}" ) > out.txt 2>&1 &
      pid=$!
      sleep "$delay"
      kill -s "$sig" "$pid" 2>/dev/null
      waited=0
      while kill -0 "$pid" 2>/dev/null; do
        [ $waited -lt 300 ] || { kill -9 "$pid"; fail "$what hangs"; }
        sleep 0.1; waited=$((waited + 1))
      done
      wait "$pid"; status=$?
      [ $status -eq 0 ] || [ "${run[0]}" = "$mpiexec" ] || [ $status -eq $((128 + $(kill -l "$sig"))) ] \
        || fail "$what: status $status"
      [ -z "$(temporaries)" ] || fail "$what, status $status: left $(temporaries)"
      grep -aqE '^Run finished date = ' small_migration.kVt \
        || fail "$what, status $status: results file incomplete or gone; here: $(ls -A | tr '\n' ' ')"
    done
    ;;
  dangling_link_killed)
    # The results name is a link to a file not made yet: a run killed
    # outright while it writes leaves nothing under the name it leads to.
    cp "$cli_dir"/data/small_migration.* .
    sed -i '4s/^1 /3 /' small_migration.par
    mkdir other
    ln -s other/res.kVt small_migration.kVt
    written_in_place=other/res.kVt
    expect_killed KILL "$tarvel" small_migration.par
    [ -z "$(ls -A other)" ] || fail "left where the link leads: $(ls -A other)"
    ;;
  dangling_link_other_run_signal|dangling_link_other_run_finish)
    # Two runs whose results names are links to one file not made yet: a
    # slow one in this folder, and a quick one in b/ that starts later and
    # finishes first. A signal to the slow one leaves the quick one's
    # results; the slow one finishing last leaves its own.
    cp "$cli_dir"/data/small_migration.* .
    sed -i '4s/^1 /3 /' small_migration.par
    mkdir other b
    cp "$examples"/hand_isolation.* b/
    ln -s other/res.kVt small_migration.kVt
    ln -s ../other/res.kVt b/hand_isolation.kVt
    written_in_place=other/res.kVt
    start_writing "" "$tarvel" small_migration.par
    ( cd b && exec "$tarvel" hand_isolation.par ) > quick.txt 2>&1 || fail "the quick run failed"
    grep -aqF "DataFile : hand_isolation.dat" other/res.kVt || fail "the quick run's results missing"
    if [ "$case_name" = dangling_link_other_run_signal ]; then
      kill -s TERM "$pid"
      wait "$pid"; status=$?
      exec 3<&-
      expect_status 143
      stands=hand_isolation.dat
    else
      finish_run
      expect_status 0
      expect_line "Output to file: small_migration.kVt"
      stands=small_migration.dat
    fi
    grep -aqF "DataFile : $stands" other/res.kVt && grep -aqE '^Run finished date = ' other/res.kVt \
      || fail "other/res.kVt does not hold the results of the run on $stands"
    [ "$(ls -A other)" = res.kVt ] || fail "where the links lead: $(ls -A other | tr '\n' ' ')"
    [ -L small_migration.kVt ] && [ -L b/hand_isolation.kVt ] || fail "a link replaced"
    ;;
  dangling_link_no_folder)
    cp "$examples"/hand_isolation.* .
    ln -s nowhere/res.kVt hand_isolation.kVt
    keep_files
    "$tarvel" hand_isolation.par > out.txt 2>&1; status=$?
    expect_early_stop 30 "error during open, unit 12, file hand_isolation.kVt" \
      "Analysis by moment estimator"
    ;;
  dangling_link_protected)
    # Another user's link in a shared folder with the sticky bit, which the
    # system's protection of such folders does not follow: refused at the
    # open as a plain open refuses it, nothing made where it leads.
    [ "$(id -u)" -eq 0 ] || { echo "SKIP: needs root to make another user's link"; exit 77; }
    [ "$(cat /proc/sys/fs/protected_symlinks 2>/dev/null)" = 1 ] \
      || { echo "SKIP: links in shared folders are not protected here"; exit 77; }
    chmod 755 "$work"
    mkdir -m 1777 shared
    mkdir victim
    cp "$examples"/hand_isolation.* shared/
    sed -i 's|"hand_isolation.dat"|"shared/hand_isolation.dat"|' shared/hand_isolation.par
    setpriv --reuid=nobody --regid=nogroup --clear-groups \
      ln -s ../victim/res.kVt shared/hand_isolation.kVt || { echo "SKIP: no link as nobody"; exit 77; }
    keep_files
    "$tarvel" shared/hand_isolation.par > out.txt 2>&1; status=$?
    expect_early_stop 30 "error during open, unit 12, file shared/hand_isolation.kVt" \
      "Analysis by moment estimator"
    [ -z "$(ls -A victim)" ] || fail "made where the link leads: $(ls -A victim)"
    [ "$(ls -A shared | tr '\n' ' ')" = "hand_isolation.dat hand_isolation.kVt hand_isolation.par " ] \
      || fail "in the shared folder: $(ls -A shared | tr '\n' ' ')"
    ;;
  sim_dat_and_par_one_file)
    # The parameter file would replace the genotype file written just
    # before it: a link to the earlier genotype file, a link to where the
    # new one will be made, or links (one through another) to one place
    # where nothing stands yet.
    sed "s|^SimData |run |" "$examples/SimPara.txt" > run.txt
    "$sim" run.txt > out.txt 2>&1; status=$?
    expect_status 0
    mv run.dat first.dat
    rm run.par
    mkdir d
    for setup in "cp first.dat run.dat; ln -s run.dat run.par" "ln -s run.dat run.par" \
                 "ln -s d/x run.dat; ln -s d/x run.par" \
                 "ln -s d/x run.dat; ln -s x d/y; ln -s d/y run.par"; do
      rm -f run.dat run.par d/*
      eval "$setup"
      keep_files
      "$sim" run.txt > out.txt 2>&1; status=$?
      expect_early_stop 1 "Output file, run.par, would replace the genotype file, run.dat!" \
        "Simulating generation"
      expect_line "Program stopped in subroutine ReadPara"
      [ "$(ls -A d)" = "$(ls -A keep/d)" ] || fail "$setup: made $(ls -A d)"
    done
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
