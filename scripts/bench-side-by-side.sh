#!/usr/bin/env bash
# The program beside the best terminal programs, on one machine, in one run, on the same input
# from quorvix-counter-sim (not part of the tests; the figures depend on the machine):
#   1. at the 9600-baud pace (one character per write, 300-line protocols): processor time of
#      the quorvix window (online, mapped under Xvfb with openbox; the X server counted apart),
#      quorvix-capture, picocom logging to a file and tio logging to a file, all at once, each
#      on its own pseudo-terminal; ratios to picocom and tio. The peers run twice side by side:
#      in tmux, showing what they receive, and with their screen output going to /dev/null
#      (standard input a FIFO that ends only when they are to end: no terminal at all); the
#      ratios to both, and which is the stricter. Each peer's log must hold every byte its
#      simulator sent.
#   2. at full speed, one after another: the window's and quorvix-capture's rates against
#      picocom logging and cat, on one long protocol and on 100-line protocols
#   3. the delay from a line feed (printed at the pace) to the line being in its file, for the
#      window and quorvix-capture: p50, p99, max
#
#   scripts/bench-side-by-side.sh [--seconds N] [--lines N] [--window-lines N] [--samples N]
#                                 [--programs DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/lib/bench-common.sh

usage() {
  cat <<'EOF'
Usage: scripts/bench-side-by-side.sh [OPTION...]

Runs quorvix, quorvix-capture, picocom, tio and cat on the same simulated counter input and
prints processor shares, rates, latencies and their ratios. Installs picocom, tio, Xvfb,
openbox, tmux and python3 from the distribution's packages when they are missing.

At the 9600-baud pace picocom and tio each run twice at once: in tmux, drawing what they
receive, and with their screen output going to /dev/null; the window is set against picocom
and quorvix-capture against tio both ways, the stricter comparison named. The run fails
(status 1, after all the parts) when a peer's log misses a byte its simulator sent.

  --seconds N       length of the 9600-baud measurement (default 60)
  --lines N         lines of the full-speed input for quorvix-capture and the peers (default 200000)
  --window-lines N  lines of the full-speed input for the window (default 40000)
  --samples N       lines the latency probe measures per front end (default 500)
  --programs DIR    take quorvix and quorvix-capture from the build folder DIR (for a before
                    and after comparison); the simulator is always built from this tree
  --help            show this text and exit

Environment:
  QUORVIX_BENCH_PANELS="Key=Value ..."
                    lines for the [Panels] section of every profile, e.g.
                    "FollowNewLines=1 ArrivalTimes=1 KeepEndedProtocol=1" to measure the window
                    with View > Follow new lines, Arrival times and Keep the ended protocol on
                    (unset: the View menu's defaults, all off)
EOF
}

seconds=60
lines=200000
window_lines=40000
samples=500
programs=""
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --lines) lines="$2"; shift 2 ;;
    --window-lines) window_lines="$2"; shift 2 ;;
    --samples) samples="$2"; shift 2 ;;
    --programs) programs="$2"; shift 2 ;;
    --help) usage; exit 0 ;;
    *) usage >&2; exit 64 ;;
  esac
done

# The peers and the display, from the distribution's packages.
need=()
for pair in picocom:picocom tio:tio Xvfb:xvfb openbox:openbox tmux:tmux python3:python3 xdotool:xdotool; do
  command -v "${pair%%:*}" > /dev/null || need+=("${pair#*:}")
done
scripts/install-deps.sh "${need[@]}"

build=build/bench-side
bench_build "$build" quorvix quorvix-capture quorvix-counter-sim
sim="$PWD/$build/tools/counter-sim/quorvix-counter-sim"
bin="${programs:-$PWD/$build}"
window="$(cd "$bin" && pwd)/src/frame/quorvix"
capture="$(cd "$bin" && pwd)/src/capture/quorvix-capture"
[ -x "$window" ] && [ -x "$capture" ] || { echo "bench: no quorvix and quorvix-capture in $bin" >&2; exit 1; }

