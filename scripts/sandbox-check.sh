#!/usr/bin/env bash
# Runs quorvix-capture as the service quorvix-capture@lab1 would run it, on a machine where
# systemd is not the init system (a container, CI), and checks that the sandbox lets it do its
# work and nothing else:
#   scripts/sandbox-check.sh ROOT
# ROOT holds the unpacked packages. In a mount namespace of its own (nothing outside it
# changes), the packages' files are laid over /usr, the system user and /etc/quorvix are made
# from the packages' sysusers and tmpfiles configuration, and the file-system settings of the
# unit are applied as systemd applies them: everything read-only (ProtectSystem=strict) but
# the unit's ReadWritePaths= and its StateDirectory=, home folders hidden (ProtectHome=), /tmp
# and /var/tmp private (PrivateTmp=), InaccessiblePaths= hidden. The program then runs as the
# unit's user with its groups, no capabilities and no new privileges, the unit's environment
# and working directory, on a simulated counter whose device is root:dialout 0660 as a serial
# port is (on a devpts and a /run/lock of the namespace's own, which no other program on the
# machine sees). Checked: the protocol is filed, the port's lock file is made, the profile is
# rewritten, SIGTERM ends it with status 0 and "Offline", ExecStartPre= refuses a profile the
# user cannot read; and, as that user in that sandbox, every path outside the writable ones
# refuses a new file.
# With strace installed, the program's system calls in that run are held against the unit's
# SystemCallFilter=, MemoryDenyWriteExecute= and RestrictAddressFamilies=. The unit's other
# settings (no network, device and /proc rules) are not emulated here.
# Needs root and unshare(1); says so and exits 0 when it cannot make a mount namespace.
set -euo pipefail
root="$(cd "$1" && pwd)"
unit="$root/lib/systemd/system/quorvix-capture@.service"
instance=lab1
fail() { echo "sandbox-check.sh: $*" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
  echo "sandbox-check.sh: skipped (needs root and a mount namespace)"
  exit 0
fi

# The unit's settings, %i being the instance.
setting() { sed -n "s/^$1=//p" "$unit" | sed "s/%i/$instance/g"; }
user="$(setting User)"
groups="$(setting SupplementaryGroups | tr ' ' ',')"
state="/var/lib/$(setting StateDirectory)"
workdir="$(setting WorkingDirectory)"
exec_start="$(setting ExecStart)"
# systemd passes $$ on as $.
# The ones that run as root (+), outside the sandbox, are not the service's to check here.
exec_start_pre="$(setting ExecStartPre | grep -v '^[-@:!]*+' | sed 's/\$\$/$/g')"
syscall_filter="$(setting SystemCallFilter)"
mapfile -t writable < <(setting ReadWritePaths | tr ' ' '\n' | sed '/^$/d')
mapfile -t hidden < <(setting InaccessiblePaths | tr ' ' '\n' | sed '/^$/d')
mapfile -t environment < <(setting Environment)
[ "$(setting ProtectSystem)" = strict ] || fail "the unit does not say ProtectSystem=strict"
[ "$(setting ProtectHome)" = yes ] || fail "the unit does not say ProtectHome=yes"
[ "$(setting PrivateTmp)" = yes ] || fail "the unit does not say PrivateTmp=yes"
profile=""
for e in "${environment[@]}"; do case "$e" in QUORVIX_PROFILE=*) profile="${e#*=}" ;; esac; done
[ -n "$profile" ] || fail "the unit sets no QUORVIX_PROFILE"

# In /run, which the sandbox leaves in sight (its /tmp and /var/tmp are its own).
work="$(mktemp -d /run/quorvix-sandbox.XXXXXX)"
trap 'rm -rf "$work"' EXIT
printf '07,1,001,1,1200.00,2.00,400.00\n07,1,002,2,1300.00,2.10,410.00\n07,EOP\n' > "$work/protocol.txt"

