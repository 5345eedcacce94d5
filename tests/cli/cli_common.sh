# Shared by the whole-program test scripts (sourced): a scratch directory,
# removed at exit, as the working directory, and the checks of a run's exit
# status and of its screen output in out.txt.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

fail() { echo "FAIL: $*"; echo "--- output ---"; tail -n 60 out.txt 2>/dev/null; exit 1; }
expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"; }
expect_line() { grep -qaF -- "$1" out.txt || fail "missing: $1"; }
# Sets NumThread (the record that carries its comment) to $1 in the
# parameter file $2.
set_num_thread() {
  sed -i "s/^-\?[0-9]\+ \( *! *NumThread\)/$1 \1/" "$2"
  grep -q "^$1 .*! *NumThread" "$2" || fail "NumThread not set to $1 in $2"
}
