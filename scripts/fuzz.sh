#!/usr/bin/env bash
# scripts/fuzz.sh SECONDS: builds the fuzz targets of the readers with
# clang-14 (libFuzzer, address and undefined-behaviour sanitizers) in
# build-fuzz/ and runs each for SECONDS seconds, the four side by side, from
# a seed corpus of the shipped examples, tests/cli/data and
# tests/fuzz/corpus. An input that crashes, trips a sanitizer, leaks, hangs
# or asks for too much memory is written to the run's findings folder
# (named at the end), and the script exits 1.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${1:-}
if ! [[ "$seconds" =~ ^[1-9][0-9]*$ ]]; then
  echo "usage: scripts/fuzz.sh SECONDS" >&2
  exit 2
fi
if ! command -v clang++-14 >/dev/null; then
  echo "scripts/fuzz.sh needs clang-14 with libFuzzer (Debian: apt-get install clang-14)" >&2
  exit 2
fi

build=$root/build-fuzz
targets=(free_format parameter_file genotype_file sim_settings)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++-14 \
  -DTARVEL_BUILD_FUZZ=ON -DTARVEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 4 --target "${targets[@]/#/fuzz_}" >/dev/null

# Files only: the example script leaves its scratch folder examples/run/.
shipped=()
for f in "$root"/examples/* "$root"/tests/cli/data/*; do
  [ -f "$f" ] && shipped+=("$f")
done

# Seeds, made afresh: every shipped file as it stands for the whole-file
# readers, behind a header line for the free-format reader (bytes before the
# buffer's edge, reads), and the shipped genotype files behind the header
# their parameter file gives.
seeds=$build/seeds
rm -rf "$seeds"
mkdir -p "${targets[@]/#/$seeds/}"
for t in "${targets[@]}"; do
  find "$root/tests/fuzz/corpus/$t" -maxdepth 1 -type f -exec cp {} "$seeds/$t/" \;
done
for f in "${shipped[@]}"; do
  name=$(basename "$f")
  cp "$f" "$seeds/parameter_file/$name"
  cp "$f" "$seeds/sim_settings/$name"
  { echo "3"; cat "$f"; } > "$seeds/free_format/$name.edge3"
  { echo "517 bitdf"; cat "$f"; } > "$seeds/free_format/$name.edge517"
  case "$name" in
    *.par)
      # Records 1, 6, 7, 8, 9, 11, 12 of a parameter file of one record a line.
      header=$(awk 'NR==1{m=$1} NR==6{l=$1} NR==7{d=$1; gsub(/["\047]/, "", d)}
                    NR==8{c=$1} NR==9{n=$1} NR==11{for (i = 1; i <= n; i++) s = s " " $i}
                    NR==12{src=$1} END{print d; print c, m, l, n s, src}' "$f")
      data=$(head -n 1 <<< "$header")
      for dir in "$(dirname "$f")" "$root/examples"; do
        if [ -f "$dir/$data" ]; then
          { tail -n 1 <<< "$header"; cat "$dir/$data"; } > "$seeds/genotype_file/$name.geno"
          break
        fi
      done
      ;;
  esac
done

# The parameter file's genotype-file names are looked up in the working
# directory: the shipped genotype files lie there.
out=$build/findings/$(date +%Y%m%d-%H%M%S)
mkdir -p "${targets[@]/#/$out/}"
declare -A max_len=([free_format]=8192 [parameter_file]=4096 [genotype_file]=8192
                    [sim_settings]=4096)
pids=()
for t in "${targets[@]}"; do
  work=$build/work/$t
  mkdir -p "$work" "$build/corpus/$t"
  find "$root/examples" "$root/tests/cli/data" -maxdepth 1 -type f -name '*.dat' \
    -exec cp {} "$work/" \;
  (cd "$work" && exec "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" \
     -max_len="${max_len[$t]}" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=512 \
     -dict="$root/tests/fuzz/free_format.dict" -print_final_stats=1 \
     -artifact_prefix="$out/$t/" "$build/corpus/$t" "$seeds/$t") > "$out/$t.log" 2>&1 &
  pids+=($!)
done

failed=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  status=0
  wait "${pids[$i]}" || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$out/$t.log")
  found=$(find "$out/$t" -type f | wc -l)
  printf '%-15s status %d, %s runs, %d findings\n' "$t" "$status" "${execs:-?}" "$found"
  if [ "$status" -ne 0 ] || [ "$found" -ne 0 ]; then
    failed=1
    grep -m 5 -E 'ERROR|FINDING|runtime error|==[0-9]+==' "$out/$t.log" || true
  fi
done
echo "logs and findings: $out"
exit "$failed"