mkdir "$work/scratch"
export root unit instance user groups state workdir exec_start exec_start_pre syscall_filter profile work
export writable_list="${writable[*]}" hidden_list="${hidden[*]}"
export environment_list="$(printf '%s\n' "${environment[@]}")"
unshare -m --propagation private bash -euo pipefail <<'SANDBOX'
fail() { echo "sandbox-check.sh: $*" >&2; exit 1; }
scratch="$work/scratch"
sim_pid=""
trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null; wait' EXIT

# The counter: the simulator on a pseudo-terminal of a devpts of this namespace's own, which no
# other program on the machine sees or opens; its device owned as a serial port is.
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620 devpts /dev/pts
mount --bind /dev/pts/ptmx /dev/ptmx
"$root/usr/bin/quorvix-counter-sim" --file "$work/protocol.txt" > "$work/sim.out" &
sim_pid=$!
for _ in $(seq 100); do [ -s "$work/sim.out" ] && break; sleep 0.05; done
device="$(head -n 1 "$work/sim.out")"
[ -c "$device" ] || fail "the simulator made no device"
chgrp dialout "$device"
chmod 0660 "$device"
# The lock folder of its own too: the device's name (pts/0) is also one of the machine's, whose
# lock files are not this check's to see or to remove.
mkdir -p /run/lock
mount -t tmpfs -o mode=1777 tmpfs /run/lock

# The check's own files, out of the user's reach.
mount -t tmpfs -o mode=0700 tmpfs "$scratch"
# The packages installed, and the changes below, only in this namespace.
for dir in /etc /usr /var/lib; do
  name="$(echo "$dir" | tr / _)"
  mkdir "$scratch/up$name" "$scratch/wk$name"
  mount -t overlay overlay -o "lowerdir=$dir,upperdir=$scratch/up$name,workdir=$scratch/wk$name" "$dir"
done
cp -a "$root/usr/." /usr/
cp -a "$root/lib/." /usr/lib/
systemd-sysusers > /dev/null
systemd-tmpfiles --create quorvix-capture.conf
# StateDirectory=: made and handed to the user by systemd; another instance's beside it.
install -d -o "$user" -g "$user" -m 0755 "$state" "${state%/*}/lab2"
printf '[Devices]\nCOM1=%s\n[OutputSettings]\nOut7=0\n' "$device" > "$profile"

# ExecStartPre= that runs as root (+): node_exporter's textfile folder gets its link to the
# metrics only where the folder exists, and a missing folder is not made.
exec_start_root="$(sed -n 's/^ExecStartPre=[-@:!]*+//p' "$unit" |
  sed -e "s/%i/$instance/g" -e 's/\$\$/$/g')"
if [ -n "$exec_start_root" ]; then
  textfiles=/var/lib/prometheus/node-exporter
  eval "set -- $exec_start_root"
  rm -rf /var/lib/prometheus
  "$@" || fail "the root ExecStartPre fails without $textfiles"
  [ ! -e "$textfiles" ] || fail "the root ExecStartPre made $textfiles"
  mkdir -p "$textfiles"
  "$@" || fail "the root ExecStartPre fails with $textfiles"
  "$@" || fail "the root ExecStartPre fails a second time"
  echo "the root ExecStartPre linked $(cd "$textfiles" && ls) -> $(readlink "$textfiles"/*)"
fi

# The unit's file-system sandbox.
rw=()
for path in $writable_list; do
  path="${path#-}"
  [ -e "$path" ] && rw+=("$path")
