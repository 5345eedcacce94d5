#!/usr/bin/env bash
# Set-up, build, then the main job on the shipped example in a scratch copy
# (examples/run/): simulate a data set, estimate from it, show the results.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
top=$(pwd)
run=examples/run
rm -rf "$run"
mkdir -p "$run"
cd "$run"
if [ -x "$top/build/simulator/tarvel-sim" ] && [ -f "$top/examples/SimPara.txt" ]; then
  cp "$top/examples/SimPara.txt" .
  "$top/build/simulator/tarvel-sim" SimPara.txt
  par=$(ls -t ./*.par | head -n 1)
else
  cp "$top"/examples/hand_isolation.* .
  par=hand_isolation.par
fi
"$top/build/estimator/tarvel" "$par"
results=$(ls -t ./*.kVt 2>/dev/null | head -n 1 || true)
if [ -n "$results" ]; then
  echo
  echo "===== results file $run/${results#./} ====="
  cat "$results"
fi