bench_work quorvix-side
tmux_sock="quorvix-side-$$"
# The peers' simulators may be halted (part 1): resumed, so that they end when they are told.
bench_before_cleanup() {
  tmux -L "$tmux_sock" kill-server 2> /dev/null || true
  for p in "${pids[@]}"; do kill -CONT "$p" 2> /dev/null || true; done
}

# The display: Xvfb with openbox, so the window is mapped and drawn as on a desk.
display=":$((50 + $$ % 200))"
Xvfb "$display" -screen 0 1280x1024x24 -nolisten tcp > "$work/xvfb.log" 2>&1 &
xvfb_pid=$!
pids+=("$xvfb_pid")
for _ in $(seq 200); do DISPLAY="$display" xdotool getdisplaygeometry > /dev/null 2>&1 && break; sleep 0.05; done
DISPLAY="$display" openbox > "$work/openbox.log" 2>&1 &
pids+=($!)
sleep 0.5

# Inputs: protocols of 300 lines for the pace, one long protocol and 100-line protocols at
# full speed. Every line is a result line, as the counter prints them. The short protocols go
# round the protocol numbers 1 to 15, as a day holds 100 files of one protocol.
protocols() { # lines-per-protocol total-lines
  awk -v per="$1" -v n="$2" 'BEGIN {
    for (i = 0; i < n; i++) {
      k = i % per
      p = per < n ? int(i / per) % 15 + 1 : 5
      if (k == per - 1) { printf "%02d,EOP\n", p; continue }
      printf "%02d,1,%03d,%d,%d.00,1.00,%d.00\n", p, k % 1000, k % 10, 100000 + i, 50000 + i
    }
  }'
}
short_lines=$(( lines < 140000 ? lines : 140000 ))
short_window_lines=$(( window_lines < 140000 ? window_lines : 140000 ))
protocols 300 3000 > "$work/pace.txt"
protocols "$lines" "$lines" > "$work/long.txt"
protocols 100 "$short_lines" > "$work/short.txt"
protocols "$window_lines" "$window_lines" > "$work/window-long.txt"
protocols 100 "$short_window_lines" > "$work/window-short.txt"

