#!/usr/bin/env bash
# Resident memory of quorvix-capture and of the desktop program (offscreen) while a simulated
# counter prints, as fast as they take it, (1) one protocol of 10^6 lines, (2) 30 MB of text
# that never starts a protocol, (3) one protocol with a 20 MB line in it; and, to compare,
# online with one empty line. For each: the peak resident memory (VmHWM) and the resident
# memory (VmRSS) once everything is filed. Not part of the tests; goal: under 50 MB.
#
#   scripts/bench-memory.sh [--lines N] [--text-mb N] [--line-mb N] [--only capture|desktop]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/bench-common.sh

lines=1000000
text_mb=30
line_mb=20
only=""
while [ $# -gt 0 ]; do
  case "$1" in
    --lines) lines="$2"; shift 2 ;;
    --text-mb) text_mb="$2"; shift 2 ;;
    --line-mb) line_mb="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    --help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench-memory.sh: unknown option $1" >&2; exit 64 ;;
  esac
done

build=build/bench
bench_build "$build" quorvix-capture quorvix quorvix-counter-sim
capture="$PWD/$build/src/capture/quorvix-capture"
desktop="$PWD/$build/src/frame/quorvix"
sim="$PWD/$build/tools/counter-sim/quorvix-counter-sim"

bench_work quorvix-memory

kb() { awk -v k="$1" '/^Vm/ && $1 == k ":" { print $2 }' "/proc/$2/status"; }
mb() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
# Total bytes of the files in a folder.
bytes_in() { find "$1" -type f -exec stat -c %s {} + 2>/dev/null | awk '{ s += $1 } END { print s + 0 }'; }

# The three streams, written once ("\n" line ends; the simulator sends CR LF).
awk -v n="$lines" 'BEGIN {
  print "05,1,000,0,100.00,1.00,100.00"
  for (i = 1; i <= n; i++) printf "05,1,%03d,%d,%d.00,1.00,%d.00\n", i % 1000, i % 10, 100000 + i, 100000 + i
  print "05,EOP"
}' > "$work/protocol.txt"
# Text without a protocol; the protocol after its end shows that all of it was read.
awk -v mb="$text_mb" 'BEGIN {
  n = mb * 1048576 / 40
  for (i = 0; i < n; i++) printf "no protocol, line %d, 0123456789\n", i
  print "EOP"
  print "05,1,001,1,100.00,1.00,100.00"
  print "05,EOP"
}' > "$work/text.txt"
{
  echo "05,1,000,0,100.00,1.00,100.00"
  head -c $((line_mb * 1048576)) /dev/zero | tr '\0' '7'
  echo
  echo "05,EOP"
} > "$work/longline.txt"

# Runs one front end on one stream; prints "peak end" in MB. $3: bytes that must be in the
# files of the data folder when everything is filed (0: just wait two seconds).
run() {
  local program="$1" stream="$2" want="$3"
  rm -rf "$work/run"
  mkdir -p "$work/run/data" "$work/run/home"
  local dev="$work/run/counter"
  bench_profile "$work/run" "$dev"
  export QUORVIX_PROFILE="$work/run/QUORVIX.INI" HOME="$work/run/home" QT_QPA_PLATFORM=offscreen
  "$sim" --baud 0 --file "$stream" --link "$dev" > /dev/null &
  local sim_pid=$!
  pids+=("$sim_pid")
  wait_for_device "$dev" || true
  if [ "$program" = capture ]; then
    "$capture" > /dev/null 2> "$work/run/program.err" &
  else
    "$desktop" --online > /dev/null 2> "$work/run/program.err" &
  fi
  local pid=$!
  pids+=("$pid")
  local deadline=$((SECONDS + 900))
  while [ "$(bytes_in "$work/run/data")" -lt "$want" ]; do
    if [ $SECONDS -ge $deadline ] || ! kill -0 "$pid" 2>/dev/null; then
      echo "bench-memory: $program did not file everything" >&2; cat "$work/run/program.err" >&2
      kill -KILL "$pid" "$sim_pid" 2>/dev/null || true
      exit 1
    fi
    sleep 0.2
  done
  sleep 2
  local peak end; peak=$(kb VmHWM "$pid"); end=$(kb VmRSS "$pid")
  kill -TERM "$pid" 2>/dev/null || true
  sleep 0.5
  kill -KILL "$pid" 2>/dev/null || true
  kill "$sim_pid" 2>/dev/null || true
  wait "$pid" "$sim_pid" 2>/dev/null || true
  echo "$(mb "$peak") $(mb "$end")"
}

# Filed bytes: every line with CR LF; the text without a protocol files only its last protocol.
protocol_bytes=$(crlf_bytes "$work/protocol.txt")
text_bytes=$(( 2 + $(tail -n 2 "$work/text.txt" | wc -c) ))
long_bytes=$(crlf_bytes "$work/longline.txt")

printf '\n' > "$work/idle.txt"

echo "Resident memory in MB (peak: VmHWM, end: VmRSS once everything is filed)"
printf '%-10s %-34s %8s %8s\n' program stream peak end
for program in capture desktop; do
  [ -n "$only" ] && [ "$only" != "$program" ] && continue
  read -r p e < <(run "$program" "$work/idle.txt" 0)
  printf '%-10s %-34s %8s %8s\n' "$program" "online, one empty line" "$p" "$e"
  read -r p e < <(run "$program" "$work/protocol.txt" "$protocol_bytes")
  printf '%-10s %-34s %8s %8s\n' "$program" "one protocol of $lines lines" "$p" "$e"
  read -r p e < <(run "$program" "$work/text.txt" "$text_bytes")
  printf '%-10s %-34s %8s %8s\n' "$program" "$text_mb MB without a protocol" "$p" "$e"
  read -r p e < <(run "$program" "$work/longline.txt" "$long_bytes")
  printf '%-10s %-34s %8s %8s\n' "$program" "a line of $line_mb MB" "$p" "$e"
done
