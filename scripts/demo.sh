#!/usr/bin/env bash
# The main job in one command, on a machine without a counter: builds the program, starts a
# simulated counter on a pseudo-terminal, lets the program file the counter's protocols
# into a throwaway data folder, then shows what was filed and the event log.
#
#   scripts/demo.sh [--protocols N] [--baud N] [--keep] [--headless | --desktop]
#
# With a display (DISPLAY or WAYLAND_DISPLAY set) it opens the quorvix window on the simulated
# counter: watch the protocols arrive, then close the window (answer Yes to the question) to
# see the summary. Without one, or with --headless, quorvix-capture files them without a
# window; that mode needs no terminal (fit for CI) and exits non-zero when a protocol was not
# filed in time. --keep leaves the throwaway folder in place and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."

protocols=4
baud=9600
keep=0
mode=auto
while [ $# -gt 0 ]; do
  case "$1" in
    --protocols) protocols="$2"; shift 2 ;;
    --baud) baud="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    --headless) mode=headless; shift ;;
    --desktop) mode=desktop; shift ;;
    -h|--help) sed -n '2,12p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "demo.sh: unknown option $1" >&2; exit 64 ;;
  esac
done

build=build/demo
step() { printf '\n\033[1m== %s\033[0m\n' "$*"; }

step "Installing what the build needs"
scripts/install-deps.sh

if [ "$mode" = auto ]; then
  if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then mode=desktop; else mode=headless; fi
fi
targets=(quorvix-capture quorvix-counter-sim)
[ "$mode" = desktop ] && targets+=(quorvix)

step "Building ${targets[*]} ($build)"
# A fresh clone has no build folder yet: the configure log goes inside the one made here.
mkdir -p "$build"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQUORVIX_BUILD_TESTS=OFF -DQUORVIX_BUILD_BENCHMARKS=OFF > "$build/configure.log" 2>&1 ||
  { cat "$build/configure.log"; exit 1; }
cmake --build "$build" --target "${targets[@]}"
capture="$build/src/capture/quorvix-capture"
desktop="$build/src/frame/quorvix"
sim="$build/tools/counter-sim/quorvix-counter-sim"

work="$(mktemp -d "${TMPDIR:-/tmp}/quorvix-demo.XXXXXX")"
sim_pid=""
capture_pid=""
cleanup() {
  [ -n "$capture_pid" ] && kill "$capture_pid" 2>/dev/null || true
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  if [ "$keep" = 1 ]; then echo "Kept: $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT

mkdir -p "$work/data" "$work/home"
device="$work/counter-$$"
# The four built-in protocols are numbered 5, 3, 12 and 1: one per output format.
cat > "$work/QUORVIX.INI" <<INI
[Data]
Dir=$work/data/
[Devices]
COM1=$device
[OutputSettings]
Out5=0
Out3=1
Out12=2
Out1=3
[Headers]
Head0=Plain file of protocol 5
Head1=Rack@Sample@Position@CPM A@Error %@CPM B
INI
export QUORVIX_PROFILE="$work/QUORVIX.INI" HOME="$work/home"
unset XDG_CONFIG_HOME

step "Starting the simulated counter ($protocols protocols at $baud baud)"
# In the window the counter goes on printing (--repeat) until the window is closed.
sim_args=(--baud "$baud" --protocols "$protocols" --link "$device")
[ "$mode" = desktop ] && sim_args+=(--repeat)
"$sim" "${sim_args[@]}" > "$work/sim.out" &
sim_pid=$!
for _ in $(seq 100); do [ -e "$device" ] && break; sleep 0.05; done
echo "counter on $(cat "$work/sim.out") (reached as $device)"

finished() {
  [ -f "$work/data/QUORVIX.LOG" ] || { echo 0; return; }
  "$capture" --print-log "$work/data/QUORVIX.LOG" | grep -c "Finished writing" || true
}

# The headless run: quorvix-capture until every protocol is filed, then SIGTERM.
run_headless() {
  step "Running quorvix-capture until the counter's protocols are filed"
  "$capture" &
  capture_pid=$!
  local deadline=$((SECONDS + 30 + protocols * 2))
  while [ "$(finished)" -lt "$protocols" ]; do
    if [ $SECONDS -ge $deadline ]; then
      echo "demo.sh: the protocols were not filed in time" >&2
      exit 1
    fi
    kill -0 "$capture_pid" 2>/dev/null || { echo "demo.sh: quorvix-capture ended early" >&2; exit 1; }
    sleep 0.2
  done
  kill -TERM "$capture_pid"
  local status=0
  wait "$capture_pid" || status=$?
  capture_pid=""
  echo "quorvix-capture stopped (exit status $status)"
}

# The desktop run: the window goes online by itself; it stays open after the protocols are
# filed until the user closes it.
run_desktop() {
  step "Opening the quorvix window on the simulated counter (close it when you have seen enough)"
  "$desktop" --online &
  capture_pid=$!
  local deadline=$((SECONDS + 30 + protocols * 2))
  while [ "$(finished)" -lt "$protocols" ] && [ $SECONDS -lt $deadline ]; do
    kill -0 "$capture_pid" 2>/dev/null || break
    sleep 0.2
  done
  echo "$(finished) protocols filed so far; the counter goes on. Close the window to see the summary."
  local status=0
  wait "$capture_pid" || status=$?
  capture_pid=""
  echo "quorvix ended (exit status $status)"
}

if [ "$mode" = desktop ]; then run_desktop; else run_headless; fi

step "What was filed (under the data folder)"
format_of() {
  case "$1" in 05) echo "Plain" ;; 03) echo "Excel" ;; 12) echo "MultiCalc" ;; 01) echo "MultiCalc dual" ;; *) echo "?" ;; esac
}
find "$work/data" -mindepth 2 -type f | sort | while read -r file; do
  rel="${file#"$work/data/"}"
  folder="${rel%%/*}"
  printf '\n-- %s (%s, %s bytes)\n' "$rel" "$(format_of "$folder")" "$(stat -c %s "$file")"
  case "$file" in
    *.TXT) sed -e 's/\r$//' "$file" | tr '\r' '\n' | sed 's/\t/ | /g'; echo ;;
    *.DA) echo "one 40-byte record a line, hex:"; od -An -v -tx1 -w40 "$file" | sed 's/^ //' ;;
  esac
done

step "Event log ($work/data/QUORVIX.LOG)"
"$capture" --print-log "$work/data/QUORVIX.LOG"

# The demo has worked only when every protocol of the counter's set is in a file.
filed_files=$(find "$work/data" -mindepth 2 -type f -size +0 | wc -l)
if [ "$filed_files" -lt "$protocols" ]; then
  echo "demo.sh: $filed_files of the counter's $protocols protocols were filed" >&2
  exit 1
fi