# One consumer's run folder: profile, data folder, home, device link.
setup() { # name
  local d="$work/$1"
  rm -rf "$d"
  mkdir -p "$d/data/00" "$d/home"
  bench_profile "$d" "$d/tty"
}
start_sim() { # name sim-options...
  local name="$1"
  shift
  "$sim" "$@" --link "$work/$name/tty" > "$work/$name/sim.out" &
  pids+=($!)
  eval "sim_$name=$!"
  wait_for_device "$work/$name/tty" || { echo "bench: the simulator for $name did not start" >&2; exit 1; }
}
start_window() { # name
  local d="$work/$1"
  QUORVIX_PROFILE="$d/QUORVIX.INI" HOME="$d/home" DISPLAY="$display" QT_QPA_PLATFORM=xcb \
    "$window" --online > "$d/window.out" 2>&1 &
  pids+=($!)
  eval "pid_$1=$!"
  for _ in $(seq 500); do
    DISPLAY="$display" xdotool search --onlyvisible --name "Online" > /dev/null 2>&1 && return
    sleep 0.02
  done
  echo "bench: the window did not show" >&2; cat "$d/window.out" >&2; exit 1
}
start_capture() { # name
  local d="$work/$1"
  QUORVIX_PROFILE="$d/QUORVIX.INI" HOME="$d/home" "$capture" --quiet 2> "$d/capture.err" > /dev/null &
  pids+=($!)
  eval "pid_$1=$!"
  for _ in $(seq 500); do grep -q "Online" "$d/capture.err" 2> /dev/null && return; sleep 0.01; done
  echo "bench: quorvix-capture did not go online" >&2; cat "$d/capture.err" >&2; exit 1
}
# picocom and tio want a terminal on their input: each runs in a detached tmux pane.
start_in_tmux() { # name command...
  local name="$1"
  shift
  tmux -L "$tmux_sock" new-session -d -s "$name" -x 200 -y 50 "exec $*"
  sleep 0.3
  eval "pid_$name=$(tmux -L "$tmux_sock" list-panes -t "$name" -F '#{pane_pid}')"
}
start_picocom() { # name baud
  start_in_tmux "$1" picocom --quiet --nolock -b "$2" --logfile "$work/$1/data/00/log.txt" "$work/$1/tty"
}
start_tio() { # name baud
  start_in_tmux "$1" tio --mute -b "$2" --log --log-file "$work/$1/data/00/log.txt" "$work/$1/tty"
}
# The same peers with their screen output going to /dev/null, still logging to their file.
# Their standard input is a FIFO whose only writer, a sleep, stays until the peer is to end
# (end_peer): no terminal, and no end of input before then; picocom writes to no terminal
# then, and tio goes to its mode for input that is not a terminal. Each runs in a session of
# its own, as in tmux: picocom ends its whole process group when it is ended, and this script
# is not to be in it. (setsid execs the peer itself: a background child leads no group.)
start_null() { # name command...
  local name="$1"
  shift
  mkfifo "$work/$name/stdin"
  setsid "$@" < "$work/$name/stdin" > /dev/null 2> "$work/$name/peer.err" &
  pids+=($!)
  eval "pid_$name=$!"
  sleep infinity > "$work/$name/stdin" &
  pids+=($!)
  eval "hold_$name=$!"
  sleep 0.3
}
start_picocom_null() { # name baud
  start_null "$1" picocom --quiet --nolock -b "$2" --logfile "$work/$1/data/00/log.txt" "$work/$1/tty"
}
start_tio_null() { # name baud
  start_null "$1" tio --mute -b "$2" --log --log-file "$work/$1/data/00/log.txt" "$work/$1/tty"
}
stop_pid() { kill -TERM "$1" 2> /dev/null || true; wait "$1" 2> /dev/null || true; }
# Waits up to five seconds for a process that may not be this shell's child (a tmux pane's)
# to be gone (a zombie is gone: tmux reaps its panes late), so that what it wrote is in its
# files; fails when it is still there.
wait_gone() { # pid
  local state
  for _ in $(seq 500); do
    state=$(awk '{ print $3 }' "/proc/$1/stat" 2> /dev/null) || state=Z
    if [ "${state:-Z}" = Z ]; then wait "$1" 2> /dev/null || true; return 0; fi
    sleep 0.01
  done
  return 1
}
# Ends a peer as it is meant to be ended, so that its log is complete: tio writes the last line
# to its log only once the line has ended, or when it quits by itself (its keys in tmux, the
# end of its input without a terminal); a signal would lose that part. picocom in tmux writes
# every byte to its log at once and is ended by a signal.
end_peer() { # name
  local pid
  pid=$(eval echo "\$pid_$1")
  case $1 in
    tio) tmux -L "$tmux_sock" send-keys -t tio C-t q ;;
    pnull | tnull) kill -TERM "$(eval echo "\$hold_$1")" 2> /dev/null || true ;;
    *) kill -TERM "$pid" 2> /dev/null || true ;;
  esac
  wait_gone "$pid" && return
  echo "bench: $1 did not end by itself; ended by a signal" >&2
  kill -TERM "$pid" 2> /dev/null || true
  wait_gone "$pid" || true
}
# Bytes a simulator has written to its pseudo-terminal: all it wrote (the kernel's count of
# its writes) less the device's name it printed on its standard output.
sim_sent() { # name
  local pid
  pid=$(eval echo "\$sim_$1")
  echo $(( $(awk '$1 == "wchar:" { print $2 }' "/proc/$pid/io") - $(size_of "$work/$1/sim.out") ))
}
# Whether a peer's log is the simulator's first `sent` bytes: the input file with CR LF line
# ends, again and again (--repeat). Prints "whole" or what is wrong.
log_check() { # input log sent
  python3 - "$1" "$2" "$3" <<'EOF'
import sys
text = open(sys.argv[1], "rb").read().replace(b"\n", b"\r\n")
log = open(sys.argv[2], "rb").read()
sent = int(sys.argv[3])
want = (text * (sent // len(text) + 1))[:sent]
if log == want:
    print("whole")
else:
    at = next((i for i, (a, b) in enumerate(zip(log, want)) if a != b), min(len(log), len(want)))
    print("%d bytes logged of %d sent, the first difference at byte %d" % (len(log), sent, at))
EOF
}

# Seconds from the first byte in the data folder's subfolders (the protocol folders, or 00/
# for a peer's log; the event log beside them is not counted) to the last, once they hold
# `bytes` bytes or nothing has come for five seconds.
fill_time() { # folder [bytes]
  python3 - "$1" "${2:-0}" <<'EOF'
import os, sys, time
folder, want = sys.argv[1], int(sys.argv[2])
def size():
    total = 0
    for root, _, files in os.walk(folder):
        # The protocol folders (00 for the peers' logs): not the audit journal, written at the
        # start, nor the raw archive, which would start the clock early or count twice.
        if root == folder or not os.path.basename(root).isdigit(): continue
        for f in files:
            try: total += os.stat(os.path.join(root, f)).st_size
            except OSError: pass
    return total
first = last = None; seen = 0; deadline = time.monotonic() + 900
while time.monotonic() < deadline:
    now = size(); t = time.monotonic()
    if now > seen:
        seen = now; last = t
        if first is None: first = t
        if want and seen >= want: break
    elif first is not None and t - last > 5.0: break
    time.sleep(0.0005)
print("%.4f %d" % ((last - first) if first is not None else -1, seen))
EOF
}

echo "Side by side ($(nproc) processors, $(uname -r)); programs from $bin"
echo

# 1. At the 9600-baud pace, all at once. The peers run twice, in tmux and to /dev/null. A
# peer empties the port's input when it opens it, so its simulator waits two seconds before
# the first byte: then its log can be held against every byte sent.
peers="pico tio pnull tnull"
for n in win cap; do setup "$n"; start_sim "$n" --baud 9600 --repeat --file "$work/pace.txt"; done
start_window win
start_capture cap
for n in $peers; do
  setup "$n"
  start_sim "$n" --baud 9600 --repeat --after 2 --file "$work/pace.txt"
  case $n in pico) start_picocom pico 9600 ;; tio) start_tio tio 9600 ;;
    pnull) start_picocom_null pnull 9600 ;; tnull) start_tio_null tnull 9600 ;; esac
