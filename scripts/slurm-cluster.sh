#!/usr/bin/env bash
# Starts and stops a one-node Slurm cluster on this machine for tests; every file it needs
# (configuration, munge key and socket, state, spool, logs, pid files) lives in DIR.
#
#   bash scripts/slurm-cluster.sh start DIR   # DIR exists and is meant for this cluster only
#   . DIR/env                                 # sets SLURM_CONF for sbatch, squeue, scancel, ...
#   bash scripts/slurm-cluster.sh stop DIR    # also safe after a failed or partial start
#
# Needs root (munged runs as user munge, slurmctld and slurmd as root). PID 1 need not be
# systemd: the daemons are started directly.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"

usage() {
  echo "usage: $0 start|stop DIR" >&2
  exit 2
}

log() { echo "slurm-cluster: [${SECONDS}s] $*" >&2; }

# Polls CONDITION (a command) every 0.1 s until it succeeds or SECONDS seconds have passed.
wait_until() {
  local seconds="$1"
  shift
  local deadline=$((SECONDS + seconds))
  until "$@"; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    sleep 0.1
  done
}

# True when the pid in FILE belongs to a live process named NAME; a reused pid or a zombie
# (PID 1 may reap late) does not count.
pid_file_alive() {
  local file="$1" name="$2" pid stat
  pid="$(cat "$file" 2>/dev/null)" || return 1
  [[ "$pid" =~ ^[0-9]+$ ]] || return 1
  stat="$(cat "/proc/$pid/stat" 2>/dev/null)" || return 1
  [[ "$stat" == "$pid ($name) "* ]] && [[ "$stat" != "$pid ($name) Z"* ]]
}

pid_file_dead() { ! pid_file_alive "$@"; }

# The pids of munged, slurmctld and slurmd processes with one of the given words in their argv
# (a zombie has no argv left).
pids_of_daemons_with_argument() {
  local file pid
  while IFS= read -r file; do
    pid="${file#/proc/}"
    pid="${pid%/cmdline}"
    case "$(cat "/proc/$pid/comm" 2>/dev/null)" in
      munged | slurmctld | slurmd) echo -n "$pid " ;;
    esac
  done < <(grep -lzxF -f <(printf '%s\n' "$@") /proc/[0-9]*/cmdline 2>/dev/null)
}

no_daemons_with_argument() { [ -z "$(pids_of_daemons_with_argument "$@")" ]; }

