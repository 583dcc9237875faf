#!/usr/bin/env bash
# Builds the fuzz target of the journal reader and the merge (the `fuzz` preset: clang with
# libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer) and runs it for SECONDS (default 60)
# on a copy of the seeds in tests/fuzz/corpus. Ends with status 1, showing the input, when it
# finds one that crashes the program. Needs what scripts/test.sh installs.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
seconds="${1:-60}"

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus" "$work/findings"
cp tests/fuzz/corpus/* "$work/corpus/"
# New inputs go to the copy; what a run finds goes to findings/ and is shown before the end.
if ! build/fuzz/tests/fuzz/journal_fuzzer -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$work/findings/" "$work/corpus" 2>"$work/log"; then
  tail -n 60 "$work/log" >&2
  for finding in "$work/findings"/*; do
    echo "fuzz: the input that $(basename "$finding") names, as bytes:" >&2
    od -c "$finding" | head -n 40 >&2
  done
  exit 1
fi
grep -E '^stat::number_of_executed_units|^Done' "$work/log" >&2 || true
echo "fuzz: no finding in $seconds s" >&2