done
sleep 3
declare -A cpu0 cpu1 sent
for n in win cap $peers; do cpu0[$n]=$(cpu_ms "$(eval echo "\$pid_$n")"); done
cpu0[x]=$(cpu_ms "$xvfb_pid")
sleep "$seconds"
for n in win cap $peers; do cpu1[$n]=$(cpu_ms "$(eval echo "\$pid_$n")"); done
cpu1[x]=$(cpu_ms "$xvfb_pid")
# The peers' simulators halt where they are (resumed only to end), so what they sent is fixed.
for n in $peers; do kill -STOP "$(eval echo "\$sim_$n")"; sent[$n]=$(sim_sent "$n"); done
received() { find "$work/$1/data" -mindepth 2 -type f -printf "%s\n" | awk '{ s += $1 } END { print s + 0 }'; }
printf '1. At the 9600-baud pace for %d s (300-line protocols), share of one processor:\n' "$seconds"
for n in win cap pico tio x pnull tnull; do
  case $n in win) label="quorvix window" ;; cap) label="quorvix-capture" ;; pico) label="picocom logging" ;;
    tio) label="tio logging" ;; x) label="X server (window)" ;;
    pnull) label="picocom to /dev/null" ;; tnull) label="tio to /dev/null" ;; esac
  ms=$(( cpu1[$n] - cpu0[$n] ))
  eval "ms_$n=$ms"
  extra=""
  [ "$n" != x ] && extra="  ($(received "$n") bytes filed or logged)"
  awk -v l="$label" -v ms="$ms" -v s="$seconds" -v e="$extra" 'BEGIN { printf "   %-20s %6.2f %%%s\n", l, ms / (s * 10), e }'
