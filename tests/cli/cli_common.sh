# Shared by the whole-program test scripts (sourced): a scratch directory,
# removed at exit, as the working directory, and the checks of a run's exit
# status and of its screen output in out.txt.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

fail() { echo "FAIL: $*"; echo "--- output ---"; tail -n 60 out.txt 2>/dev/null; exit 1; }
expect_status() { [ "$status" -eq "$1" ] || fail "exit status $status, expected $1"; }
expect_line() { grep -qaF -- "$1" out.txt || fail "missing: $1"; }
