#!/usr/bin/env bash
# Runs contrib/slurm/quendrix-array.sbatch outside Slurm, with the variables Slurm sets for one
# array task and /bin/echo as the program, and checks the command it runs or the error it gives.
set -uo pipefail

root="$(cd "$(dirname "$0")/../.." && pwd)"
job_script="$root/contrib/slurm/quendrix-array.sbatch"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

passed=0
failed=0

# Runs the job script with the environment ENV (words NAME=VALUE, ';'-separated) and the script
# arguments ARGS...; sets status, out and err.
run_job_script() {
  local env_words="$1"
  shift
  local -a env_list=()
  IFS=';' read -r -a env_list <<<"$env_words"
  status=0
  (cd "$work" && env -i PATH="$PATH" QUENDRIX_SEARCH=/bin/echo "${env_list[@]}" \
    timeout 20 bash "$job_script" "$@") >"$work/out" 2>"$work/err" || status=$?
  out="$(cat "$work/out")"
  err="$(cat "$work/err")"
}

check() {
  local name="$1" ok="$2" detail="$3"
  if [ "$ok" = yes ]; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL $name: $detail" >&2
  fi
}

task="SLURM_ARRAY_TASK_ID=3;SLURM_ARRAY_TASK_MAX=7;SLURM_ARRAY_TASK_COUNT=8"
env_form="$task;QUENDRIX_SHARDS=8;QUENDRIX_JOURNAL_DIR=$work/run"

# name | environment | script arguments (';'-separated) | the command the job runs
good_cases=(
  "env|$env_form;QUENDRIX_ARGS=--base 15||--base 15 --shard 3/8 --journal $work/run/shard-3.journal --threads 1"
  "cpus per task|$env_form;QUENDRIX_ARGS=--base 15;SLURM_CPUS_PER_TASK=4||--base 15 --shard 3/8 --journal $work/run/shard-3.journal --threads 4"
  "range|$env_form;QUENDRIX_ARGS=--base 10 20 25||--base 10 20 25 --shard 3/8 --journal $work/run/shard-3.journal --threads 1"
  "arguments|$task|8;$work/args;--base;12|--base 12 --shard 3/8 --journal $work/args/shard-3.journal --threads 1"
  "arguments win|$env_form;QUENDRIX_ARGS=--base 15|8;$work/args;--base;11|--base 11 --shard 3/8 --journal $work/args/shard-3.journal --threads 1"
  "resubmitted shard|SLURM_ARRAY_TASK_ID=6;SLURM_ARRAY_TASK_MAX=6;SLURM_ARRAY_TASK_COUNT=1;QUENDRIX_SHARDS=7;QUENDRIX_JOURNAL_DIR=$work/run;QUENDRIX_ARGS=--base 9||--base 9 --shard 6/7 --journal $work/run/shard-6.journal --threads 1"
  "submit directory|$task;QUENDRIX_SHARDS=8;SLURM_SUBMIT_DIR=$work/submit;QUENDRIX_ARGS=--base 15||--base 15 --shard 3/8 --journal $work/submit/shard-3.journal --threads 1"
)

for case_line in "${good_cases[@]}"; do
  IFS='|' read -r name env_words arg_words expected <<<"$case_line"
  IFS=';' read -r -a args <<<"$arg_words"
  run_job_script "$env_words" "${args[@]}"
  check "$name" "$([ "$status" -eq 0 ] && [ "$out" = "$expected" ] && echo yes)" \
    "exit $status, ran '$out' instead of '$expected'; stderr: $err"
  journal_dir="${expected#*--journal }"
  journal_dir="$(dirname "${journal_dir%% *}")"
  check "$name: journal directory" "$([ -d "$journal_dir" ] && echo yes)" "$journal_dir was not made"
done

# name | environment | script arguments | words of the message
bad_cases=(
  "not an array|QUENDRIX_SHARDS=8;QUENDRIX_ARGS=--base 15||not a job array task"
  "array larger than N|$task;QUENDRIX_SHARDS=4;QUENDRIX_ARGS=--base 15||use --array=0-3"
  "index equal to N|SLURM_ARRAY_TASK_ID=8;SLURM_ARRAY_TASK_MAX=8;QUENDRIX_SHARDS=8;QUENDRIX_ARGS=--base 15||use --array=0-7"
  "no N|$task;QUENDRIX_ARGS=--base 15||QUENDRIX_SHARDS must be the number of shards"
  "N not a number|$task;QUENDRIX_SHARDS=eight;QUENDRIX_ARGS=--base 15||not 'eight'"
  "no search arguments|$task;QUENDRIX_SHARDS=8||QUENDRIX_ARGS must hold the search arguments"
  "own shard|$task;QUENDRIX_SHARDS=8;QUENDRIX_ARGS=--base 15 --shard 1/2||must not contain --shard"
  "own journal|$task;QUENDRIX_SHARDS=8;QUENDRIX_ARGS=--base 15 --journal=x||must not contain --journal=x"
  "one argument|$env_form;QUENDRIX_ARGS=--base 15|8|give N, the journal directory and the search arguments"
  "no program|$env_form;QUENDRIX_ARGS=--base 15;QUENDRIX_SEARCH=$work/missing||no program $work/missing"
)

for case_line in "${bad_cases[@]}"; do
  IFS='|' read -r name env_words arg_words message <<<"$case_line"
  IFS=';' read -r -a args <<<"$arg_words"
  run_job_script "$env_words" "${args[@]}"
  check "$name" "$([ "$status" -eq 2 ] && [ -z "$out" ] && [[ "$err" == *"$message"* ]] && echo yes)" \
    "exit $status, stdout '$out', stderr '$err'; expected exit 2 and '$message'"
done

echo "job script: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
