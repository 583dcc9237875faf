#!/usr/bin/env bash
# End to end on a one-node Slurm cluster: the complete base-12 search as an array of 8 shards
# with contrib/slurm/quendrix-array.sbatch; one shard is cancelled while it runs, merge names
# exactly that shard as missing, the shard is resubmitted and resumes its journal, and merge then
# prints the same numbers as one unsharded run. Needs root (it installs and starts the cluster).
#
#   bash tests/cluster/slurm_array_test.sh PATH-TO-quendrix-search
set -euo pipefail

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
  echo "usage: $0 PATH-TO-quendrix-search" >&2
  exit 2
fi
[ "$(id -u)" -eq 0 ] || {
  echo "slurm_array_test: FAIL: needs root to install and start the Slurm cluster" >&2
  exit 1
}

program="$(realpath "$1")"
root="$(cd "$(dirname "$0")/../.." && pwd)"
job_script="$root/contrib/slurm/quendrix-array.sbatch"
base=12
shards=8
# Shards to cancel, one per attempt: an attempt whose cancel comes after the shard finished is
# repeated on a fresh submission.
cancel_candidates=(5 2 6 3)

work="$(mktemp -d)"
# munged runs as user munge and must reach the cluster directory inside.
chmod 0711 "$work"
run=""

cleanup() {
  local status=$?
  trap - EXIT
  if ! bash "$root/scripts/slurm-cluster.sh" stop "$work/cluster"; then
    echo "slurm_array_test: FAIL: the cluster did not stop cleanly" >&2
    status=1
  fi
  rm -rf "$work"
  exit "$status"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

log() { echo "slurm_array_test: [${SECONDS}s] $*" >&2; }

show_diagnostics() {
  local file
  for file in "$run"/*.out "$run"/merge-*.err "$work"/cluster/log/*.log; do
    [ -f "$file" ] || continue
    echo "---- last lines of ${file#"$work"/}" >&2
    tail -n 10 "$file" >&2
  done
}

fail() {
  show_diagnostics
  log "FAIL: $*"
  exit 1
}

# Polls CONDITION (a command) every INTERVAL seconds until it succeeds or SECONDS seconds have
# passed.
wait_until() {
  local seconds="$1" interval="$2"
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep "$interval"
  done
}

# Submits array indices LIST of the sharded search into $run; prints the job id.
submit() {
  local reply
  reply="$(timeout 30 sbatch --parsable --array="$1" --cpus-per-task=1 --chdir="$run" \
    --output="$run/%A_%a.out" \
    --export="ALL,QUENDRIX_SEARCH=$program,QUENDRIX_ARGS=--base $base,QUENDRIX_SHARDS=$shards,QUENDRIX_JOURNAL_DIR=$run" \
    "$job_script")" || fail "sbatch --array=$1 was refused"
  echo "${reply%%;*}"
}

# True when no task of job JOBID is pending, running or completing.
job_ended() {
  local queued
  queued="$(timeout 10 squeue -h -r -o %i 2>/dev/null)" || return 1
  ! grep -qE "^$1(_|$)" <<<"$queued"
}

# True when FILE has content, or job JOBID has ended; asks squeue at most once a second so that
# the shards keep the CPUs.
last_queue_check=-1
journal_written_or_job_ended() {
  [ ! -s "$2" ] || return 0
  [ "$SECONDS" -ne "$last_queue_check" ] || return 1
  last_queue_check="$SECONDS"
  job_ended "$1"
}

# Runs merge on every journal in $run; its output goes to $run/merge-NAME.out and .err, and its
# exit status to the variable merge_status.
merge_journals() {
  local name="$1"
  local journals=("$run"/shard-*.journal)
  [ -e "${journals[0]}" ] || fail "the array wrote no journal"
  merge_status=0
  timeout 120 "$program" merge "${journals[@]}" >"$run/merge-$name.out" 2>"$run/merge-$name.err" ||
    merge_status=$?
}

log "starting the cluster"
mkdir "$work/cluster"
bash "$root/scripts/slurm-cluster.sh" start "$work/cluster" >/dev/null || fail "the cluster did not start"
# shellcheck source=/dev/null
. "$work/cluster/env"

timeout 600 "$program" --base "$base" >"$work/expected" 2>"$work/expected.err" ||
  fail "the unsharded base-$base search failed: $(cat "$work/expected.err")"
[ -s "$work/expected" ] || fail "the unsharded base-$base search printed no number"

cancelled=""
for shard in "${cancel_candidates[@]}"; do
  run="$work/run-$shard"
  mkdir "$run"
  job="$(submit "0-$((shards - 1))")"
  log "job $job: $shards shards; cancelling shard $shard once its journal appears"
  wait_until 300 0.05 journal_written_or_job_ended "$job" "$run/shard-$shard.journal" ||
    fail "shard $shard wrote no journal within 300 s"
  [ -s "$run/shard-$shard.journal" ] || fail "job $job ended without a journal of shard $shard"
  timeout 30 scancel "${job}_$shard" || true
  wait_until 300 0.5 job_ended "$job" || fail "job $job still queued after 300 s"

  merge_journals partial
  case "$merge_status" in
    0) log "shard $shard had finished before the cancel reached it; trying another shard" ;;
    1)
      cancelled="$shard"
      break
      ;;
    *) fail "merge of the partial run exited $merge_status" ;;
  esac
done
[ -n "$cancelled" ] || fail "every cancel came after its shard had finished (${cancel_candidates[*]})"

[ ! -s "$run/merge-partial.out" ] || fail "merge printed numbers although shard $cancelled is missing"
missing="$(grep -oE -- '--array=[^[:space:]]+' "$run/merge-partial.err" | sort -u || true)"
[ "$missing" = "--array=$cancelled" ] ||
  fail "merge names '${missing:-nothing}' as missing instead of --array=$cancelled"

log "job $job: merge names $missing; resubmitting it"
job="$(submit "${missing#--array=}")"
wait_until 300 0.5 job_ended "$job" || fail "job $job still queued after 300 s"

merge_journals complete
[ "$merge_status" -eq 0 ] || fail "merge after the resubmission exited $merge_status"
grep -qw complete "$run/merge-complete.err" || fail "merge's summary does not say complete"
cmp -s "$work/expected" "$run/merge-complete.out" ||
  fail "merge's numbers differ from the unsharded run: $(diff "$work/expected" "$run/merge-complete.out" | head -n 5)"

log "PASS: $(wc -l <"$work/expected") numbers of base $base, shard $cancelled cancelled and resumed"
