#!/usr/bin/env bash
# Measures what docs/performance.md records: the benchmarks (the cost of a digit choice in every
# base, the window's range) on standard error, and the complete searches of bases 10 to 13 (with
# --long also 14 and 15) as whole processes on two threads, as CSV rows of docs/performance.csv on
# standard output. Run it on a quiet machine; QUENDRIX_MACHINE names the machine in the rows.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"

bases=(10 11 12 13)
[ "${1:-}" = "--long" ] && bases+=(14 15)
machine="${QUENDRIX_MACHINE:-$(nproc)-core machine}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

cmake --preset release >&2
cmake --build --preset release --target search_bench quendrix-search >&2
build/release/bench/search_bench --benchmark_filter='BM_FullRange$|BM_CompleteSearch' >&2

search=build/release/cli/quendrix-search
for base in "${bases[@]}"; do
  journal="$work/b$base.journal"
  rm -f "$journal"
  /usr/bin/time -f '%e %M' -o "$work/time" \
    "$search" --base "$base" --threads 2 --count --no-progress --journal "$journal" >"$work/count" 2>"$work/summary"
  read -r seconds kilobytes <"$work/time"
  # The second field of every task line is the digit choices the task examined.
  choices="$(tail -n +2 "$journal" | awk '{ sum += $2 } END { printf "%.0f", sum }')"
  lengths="$(sed -nE 's/.* with 1 to ([0-9]+) digits.*/1-\1/p' "$work/summary")"
  echo "$(date +%F),$machine,$base,$lengths,$choices,$seconds,2,quendrix,$(cat "$work/count") hits; peak $((kilobytes / 1024)) MB"
done