# True when something accepts TCP connections on 127.0.0.1:PORT.
port_in_use() { (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }

# The first of two adjacent free ports from 6817 (Slurm's default) on, so that clusters in
# different directories can run side by side.
free_port_pair() {
  local port
  for ((port = 6817; port < 6917; port += 2)); do
    if ! port_in_use "$port" && ! port_in_use $((port + 1)); then
      echo "$port"
      return 0
    fi
  done
  return 1
}

show_logs() {
  local file
  for file in "$dir"/log/*.log "$dir"/munge/munged.log; do
    [ -f "$file" ] || continue
    echo "---- last lines of $file" >&2
    tail -n 20 "$file" >&2
  done
}

fail_start() {
  log "start failed: $*"
  show_logs
  exit 1
}

node_idle() {
  [ "$(timeout 10 sinfo -h -n localhost -o %t 2>/dev/null)" = "idle" ]
}

start_munge() {
  local munge_dir="$dir/munge"
  # munged runs as munge and must reach its directory through DIR; its socket needs o+x.
  chmod go+x "$dir"
  runuser -u munge -- test -x "$dir" ||
    fail_start "user munge cannot enter $dir: its parent directories need o+x"
  mkdir -p "$munge_dir"
  chown munge:munge "$munge_dir"
  chmod 0711 "$munge_dir"
  if [ ! -s "$munge_dir/munge.key" ]; then
    runuser -u munge -- mungekey --create --keyfile="$munge_dir/munge.key"
  fi
  if ! pid_file_alive "$munge_dir/munged.pid" munged; then
    runuser -u munge -- /usr/sbin/munged --socket="$munge_dir/munge.socket" \
      --key-file="$munge_dir/munge.key" --pid-file="$munge_dir/munged.pid" \
      --log-file="$munge_dir/munged.log" --seed-file="$munge_dir/munged.seed" ||
      fail_start "munged did not start"
  fi
  munge -n -S "$munge_dir/munge.socket" | unmunge -S "$munge_dir/munge.socket" >/dev/null ||
    fail_start "munged does not answer on $munge_dir/munge.socket"
}

write_slurm_conf() {
  local node ctld_port
  node="$(slurmd -C | sed -n 's/^NodeName=[^ ]* /NodeName=localhost NodeAddr=127.0.0.1 /p')"
  [ -n "$node" ] || fail_start "slurmd -C reported no node"
  ctld_port="$(free_port_pair)" || fail_start "no two free TCP ports from 6817 to 6916"
  mkdir -p "$dir/state" "$dir/spool" "$dir/log" "$dir/run"
  cat >"$dir/slurm.conf" <<EOF
# One node on localhost, written by scripts/slurm-cluster.sh.
ClusterName=quendrix-test
SlurmctldHost=localhost(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$((ctld_port + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
AuthInfo=socket=$dir/munge/munge.socket
CredType=cred/munge
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
AccountingStorageType=accounting_storage/none
JobAcctGatherType=jobacct_gather/none
JobCompType=jobcomp/none
MpiDefault=none
ReturnToService=2
MinJobAge=4
MailProg=/bin/true
StateSaveLocation=$dir/state
SlurmdSpoolDir=$dir/spool
SlurmctldLogFile=$dir/log/slurmctld.log
SlurmdLogFile=$dir/log/slurmd.log
SlurmctldPidFile=$dir/run/slurmctld.pid
SlurmdPidFile=$dir/run/slurmd.pid
$node
PartitionName=main Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
  echo "export SLURM_CONF=$dir/slurm.conf" >"$dir/env"
}

start() {
  bash "$root/scripts/install-deps.sh" slurmctld slurmd slurm-client munge
  start_munge
  # A second start keeps the ports the running daemons already use.
  [ -f "$dir/slurm.conf" ] || write_slurm_conf
  export SLURM_CONF="$dir/slurm.conf"

  # Both daemons fork into the background; their argv names the configuration so that
  # stop can tell them from another cluster's.
  if ! pid_file_alive "$dir/run/slurmctld.pid" slurmctld; then
    slurmctld -c -f "$SLURM_CONF" || fail_start "slurmctld did not start"
  fi
  if ! pid_file_alive "$dir/run/slurmd.pid" slurmd; then
    slurmd -N localhost -f "$SLURM_CONF" || fail_start "slurmd did not start"
  fi
  wait_until 60 node_idle || fail_start "the node localhost is not idle after 60 s"
  log "node localhost idle; SLURM_CONF=$SLURM_CONF"
  echo "SLURM_CONF=$SLURM_CONF"
}

# Sends SIGTERM to the daemon in PID_FILE, then SIGKILL if it is still there after 20 s.
end_daemon() {
  local pid_file="$1" name="$2" pid
  pid="$(cat "$pid_file" 2>/dev/null)" || return 0
  pid_file_alive "$pid_file" "$name" || return 0
  kill -TERM "$pid" 2>/dev/null || true
  wait_until 20 pid_file_dead "$pid_file" "$name" && return 0
  log "$name did not end on SIGTERM; killing it"
  kill -KILL "$pid" 2>/dev/null || true
  wait_until 5 pid_file_dead "$pid_file" "$name"
}

queue_empty() {
  local jobs
  jobs="$(timeout 10 squeue -h -o %i 2>/dev/null)" || return 1
  [ -z "$jobs" ]
}

stop() {
  local status=0
  if [ -f "$dir/slurm.conf" ]; then
    export SLURM_CONF="$dir/slurm.conf"
    if pid_file_alive "$dir/run/slurmctld.pid" slurmctld; then
      local jobs
      jobs="$(timeout 10 squeue -h -o %F 2>/dev/null | sort -u)" || true
      # shellcheck disable=SC2086 # one word per job id
      [ -z "$jobs" ] || timeout 10 scancel $jobs || true
      # Running jobs would outlive the daemons' shutdown.
      wait_until 60 queue_empty || {
        log "jobs still queued after 60 s"
        status=1
      }
      timeout 20 scontrol shutdown >/dev/null 2>&1 || true
      wait_until 30 pid_file_dead "$dir/run/slurmctld.pid" slurmctld || true
      wait_until 30 pid_file_dead "$dir/run/slurmd.pid" slurmd || true
    fi
    end_daemon "$dir/run/slurmctld.pid" slurmctld || status=1
    end_daemon "$dir/run/slurmd.pid" slurmd || status=1
  fi
  end_daemon "$dir/munge/munged.pid" munged || status=1
  # A daemon whose pid file was never written is found by the configuration in its argv.
  local leftover
  leftover="$(pids_of_daemons_with_argument "$dir/slurm.conf" "--socket=$dir/munge/munge.socket")"
  if [ -n "$leftover" ]; then
    log "ending daemons without a pid file: $leftover"
    # shellcheck disable=SC2086 # one word per pid
    kill -TERM $leftover 2>/dev/null || true
    if ! wait_until 10 no_daemons_with_argument "$dir/slurm.conf" "--socket=$dir/munge/munge.socket"; then
      # shellcheck disable=SC2086 # one word per pid
      kill -KILL $leftover 2>/dev/null || true
      wait_until 5 no_daemons_with_argument "$dir/slurm.conf" "--socket=$dir/munge/munge.socket" || {
        log "still running: $(pids_of_daemons_with_argument "$dir/slurm.conf" "--socket=$dir/munge/munge.socket")"
        status=1
      }
    fi
  fi
  [ "$status" -eq 0 ] && log "stopped"
  return "$status"
}

[ $# -eq 2 ] || usage
[ -d "$2" ] || {
  echo "$0: no such directory: $2" >&2
  exit 2
}
dir="$(cd "$2" && pwd)"
# slurm.conf takes paths without quotes.
[[ "$dir" != *[[:space:]]* ]] || {
  echo "$0: the directory's path must not contain spaces: $dir" >&2
  exit 2
}
case "$1" in
  start) start ;;
  stop) stop ;;
  *) usage ;;
esac
