#!/usr/bin/env bash
# Whole-program cases of file names: where the results file is written,
# and names longer than the programs take, refused before anything is read
# or written rather than cut to the name of another file.
# Usage: names_cli.sh CASE TARVEL TARVEL_SIM EXAMPLES_DIR
set -u
case_name=$1 tarvel=$2 sim=$3 examples=$4
source "$(dirname "$0")/cli_common.sh"

# The example's parameter file with DataFile $1 (quoted), into $2.
par_naming() {
  NAME=$1 awk '/! DataFile/ { print "\047" ENVIRON["NAME"] "\047   ! DataFile"; next } { print }' \
    "$examples/hand_isolation.par" > "$2"
  grep -qF "'$1'" "$2" || fail "$2 names no $1"
}

# A path of exactly $1 characters below folder $2, through folders of
# 200-character names made here; its last name (of $3) is not made.
long_path() {
  local length=$1 path=$2 last=${3:-f}
  while [ $((length - ${#path})) -gt 201 ]; do
    local room=$((length - ${#path} - 1)) part=200
    [ $((room - 2)) -lt $part ] && part=$((room - 2))
    path="$path/$(printf "%${part}s" | tr ' ' d)"
    mkdir -p "$path"
  done
  echo "$path/$(printf "%$((length - ${#path} - 1))s" | tr ' ' "$last")"
}

# A path of $1 characters whose first 999 end inside a name (not on a
# slash), so that they name another file in an existing folder.
cut_inside_name() {
  local base=$PWD
  [ "$(long_path "$1" "$base" "$2" | cut -c1000)" = / ] && { mkdir -p x; base=$PWD/x; }
  long_path "$1" "$base" "$2"
}

# The files here but the screen's.
files_now() { find . -path ./out.txt -prune -o -type f -print | sort; }

# Runs "$@" (within 20 s: a cut name may be a pipe) and expects the stop
# with status 1 and message $1 before the line $2, and no file written.
expect_name_refused() {
  local message=$1 not_reached=$2; shift 2
  local before
  before=$(files_now)
  timeout 20 "$@" > out.txt 2>&1; status=$?
  [ $status -ne 124 ] || fail "$*: a cut name was opened"
  expect_status 1
  expect_line "$message"
  grep -qF -- "$not_reached" out.txt && fail "$*: went on to $not_reached"
  [ "$(files_now)" = "$before" ] || fail "$*: files written: $(files_now)"
}

case $case_name in
  results_names)
    # The extension is the file's own: a '.' in a folder's name is none,
    # and a hidden file's leading '.' starts none. Each results file is
    # written in the genotype file's folder, so no run replaces another's.
    mkdir run.1 run.2 v1.2
    table=("run.1/genos|run.1/genos.kVt" "run.2/genos|run.2/genos.kVt" "./genos|./genos.kVt"
           ".genos|.genos.kVt" "v1.2/pop|v1.2/pop.kVt" "run1.dat|run1.kVt"
           "run1.old.dat|run1.old.kVt" '..\geno|..kVt')
    for row in "${table[@]}"; do
      data=${row%%|*} results=${row#*|}
      cp "$examples/hand_isolation.dat" "$data"
      par_naming "$data" run.par
      "$tarvel" run.par > out.txt 2>&1; status=$?
      expect_status 0
      expect_line "Output to file: $results"
      [ -s "$results" ] || fail "$data: no $results"
    done
    # Every results file is there, and no other.
    found=$(find . -name '*kVt' | sort | tr '\n' ' ')
    [ "$found" = "./..kVt ./.genos.kVt ./genos.kVt ./run.1/genos.kVt ./run.2/genos.kVt ./run1.kVt ./run1.old.kVt ./v1.2/pop.kVt " ] \
      || fail "results files: $found"
    ;;
  long_parameter_file_name)
    # Its first 999 characters name a parameter file, which a cut would read.
    name=$(cut_inside_name 1500 p)
    cp "$examples/hand_isolation.dat" .
    par_naming "$PWD/hand_isolation.dat" "${name:0:999}"
    expect_name_refused " The parameter file name on the command line should be at most 999 characters!" \
      "Parameters" "$tarvel" "$name"
    ;;
  long_data_file_name)
    # The genotype file exists under its whole name, and its first 999
    # characters name a pipe that nobody writes: reading that would wait.
    name=$(cut_inside_name 1500 g)
    mkfifo "${name:0:999}"
    cp "$examples/hand_isolation.dat" "$name"
    par_naming "$name" run.par
    expect_name_refused \
      "The name of the genotype file (DataFile) should be at most 999 characters in file run.par!" \
      "Reading genotype data" "$tarvel" run.par
    expect_line "Program stops!"
    ;;
  long_sim_settings_name)
    name=$(cut_inside_name 1200 s)
    sed "s|^SimData |'$PWD/SimData'|" "$examples/SimPara.txt" > "${name:0:999}"
    expect_name_refused "Parameter file name must be at most 999 characters!" \
      "Reading parameter file" "$sim" "$name"
    expect_line "Program stopped in subroutine ReadPara"
    ;;
  long_sim_out_file)
    # The cut name's folder exists, so a cut would write there.
    name=$(cut_inside_name 1200 o)
    sed "s|^SimData |'$name'|" "$examples/SimPara.txt" > SimPara.txt
    expect_name_refused "Parameter OutFile must be at most 999 characters!" \
      "Simulating generation" "$sim"
    ;;
  *)
    echo "unknown case $case_name"; exit 2 ;;
esac
echo "PASS: $case_name"