done
rw+=("$state")
for path in "${rw[@]}"; do mount --bind "$path" "$path"; done
is_rw() { local p; for p in "${rw[@]}"; do [ "$1" = "$p" ] && return 0; done; return 1; }
findmnt -rn -o TARGET | sort -u | while read -r target; do
  target="$(printf '%b' "$target")"
  case "$target" in /dev|/dev/*|/proc|/proc/*|/sys|/sys/*) continue ;; esac
  is_rw "$target" && continue
  [ "$target" = "$scratch" ] && continue
  mount -o remount,bind,ro "$target" 2>/dev/null || true
done
for path in /home /root /run/user; do
  [ -d "$path" ] && mount -t tmpfs -o ro,mode=0000 tmpfs "$path"
done
for path in $hidden_list; do
  path="${path#-}"
  [ -d "$path" ] && mount -t tmpfs -o ro,mode=0000 tmpfs "$path"
done
mount -t tmpfs -o mode=1777 tmpfs /tmp
mount -t tmpfs -o mode=1777 tmpfs /var/tmp

# Becomes the command as the service runs it (call it in a subshell or in the background).
as_service() {
  local env=(env -i PATH=/usr/bin:/bin)
  while IFS= read -r e; do [ -n "$e" ] && env+=("$e"); done <<<"$environment_list"
  cd "$workdir"
  exec setpriv --reuid="$user" --regid="$user" --groups="$groups" --no-new-privs \
    --inh-caps=-all --bounding-set=-all "${env[@]}" "$@"
}

# ExecStartPre=: passes with the profile as it is, refuses one the user cannot read.
if [ -n "$exec_start_pre" ]; then
  eval "set -- $exec_start_pre"
  (as_service "$@") || fail "ExecStartPre refuses a readable profile"
  chmod 0600 "$profile"
  if (as_service "$@") 2> "$scratch/pre.err"; then fail "ExecStartPre lets an unreadable profile pass"; fi
  chmod 0644 "$profile"
  echo "ExecStartPre refuses a profile the user cannot read: $(cat "$scratch/pre.err")"
fi

log_has() {
  [ -f "$state/QUORVIX.LOG" ] && /usr/bin/quorvix-capture --print-log "$state/QUORVIX.LOG" | grep -q "$1"
}
# With strace at hand, the program runs under it, to hold its system calls against the
# unit's filter afterwards (the trace lies in the service's own /tmp).
tracer=()
trace=/tmp/quorvix-capture.trace
command -v strace > /dev/null && tracer=(strace -f -qq -o "$trace")
# shellcheck disable=SC2086
as_service "${tracer[@]}" $exec_start > /dev/null 2> "$scratch/capture.err" &
pid=$!
program=$pid
if [ ${#tracer[@]} -gt 0 ]; then
  for _ in $(seq 100); do
    program="$(pgrep -P "$pid" | head -n 1)" && [ -n "$program" ] && break
    sleep 0.05
  done
  [ -n "$program" ] || fail "quorvix-capture did not start under strace"
fi
deadline=$((SECONDS + 30))
until log_has "Finished writing"; do
  kill -0 "$pid" 2>/dev/null || { cat "$scratch/capture.err"; fail "quorvix-capture ended early"; }
  [ $SECONDS -lt $deadline ] || { cat "$scratch/capture.err"; fail "nothing filed in 30 s"; }
  sleep 0.2
done
lock="/run/lock/LCK..$(echo "${device#/dev/}" | tr / _)"
[ -f "$lock" ] || fail "no lock file of the port ($lock)"
echo "the service user opened $device (lock file $lock) and filed $(cd "$state" && ls 07/*.TXT)"

# What the user may write in the sandbox: exactly the writable paths.
probe() {
  if (as_service sh -c ': > "$1/.sandbox-probe" && rm -f "$1/.sandbox-probe"' sh "$1") 2>/dev/null; then
    echo yes
  else
    echo no
  fi
}
failures=0
for path in "$state" /etc/quorvix /run/lock /tmp /var/tmp; do
  [ "$(probe "$path")" = yes ] || { echo "  may not write $path, but should"; failures=1; }
done
others=(/ /etc /usr /usr/bin /var /var/lib /var/lib/quorvix /var/lib/quorvix/lab2 /var/log
        /var/cache /var/spool /var/mail /srv /opt /home /root /run /dev/shm /dev/mqueue)
for path in "${others[@]}"; do
  [ -d "$path" ] || continue
  [ "$(probe "$path")" = no ] || { echo "  may write $path, but should not"; failures=1; }
done
[ "$failures" -eq 0 ] || fail "the sandbox is not as the unit means it"
echo "the service user may write $state, /etc/quorvix, /run/lock and its own /tmp, nothing else"

kill -TERM "$program"
status=0
wait "$pid" || status=$?
cat "$scratch/capture.err"
[ "$status" -eq 0 ] || fail "exit status $status after SIGTERM"
log_has "  Offline$" || fail "no Offline in the event log"
grep -qx "Dir=$state/" "$profile" || fail "the profile was not rewritten with the data directory"
grep -qx "Recover=0" "$profile" || fail "the profile's power-fail key is not reset"
echo "stopped on SIGTERM with status 0, Offline logged, profile rewritten"
case "$exec_start" in
  *--metrics*)
    metrics="$state/quorvix-$instance.prom"
    grep -qx "quorvix_up{counter=\"$instance\"} 0" "$metrics" || fail "no quorvix_up 0 in $metrics"
    grep -qx "quorvix_protocols_filed_total{counter=\"$instance\",format=\"plain\"} 1" "$metrics" ||
      fail "the protocol is not counted in $metrics"
    echo "metrics in $metrics: the protocol counted, quorvix_up 0 at the stop"
    if [ -n "$exec_start_root" ]; then
      cmp -s "$metrics" "/var/lib/prometheus/node-exporter/quorvix-$instance.prom" ||
        fail "node_exporter's folder does not lead to $metrics"
    fi ;;
esac

[ ${#tracer[@]} -gt 0 ] || { echo "strace is missing: the system calls are not checked"; exit 0; }
# The unit's system call filter, applied line by line as systemd does: a list adds its calls,
# a list after ~ takes them away again; groups expanded.
expand() {
  systemd-analyze syscall-filter "$1" | sed -n '2,$p' | grep -vE '^\s*(#|$)' | tr -d ' ' |
    while read -r name; do
      case "$name" in @*) expand "$name" ;; *) echo "$name" ;; esac
    done
}
: > "$scratch/allowed"
while read -r value; do
  case "$value" in
    "~"*)
      for group in ${value#\~}; do expand "$group"; done | sort -u > "$scratch/these"
      comm -23 "$scratch/allowed" "$scratch/these" > "$scratch/left"
      mv "$scratch/left" "$scratch/allowed" ;;
    *)
      for group in $value; do expand "$group"; done >> "$scratch/allowed"
      sort -u -o "$scratch/allowed" "$scratch/allowed" ;;
  esac
done <<<"$syscall_filter"
sed -E 's/^[0-9]+ +//' "$trace" | grep -oE '^[a-z0-9_]+\(' | tr -d '(' | sort -u > "$scratch/used"
outside="$(comm -23 "$scratch/used" "$scratch/allowed")"
[ -z "$outside" ] || fail "system calls the unit's filter refuses: $(echo $outside)"
writable_exec="$(grep -E '^[0-9]+ +(mmap|mprotect|pkey_mprotect)\(' "$trace" | grep PROT_EXEC |
  grep -E 'PROT_WRITE|mprotect' || true)"
[ -z "$writable_exec" ] || fail "memory both writable and executable (MemoryDenyWriteExecute=): $writable_exec"
sockets="$(grep -E '^[0-9]+ +socket\(' "$trace" | grep -v 'socket(AF_UNIX' || true)"
[ -z "$sockets" ] || fail "sockets the unit refuses (RestrictAddressFamilies=AF_UNIX): $sockets"
echo "its $(wc -l < "$scratch/used") system calls pass the unit's filter; no writable executable memory, no socket but AF_UNIX"
SANDBOX
