#!/usr/bin/env bash
# Set-up, build, then the whole test suite (unit tests, whole-program runs
# and MPI runs with two processes).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# OpenMPI as root, more processes than cores, and ranks that keep their
# OpenMP threads.
export OMPI_ALLOW_RUN_AS_ROOT=1 OMPI_ALLOW_RUN_AS_ROOT_CONFIRM=1
export OMPI_MCA_rmaps_base_oversubscribe=1 OMPI_MCA_hwloc_base_binding_policy=none
cd build
ctest --output-on-failure -j "$(nproc)"
