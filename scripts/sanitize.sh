#!/usr/bin/env bash
# Builds the programs and tests with the address and undefined-behaviour
# sanitizers (gcc, -DTARVEL_SANITIZE=ON) in build-asan/ and runs the whole
# suite there; any sanitizer report fails its test. TARVEL_JOBS sets the
# parallel jobs (default: all processors).
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${TARVEL_JOBS:-$(nproc)}
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Release -DTARVEL_SANITIZE=ON >/dev/null
cmake --build build-asan -j "$jobs"
cd build-asan
# The sanitized programs run several times slower than the normal build.
ctest --output-on-failure -j "$jobs" --timeout 5400
