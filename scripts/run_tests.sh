#!/usr/bin/env bash
# Set-up, build (the benchmark programs too), then the whole test suite
# (unit tests, whole-program runs and MPI runs with up to three processes),
# and a short fuzz run of each reader when clang-14 with libFuzzer is
# installed.
set -euo pipefail
cd "$(dirname "$0")/.."
# The benchmark programs are built (never run) so that they keep compiling.
TARVEL_BENCH=ON bash scripts/setup.sh
# ctest sets the tests' OpenMPI environment itself (tests/mpi_env.cmake).
cd build
ctest --output-on-failure -j "$(nproc)"

# Five seconds of each fuzz target, only where clang-14 links libFuzzer
# already (it is not installed for this).
cd ..
fuzz_probe=$(mktemp -d)
trap 'rm -rf "$fuzz_probe"' EXIT
echo 'extern "C" int LLVMFuzzerTestOneInput(const char*, unsigned long) { return 0; }' \
  > "$fuzz_probe/probe.cpp"
if command -v clang++-14 >/dev/null &&
   clang++-14 -fsanitize=fuzzer "$fuzz_probe/probe.cpp" -o "$fuzz_probe/probe" 2>/dev/null; then
  bash scripts/fuzz.sh 5
fi
