#!/usr/bin/env bash
# Figures of quorvix-capture on a pseudo-terminal fed by quorvix-counter-sim (not part of the
# tests; the numbers depend on the machine):
#   1. the highest rate at which it files a Plain protocol, and that rate as a ratio to cat
#      reading the same stream from the same kind of terminal into a file, in the same run
#   2. processor time used while receiving at the 9600-baud pace
#   3. processor time used while online with no data
#   4. the delay from a line feed's arrival to the line being in its file
#
#   scripts/bench-capture.sh [--mb N] [--seconds N] [--idle-seconds N] [--samples N]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/bench-common.sh

mb=8
seconds=30
idle_seconds=10
samples=200
while [ $# -gt 0 ]; do
  case "$1" in
    --mb) mb="$2"; shift 2 ;;
    --seconds) seconds="$2"; shift 2 ;;
    --idle-seconds) idle_seconds="$2"; shift 2 ;;
    --samples) samples="$2"; shift 2 ;;
    *) echo "bench-capture.sh: unknown option $1" >&2; exit 64 ;;
  esac
done

build=build/bench
bench_build "$build" quorvix-capture quorvix-counter-sim
capture="$PWD/$build/src/capture/quorvix-capture"
sim="$PWD/$build/tools/counter-sim/quorvix-counter-sim"

bench_work quorvix-bench

now() { date +%s.%N; }
only_file() { find "$1" -type f 2>/dev/null | head -n 1; }

# A fresh profile and data folder for one run; the device is reached through $dev.
fresh() {
  rm -rf "$work/run"
  mkdir -p "$work/run/data" "$work/run/home"
  dev="$work/run/counter-$$"
  bench_profile "$work/run" "$dev"
  export QUORVIX_PROFILE="$work/run/QUORVIX.INI" HOME="$work/run/home"
}
start_sim() {
  "$sim" "$@" --link "$dev" > "$work/run/sim.out" &
  sim_pid=$!
  pids+=("$sim_pid")
  wait_for_device "$dev" || { echo "bench: the simulator did not start" >&2; exit 1; }
}
start_capture() {
  "$capture" --quiet 2> "$work/run/capture.err" &
  cap_pid=$!
  pids+=("$cap_pid")
  for _ in $(seq 500); do grep -q "Monitor - Online" "$work/run/capture.err" 2>/dev/null && return; sleep 0.01; done
  echo "bench: quorvix-capture did not go online" >&2; cat "$work/run/capture.err" >&2; exit 1
}
stop() { kill -TERM "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }
# Seconds from the first byte in the file to `bytes` bytes in it; the file is found by $1
# (a command printing its path).
time_fill() {
  local find_file="$1" bytes="$2" file="" t0="" deadline=$((SECONDS + 300))
  while [ $SECONDS -lt $deadline ]; do
    file="$($find_file)"
    if [ -n "$file" ] && [ "$(size_of "$file")" -gt 0 ]; then
      [ -z "$t0" ] && t0="$(now)"
      if [ "$(size_of "$file")" -ge "$bytes" ]; then
        awk -v a="$t0" -v b="$(now)" 'BEGIN { printf "%.3f", b - a }'
        return
      fi
    fi
    sleep 0.002
  done
  echo "bench: the file did not fill in time" >&2; exit 1
}

echo "quorvix-capture benchmark ($(nproc) processors, $(uname -r))"

# 1. Filing rate of a Plain protocol against cat.
lines=$((mb * 1024 * 1024 / 34))
awk -v n="$lines" 'BEGIN {
  print "05,1,000,0,100.00,1.00,100.00"
  for (i = 1; i <= n; i++) printf "05,1,%03d,%d,%d.00,1.00,%d.00\n", i % 1000, i % 10, 100000 + i, 100000 + i
  print "05,EOP"
}' > "$work/stream.txt"
bytes=$(crlf_bytes "$work/stream.txt")

fresh
start_sim --baud 0 --file "$work/stream.txt"
cat "$dev" > "$work/run/cat.out" &
cat_pid=$!
pids+=("$cat_pid")
cat_s=$(time_fill "echo $work/run/cat.out" "$bytes")
kill "$cat_pid" 2>/dev/null || true
stop "$sim_pid"

fresh
start_sim --baud 0 --file "$work/stream.txt"
start_capture
cap_s=$(time_fill "only_file $work/run/data/05" "$bytes")
stop "$cap_pid"
stop "$sim_pid"
awk -v b="$bytes" -v c="$cat_s" -v q="$cap_s" 'BEGIN {
  printf "1. Plain protocol of %.1f MB through a pseudo-terminal: quorvix-capture %.2f MB/s (%.3f s), cat %.2f MB/s (%.3f s), ratio %.2f\n",
    b / 1048576, b / 1048576 / q, q, b / 1048576 / c, c, c / q }'

# 2. Receiving at the 9600-baud pace.
fresh
start_sim --baud 9600 --repeat --protocols 8
start_capture
before=$(cpu_ms "$cap_pid")
sleep "$seconds"
after=$(cpu_ms "$cap_pid")
filed=$(find "$work/run/data" -mindepth 2 -type f | wc -l)
stop "$cap_pid"
stop "$sim_pid"
awk -v ms=$((after - before)) -v s="$seconds" -v f="$filed" 'BEGIN {
  printf "2. Receiving at 9600 baud for %d s (%d protocol files): %d ms processor time, %.2f %% of one processor\n", s, f, ms, ms / (s * 10) }'

# 3. Online with no data.
fresh
start_sim --after 86400   # holds the terminal open and prints nothing while measured
start_capture
before=$(cpu_ms "$cap_pid")
sleep "$idle_seconds"
after=$(cpu_ms "$cap_pid")
stop "$cap_pid"
stop "$sim_pid"
awk -v ms=$((after - before)) -v s="$idle_seconds" 'BEGIN {
  printf "3. Online with no data for %d s: %d ms processor time, %.3f %% of one processor\n", s, ms, ms / (s * 10) }'

# 4. Delay from a line feed to the line in its file.
fresh
"$sim" --probe "$work/run/data/05" --samples "$samples" --link "$dev" > "$work/run/probe.out" &
probe_pid=$!
pids+=("$probe_pid")
wait_for_device "$dev" || true
start_capture
for _ in $(seq 3000); do grep -q latency_ms "$work/run/probe.out" 2>/dev/null && break; sleep 0.01; done
stop "$cap_pid"
kill "$probe_pid" 2>/dev/null || true
echo "4. Line feed to line in its file: $(grep latency_ms "$work/run/probe.out" || echo 'no result')"
