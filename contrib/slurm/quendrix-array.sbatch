#!/bin/bash
# One shard of a quendrix-search run per task of a Slurm job array.
#
# Submit all N shards (here N = 8, journals in /shared/run15):
#   sbatch --array=0-7 --time=1-00:00:00 \
#     --export=ALL,QUENDRIX_ARGS="--base 15",QUENDRIX_SHARDS=8,QUENDRIX_JOURNAL_DIR=/shared/run15 \
#     quendrix-array.sbatch
# or give N, the journal directory and the search arguments after the script's name:
#   sbatch --array=0-7 --time=1-00:00:00 quendrix-array.sbatch 8 /shared/run15 --base 15
#
# QUENDRIX_ARGS      the search arguments (e.g. "--base 15" or "--base 10 20 25"); the script adds
#                    --shard, --journal and --threads
# QUENDRIX_SHARDS    N, the number of shards; --array must list indices from 0 to N-1 only
# QUENDRIX_JOURNAL_DIR  where shard-I.journal goes (default: the directory sbatch ran in); it must
#                    be shared by every node
# QUENDRIX_SEARCH    the program (default: quendrix-search on PATH)
#
# More CPUs per shard: sbatch --cpus-per-task=K ... (passed on as --threads K).
# The program journals every finished task; a shard that runs again (requeued after a node
# failure or preemption, or resubmitted) resumes its journal. When the array has ended,
#   quendrix-search merge /shared/run15/shard-*.journal
# prints the hits, or names the missing shards as --array=LIST: submit the same command again
# with that --array=LIST.
#
#SBATCH --job-name=quendrix
#SBATCH --ntasks=1
#SBATCH --cpus-per-task=1
#SBATCH --requeue
#SBATCH --open-mode=append
#SBATCH --output=quendrix-%A_%a.out
# SIGTERM to the program itself (it replaces the batch shell) 5 to 6 minutes before the time
# limit, so that it stops cleanly instead of being killed; a limit under 10 minutes needs less.
#SBATCH --signal=B:TERM@300

set -euo pipefail

fail() {
  echo "quendrix-array: $*" >&2
  exit 2
}

if [ $# -ge 2 ]; then
  shards="$1"
  journal_dir="$2"
  shift 2
  search_args=("$@")
else
  [ $# -eq 0 ] || fail "give N, the journal directory and the search arguments, or none of them"
  shards="${QUENDRIX_SHARDS:-}"
  journal_dir="${QUENDRIX_JOURNAL_DIR:-${SLURM_SUBMIT_DIR:-.}}"
  read -r -a search_args <<<"${QUENDRIX_ARGS:-}"
fi
program="${QUENDRIX_SEARCH:-quendrix-search}"

[ -n "${SLURM_ARRAY_TASK_ID:-}" ] || fail "not a job array task: submit with sbatch --array=0-(N-1)"
[[ "$shards" =~ ^[1-9][0-9]*$ ]] || fail "QUENDRIX_SHARDS must be the number of shards, not '$shards'"
[ ${#search_args[@]} -gt 0 ] || fail "QUENDRIX_ARGS must hold the search arguments, e.g. \"--base 15\""
for arg in "${search_args[@]}"; do
  case "$arg" in
    --shard* | --journal* | --threads*) fail "QUENDRIX_ARGS must not contain $arg: this script sets it" ;;
  esac
done
# An array larger than N would run shards that do not exist; a part of 0..N-1 is a resubmission.
max_index="${SLURM_ARRAY_TASK_MAX:-$SLURM_ARRAY_TASK_ID}"
if [ "$max_index" -ge "$shards" ]; then
  fail "the array goes up to index $max_index but there are $shards shards: use --array=0-$((shards - 1))"
fi
command -v "$program" >/dev/null || fail "no program $program (set QUENDRIX_SEARCH)"

mkdir -p "$journal_dir"
shard="$SLURM_ARRAY_TASK_ID"
echo "quendrix-array: shard $shard/$shards on ${SLURMD_NODENAME:-$(uname -n)}, restart ${SLURM_RESTART_COUNT:-0}" >&2
exec "$program" "${search_args[@]}" --shard "$shard/$shards" \
  --journal "$journal_dir/shard-$shard.journal" --threads "${SLURM_CPUS_PER_TASK:-1}"
