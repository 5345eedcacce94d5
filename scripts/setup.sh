#!/usr/bin/env bash
# scripts/setup.sh [TARGET...]: installs what the build needs (on Debian, as
# root) and configures and builds in build/: the programs and tests, or only
# the targets named (for example tarvel tarvel-sim). Packages already present
# are not installed again; apt is skipped when nothing is missing. With
# TARVEL_BENCH=ON the benchmark programs of bench/ are built too, with
# Google Benchmark installed for them.
set -euo pipefail
cd "$(dirname "$0")/.."

bench=${TARVEL_BENCH:-OFF}
packages=(g++ cmake make libgtest-dev libopenmpi-dev openmpi-bin)
# For the tests: the benchmark programs, built and not run, valgrind,
# under which one whole-program test runs the estimator, and setfacl and
# getfattr, with which one sets an access list and reads attributes.
[ "$bench" = ON ] && packages+=(libbenchmark-dev valgrind acl attr)
missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update
  DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTARVEL_BUILD_BENCH="$bench"
if [ $# -gt 0 ]; then
  cmake --build build -j "$(nproc)" --target "$@"
else
  cmake --build build -j "$(nproc)"
fi