done
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.3g", a / b; else printf "n/a" }'; }
echo "   window / picocom $(ratio "$ms_win" "$ms_pico")   window / tio $(ratio "$ms_win" "$ms_tio")   (window + X server) / picocom $(ratio $((ms_win + ms_x)) "$ms_pico")"
echo "   quorvix-capture / tio $(ratio "$ms_cap" "$ms_tio")   quorvix-capture / picocom $(ratio "$ms_cap" "$ms_pico")"
echo "   (picocom logging and tio logging: in tmux, drawing what they receive)"
echo "   window / picocom to /dev/null $(ratio "$ms_win" "$ms_pnull")   quorvix-capture / tio to /dev/null $(ratio "$ms_cap" "$ms_tnull")"
# The stricter comparison is the one against the peer that took less processor time.
stricter() { # ours peer-name peer-in-tmux-ms peer-null-ms
  if [ "$4" -le "$3" ]; then echo "$2 to /dev/null $(ratio "$1" "$4")"; else echo "$2 in tmux $(ratio "$1" "$3")"; fi
}
echo "   the stricter (the peer took less processor time): window / $(stricter "$ms_win" picocom "$ms_pico" "$ms_pnull")," \
  "quorvix-capture / $(stricter "$ms_cap" tio "$ms_tio" "$ms_tnull")"
# Each peer reads what is still on its way (its log holds all that was sent, or has not grown
# for 0.3 s: tio holds back a line that has not ended), then ends, so that its log is complete.
for n in $peers; do
  last=-1 still=0
  for _ in $(seq 300); do
    now=$(size_of "$work/$n/data/00/log.txt")
    [ "$now" -ge "${sent[$n]}" ] && break
    if [ "$now" = "$last" ]; then still=$((still + 1)); [ "$still" -ge 30 ] && break; else still=0 last=$now; fi
    sleep 0.01
  done
done
for n in $peers; do end_peer "$n"; done
logs_whole=1
checked=""
for n in $peers; do
  case $n in pico) label="picocom in tmux" ;; tio) label="tio in tmux" ;;
    pnull) label="picocom to /dev/null" ;; tnull) label="tio to /dev/null" ;; esac
  verdict=$(log_check "$work/pace.txt" "$work/$n/data/00/log.txt" "${sent[$n]}")
  [ "$verdict" = whole ] || logs_whole=0
  checked+="${checked:+, }$label $verdict"
done
echo "   every byte sent in the peers' logs: $checked"
for n in win cap; do stop_pid "$(eval echo "\$pid_$n")"; stop_pid "$(eval echo "\$sim_$n")"; done
for n in $peers; do
  kill -TERM "$(eval echo "\$sim_$n")" 2> /dev/null || true
  kill -CONT "$(eval echo "\$sim_$n")" 2> /dev/null || true
  wait "$(eval echo "\$sim_$n")" 2> /dev/null || true
done
tmux -L "$tmux_sock" kill-server 2> /dev/null || true
echo

