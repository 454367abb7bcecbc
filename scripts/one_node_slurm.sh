#!/usr/bin/env bash
# A Slurm cluster of one node, this machine, for trying and testing sweeps:
#
#   one_node_slurm.sh start DIR   starts munged, slurmctld and slurmd with
#                                 their key, configuration, state, spool and
#                                 logs all in DIR (made if missing), and waits
#                                 until the node takes jobs; then the clients
#                                 reach it with SLURM_CONF=DIR/slurm.conf
#   one_node_slurm.sh stop DIR    cancels its jobs and stops the daemons that
#                                 start recorded in DIR/pids, by those ids
#
# Runs as root, the daemons as root too (SlurmUser=root). Needs Debian's
# slurm-wlm and munge; nothing outside DIR is read or written but the
# daemons' two free TCP ports on this machine. When the node does not come
# up, start stops what it started, prints the daemons' logs and fails.
set -euo pipefail

usage() {
  echo "usage: $0 start|stop DIR" >&2
  exit 2
}
(($# == 2)) || usage
action=$1
dir=$2

# stop: jobs first, so that no job step outlives its daemon, then the daemons.
stop() {
  [[ -f $dir/pids ]] || return 0
  if [[ -f $dir/slurm.conf ]]; then
    SLURM_CONF=$dir/slurm.conf timeout 10 scancel --full --quiet --user=root 2>/dev/null || true
    local waited=0
    while ((waited < 20)) && [[ -n $(SLURM_CONF=$dir/slurm.conf timeout 5 squeue -h -o %i 2>/dev/null) ]]; do
      sleep 0.5
      ((++waited))
    done
  fi
  # Each takes a second or two to shut down: all at once, then whatever is
  # left is killed. A process is ours while its id still runs the daemon we started.
  local pids=() pid name alive
  while read -r pid name; do
    [[ $(cat "/proc/$pid/comm" 2>/dev/null) == "$name" ]] && pids+=("$pid")
  done <"$dir/pids"
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for _ in $(seq 100); do
    alive=0
    for pid in "${pids[@]}"; do kill -0 "$pid" 2>/dev/null && alive=1; done
    ((alive)) || break
    sleep 0.1
  done
  for pid in "${pids[@]}"; do kill -KILL "$pid" 2>/dev/null || true; done
  rm -f "$dir/pids"
}

if [[ $action == stop ]]; then
  stop
  exit 0
fi
[[ $action == start ]] || usage
[[ $(id -u) -eq 0 ]] || { echo "$0: runs as root (its daemons run as root)" >&2; exit 1; }
for tool in munged slurmctld slurmd sinfo; do
  command -v "$tool" >/dev/null || { echo "$0: no $tool: install Debian's slurm-wlm and munge (scripts/setup.sh)" >&2; exit 1; }
done
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)
[[ ! -f $dir/pids ]] || { echo "$0: $dir/pids exists: a node may still run there (stop it first)" >&2; exit 1; }
# munged refuses a key or socket folder that others may write to.
chmod 700 "$dir"
mkdir -p "$dir/munge" "$dir/ctld" "$dir/spool" "$dir/log"
chmod 700 "$dir/munge"

logs() {
  local f
  for f in "$dir"/log/*; do
    [[ -f $f ]] || continue
    echo "---- $f"
    tail -n 40 "$f"
  done >&2
}
fail() {
  echo "$0: $*" >&2
  logs
  stop
  exit 1
}

# A free TCP port on this machine from 20000 on: nothing answers there.
free_port() {
  local port=$1
  while (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; do ((++port)); done
  echo "$port"
}
ctld_port=$(free_port $((20000 + RANDOM % 20000)))
slurmd_port=$(free_port $((ctld_port + 1)))

host=$(hostname -s)
cpus=$(nproc)
cat >"$dir/slurm.conf" <<EOF
# One node, this machine; written by one_node_slurm.sh.
ClusterName=onenode
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$slurmd_port
SlurmUser=root
SlurmdUser=root
AuthType=auth/munge
CredType=cred/munge
AuthInfo=socket=$dir/munge/socket
StateSaveLocation=$dir/ctld
SlurmdSpoolDir=$dir/spool
SlurmctldPidFile=$dir/slurmctld.pid
SlurmdPidFile=$dir/slurmd.pid
# No log files: in the foreground the daemons log on stderr, into log/.
SlurmctldDebug=info
SlurmdDebug=info
# No cgroups: processes are tracked through /proc and tasks are not bound.
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SwitchType=switch/none
# Jobs start as soon as a core is free, one task per core: no batching of
# submissions (by default up to 3 s) before a scheduling pass.
SchedulerType=sched/builtin
SchedulerParameters=batch_sched_delay=0
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
ReturnToService=2
SlurmdParameters=config_overrides
MaxArraySize=100001
KillWait=5
MailProg=/bin/true
InactiveLimit=0
NodeName=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=1000 State=UNKNOWN
PartitionName=sweep Nodes=$host Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$dir/slurm.conf

# The key is made here, readable by root alone.
mungekey --create --keyfile="$dir/munge/key" --force >/dev/null 2>"$dir/log/mungekey.log" ||
  fail "cannot make a munge key"
chmod 400 "$dir/munge/key"

: >"$dir/pids"
# Each daemon in the foreground as a child of this shell: its id is $!, and
# it outlives this script (setsid: no terminal's signals reach it).
setsid munged --foreground --force --socket="$dir/munge/socket" --key-file="$dir/munge/key" \
  --pid-file="$dir/munge/pid" --seed-file="$dir/munge/seed" \
  </dev/null >>"$dir/log/munged.log" 2>&1 &
echo "$! munged" >>"$dir/pids"
for _ in $(seq 50); do
  [[ -S $dir/munge/socket ]] && break
  kill -0 "$(cut -d' ' -f1 "$dir/pids")" 2>/dev/null || fail "munged stopped"
  sleep 0.1
done
[[ -S $dir/munge/socket ]] || fail "munged opened no socket in 5 s"

setsid slurmctld -D -i -f "$dir/slurm.conf" </dev/null >>"$dir/log/slurmctld.log" 2>&1 &
echo "$! slurmctld" >>"$dir/pids"
setsid slurmd -D -f "$dir/slurm.conf" </dev/null >>"$dir/log/slurmd.log" 2>&1 &
echo "$! slurmd" >>"$dir/pids"

# Up when the node reports itself idle.
state=
for _ in $(seq 150); do
  while read -r pid name; do kill -0 "$pid" 2>/dev/null || fail "$name stopped (process $pid)"; done <"$dir/pids"
  state=$(timeout 5 sinfo -h -n "$host" -o %T 2>/dev/null || true)
  [[ $state == idle ]] && break
  sleep 0.1
done
[[ $state == idle ]] || fail "the node is not idle after 15 s (state: '${state:-no answer}')"
echo "one-node Slurm up in $dir (node $host, $cpus CPUs, ports $ctld_port and $slurmd_port): export SLURM_CONF=$dir/slurm.conf"
