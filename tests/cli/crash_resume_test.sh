#!/usr/bin/env bash
# A journaled search killed with SIGKILL at random moments, again and again, and resumed each
# time, ends with the list an uninterrupted search prints, with no task counted twice. A
# file-size limit while the journal is written ends the search with status 1, and the journal
# resumes. Usage: crash_resume_test.sh PATH-TO-quendrix-search
set -euo pipefail
search="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
fail() {
  echo "crash_resume_test: $*" >&2
  exit 1
}

args=(--base 12 --threads 2 --no-progress)
started=$(date +%s%N)
"$search" "${args[@]}" >"$work/whole.txt" 2>/dev/null
whole_ms=$((($(date +%s%N) - started) / 1000000))
[ "$(wc -l <"$work/whole.txt")" -eq 88 ] || fail "the uninterrupted search printed $(wc -l <"$work/whole.txt") lines, not 88"

journal="$work/b12.journal"
# The delays follow the uninterrupted run's time; when the machine was busier then than now, the
# search can finish before it was killed often enough: then again from the start, with delays
# half as long.
scale=1000
for attempt in 1 2 3; do
  rm -f "$journal"
  kills=0
  finished=0
  for round in $(seq 1 40); do
    "$search" "${args[@]}" --journal "$journal" >"$work/run.txt" 2>"$work/run.err" &
    pid=$!
    # A random moment between 1 and 4 % of the uninterrupted run's time into the run, so that
    # 30 rounds take some three quarters of it however fast the machine is.
    delay_ms=$((whole_ms * (10 + RANDOM % 31) / scale + 10))
    sleep "$((delay_ms / 1000)).$(printf '%03d' $((delay_ms % 1000)))"
    if kill -KILL "$pid" 2>/dev/null; then
      kills=$((kills + 1))
    fi
    status=0
    wait "$pid" || status=$?
    if [ "$status" -eq 0 ]; then
      finished=1
      break
    fi
    [ "$status" -eq 137 ] || { cat "$work/run.err" >&2; fail "round $round ended with status $status"; }
  done
  [ "$kills" -ge 30 ] && break
  diff -u "$work/whole.txt" "$work/run.txt" >&2 || fail "a resumed search that finished on its own printed another list"
  scale=$((scale * 2))
done
[ "$kills" -ge 30 ] || fail "only $kills runs were killed before the search finished, in each of 3 attempts"

# The last run resumes whatever is left and prints the whole list.
"$search" "${args[@]}" --journal "$journal" >"$work/final.txt" 2>"$work/final.err" ||
  { cat "$work/final.err" >&2; fail "the final resumed run failed"; }
diff -u "$work/whole.txt" "$work/final.txt" >&2 || fail "the resumed search printed another list"
ids="$(tail -n +2 "$journal" | cut -d' ' -f1 | sort | uniq -d)"
[ -z "$ids" ] || fail "tasks in the journal more than once: $ids"
"$search" merge "$journal" >"$work/merged.txt" 2>/dev/null || fail "merge of the resumed journal failed"
diff -u "$work/whole.txt" "$work/merged.txt" >&2 || fail "merge printed another list"
echo "crash_resume_test: $kills kills in attempt $attempt (finished on its own: $finished), list and journal intact"

# A file-size limit in the middle of the journal: status 1, a message, and the journal resumes.
limited="$work/limited.journal"
status=0
prlimit --fsize=2000 "$search" --base 11 --threads 2 --no-progress --journal "$limited" \
  >/dev/null 2>"$work/limited.err" || status=$?
[ "$status" -eq 1 ] || { cat "$work/limited.err" >&2; fail "a file-size limit gave status $status, not 1"; }
grep -q "File too large" "$work/limited.err" || { cat "$work/limited.err" >&2; fail "no clear message"; }
[ "$(stat -c %s "$limited")" -le 2000 ] || fail "the journal passed its limit"
"$search" --base 11 --threads 2 --no-progress >"$work/b11.txt" 2>/dev/null
"$search" --base 11 --threads 2 --no-progress --journal "$limited" >"$work/b11-resumed.txt" 2>"$work/resumed.err" ||
  { cat "$work/resumed.err" >&2; fail "the limited journal did not resume"; }
diff -u "$work/b11.txt" "$work/b11-resumed.txt" >&2 || fail "the limited journal resumed to another list"
echo "crash_resume_test: a file-size limit gives status 1 and the journal resumes"