# 2. Full speed, one after another.
full() { # kind input name
  local kind="$1" input="$2" name="$3" bytes
  bytes=$(crlf_bytes "$input")
  setup "$name"
  start_sim "$name" --baud 0 --after 3 --file "$input"
  case $kind in
    cat) cat "$work/$name/tty" > "$work/$name/data/00/log.txt" & pids+=($!); eval "pid_$name=$!" ;;
    picocom) start_picocom "$name" 115200 ;;
    capture) start_capture "$name" ;;
    window) start_window "$name" ;;
  esac
  # The peers keep every byte; a Plain file holds every line as received, so the folders are
  # whole at the input's size (less a last line's worth, so that a short last line does
  # not leave the wait to the quiet period).
  local want=$bytes
  case $kind in capture|window) want=$((bytes - 64)) ;; esac
  read -r secs filed < <(fill_time "$work/$name/data" "$want")
  stop_pid "$(eval echo "\$pid_$name")"
  stop_pid "$(eval echo "\$sim_$name")"
  tmux -L "$tmux_sock" kill-server 2> /dev/null || true
  local n
  n=$(wc -l < "$input")
  awk -v s="$secs" -v b="$bytes" -v n="$n" -v f="$filed" 'BEGIN {
    if (s <= 0) { print "0 0 0"; exit }
    printf "%.4f %.1f %d\n", b / 1048576 / s, n / s, f }'
}
printf '2. At full speed (MB/s of counter input, lines/s):\n'
read -r cat_mb cat_ls _ < <(full cat "$work/long.txt" cat1)
read -r pico_mb pico_ls _ < <(full picocom "$work/long.txt" pico1)
read -r capl_mb capl_ls capl_f < <(full capture "$work/long.txt" cap1)
read -r caps_mb caps_ls caps_f < <(full capture "$work/short.txt" cap2)
read -r winl_mb winl_ls winl_f < <(full window "$work/window-long.txt" win1)
read -r wins_mb wins_ls wins_f < <(full window "$work/window-short.txt" win2)
printf '   %-40s %8.2f MB/s %9.0f lines/s\n' "cat" "$cat_mb" "$cat_ls" "picocom logging" "$pico_mb" "$pico_ls" \
  "quorvix-capture, one long protocol" "$capl_mb" "$capl_ls" "quorvix-capture, 100-line protocols" "$caps_mb" "$caps_ls" \
  "quorvix window, one long protocol" "$winl_mb" "$winl_ls" "quorvix window, 100-line protocols" "$wins_mb" "$wins_ls"
echo "   quorvix-capture long / picocom $(ratio "$capl_mb" "$pico_mb")   / cat $(ratio "$capl_mb" "$cat_mb")"
echo "   quorvix-capture 100-line / picocom $(ratio "$caps_mb" "$pico_mb")   / cat $(ratio "$caps_mb" "$cat_mb")"
echo "   window long / picocom $(ratio "$winl_mb" "$pico_mb")   / cat $(ratio "$winl_mb" "$cat_mb")"
echo "   window 100-line / picocom $(ratio "$wins_mb" "$pico_mb")   / cat $(ratio "$wins_mb" "$cat_mb")"
echo "   (filed bytes: capture $capl_f and $caps_f, window $winl_f and $wins_f)"
echo

# 3. Line feed to line in its file, at the pace.
probe() { # kind name
  setup "$2"
  "$sim" --baud 9600 --probe "$work/$2/data/05" --samples "$samples" --link "$work/$2/tty" > "$work/$2/probe.out" &
  local probe_pid=$!
  pids+=("$probe_pid")
  wait_for_device "$work/$2/tty" || true
  case $1 in capture) start_capture "$2" ;; window) start_window "$2" ;; esac
  for _ in $(seq 6000); do grep -q latency_ms "$work/$2/probe.out" 2> /dev/null && break; sleep 0.01; done
  stop_pid "$(eval echo "\$pid_$2")"
  kill "$probe_pid" 2> /dev/null || true
  grep latency_ms "$work/$2/probe.out" | sed 's/latency_ms //' || echo "no result"
}
printf '3. Line feed (at the 9600-baud pace) to line in its file, ms:\n'
echo "   quorvix-capture  $(probe capture lat1)"
echo "   quorvix window   $(probe window lat2)"

if [ "$logs_whole" != 1 ]; then
  echo "bench: a peer's log at the pace does not hold every byte its simulator sent (part 1)" >&2
  exit 1
fi
