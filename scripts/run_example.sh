#!/usr/bin/env bash
# Set-up, a build of the two programs (not the tests), then the main job on
# the shipped settings in a scratch copy (examples/run/): simulate a data
# set, estimate from it, show the results.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh tarvel tarvel-sim
top=$(pwd)
run=examples/run
rm -rf "$run"
mkdir -p "$run"
cd "$run"
cp "$top/examples/SimPara.txt" .
"$top/build/simulator/tarvel-sim" SimPara.txt
par=$(ls -t ./*.par | head -n 1)
"$top/build/estimator/tarvel" "$par"
results=$(ls -t ./*.kVt | head -n 1)
echo
echo "===== results file $run/${results#./} ====="
cat "$results"
