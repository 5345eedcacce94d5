#!/usr/bin/env bash
# Builds the benchmarks in their own build directory and runs each of them.
# Usage: scripts/bench.sh [build-dir]   (default: build-bench beside the sources)
# Arguments after the build directory are passed to every benchmark, e.g.
#   scripts/bench.sh build-bench --benchmark_repetitions=3
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
shift || true

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
  -DTARVEL_BUILD_BENCH=ON -DTARVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target benchmarks -j"$(nproc)" >/dev/null

found=0
for exe in "$build"/bench/bench_*; do
  [[ -f "$exe" && -x "$exe" ]] || continue
  found=1
  echo "== $(basename "$exe")"
  "$exe" "$@"
done
if [[ $found -eq 0 ]]; then
  echo "no benchmark executables in $build/bench" >&2
  exit 1
fi
