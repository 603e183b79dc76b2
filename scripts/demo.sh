#!/usr/bin/env bash
# The main job in one command, on a machine without a counter: builds the program, starts a
# simulated counter on a pseudo-terminal, lets the program file the counter's protocols
# into a throwaway data folder, then shows what was filed and the event log.
#
#   scripts/demo.sh [--protocols N] [--baud N] [--pause S] [--repeat] [--keep]
#                   [--headless | --desktop]
#
# With a display (DISPLAY or WAYLAND_DISPLAY set) it opens the quorvix window on the simulated
# counter: watch the protocols arrive, then close the window (answer Yes to the question) to
# see the summary. Without one, or with --headless, quorvix-capture files them without a
# window; that mode needs no terminal (fit for CI) and exits non-zero when a protocol was not
# filed in time. The counter prints its set of protocols once, pausing --pause seconds
# (default 3) after each, as a counter does between racks; --repeat has it print the set
# again and again (99 times at most: a day has 100 file names per protocol). --keep leaves
# the throwaway folder in place and prints its path.
set -euo pipefail
cd "$(dirname "$0")/.."

protocols=4
baud=9600
pause=3
repeat=0
keep=0
mode=auto
number() {  # number NAME VALUE LEAST: VALUE, or the demo ends with a word on what is wrong
  if ! [[ "$2" =~ ^[0-9]+$ ]] || [ "$2" -lt "$3" ]; then
    echo "demo.sh: $1 needs a whole number of at least $3, not \"$2\"" >&2
    exit 64
  fi
  echo "$2"
}
while [ $# -gt 0 ]; do
  case "$1" in
    --protocols) protocols="$(number --protocols "${2:-}" 1)"; shift 2 ;;
    --baud) baud="$(number --baud "${2:-}" 0)"; shift 2 ;;
    --pause) pause="$(number --pause "${2:-}" 0)"; shift 2 ;;
    --repeat) repeat=1; shift ;;
    --keep) keep=1; shift ;;
    --headless) mode=headless; shift ;;
    --desktop) mode=desktop; shift ;;
    -h|--help) sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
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

. scripts/lib/work-folder.sh
work_folder quorvix-demo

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

sets=1
[ "$repeat" = 1 ] && sets=99
step "Starting the simulated counter ($protocols protocols at $baud baud, $pause s apart$([ "$sets" -gt 1 ] && echo ", $sets times over"))"
sim_args=(--baud "$baud" --protocols "$protocols" --pause "$pause" --sets "$sets" --link "$device")
"$sim" "${sim_args[@]}" > "$work/sim.out" &
sim_pid=$!
for _ in $(seq 100); do [ -e "$device" ] && break; sleep 0.05; done
echo "counter on $(cat "$work/sim.out") (reached as $device)"

finished() {
  [ -f "$work/data/QUORVIX.LOG" ] || { echo 0; return; }
  "$capture" --print-log "$work/data/QUORVIX.LOG" | grep -c "Finished writing" || true
}

expected=$((protocols * sets))
# Time enough for every protocol at the counter's pace and pauses, with room for a slow machine.
deadline_after=$((30 + expected * (2 + pause)))

# The headless run: quorvix-capture until every protocol is filed, then SIGTERM.
run_headless() {
  step "Running quorvix-capture until the counter's $expected protocols are filed"
  "$capture" &
  capture_pid=$!
  local deadline=$((SECONDS + deadline_after))
  while [ "$(finished)" -lt "$expected" ]; do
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
  local deadline=$((SECONDS + deadline_after))
  while [ "$(finished)" -lt "$expected" ] && [ $SECONDS -lt $deadline ]; do
    kill -0 "$capture_pid" 2>/dev/null || break
    sleep 0.2
  done
  if kill -0 "$capture_pid" 2>/dev/null; then
    echo "$(finished) of the counter's $expected protocols filed. Close the window to see the summary."
  fi
  local status=0
  wait "$capture_pid" || status=$?
  capture_pid=""
  echo "quorvix ended (exit status $status)"
}

if [ "$mode" = desktop ]; then run_desktop; else run_headless; fi

# A short summary: each file with its size and first lines (the first few files only when
# there are many), and the event log (its last entries when it is long).
step "What was filed (under $work/data)"
format_of() {
  case "$1" in 03) echo "Excel" ;; 12) echo "MultiCalc" ;; 01) echo "MultiCalc dual" ;; *) echo "Plain" ;; esac
}
# The protocol folders 01 to 15 only (AUDIT/ beside them holds the audit journal).
mapfile -t files < <(find "$work/data" -mindepth 2 -path "$work/data/[0-9][0-9]/*" -type f | sort)
shown=${#files[@]}
[ "$shown" -gt 8 ] && shown=4
for file in "${files[@]:0:$shown}"; do
  rel="${file#"$work/data/"}"
  folder="${rel%%/*}"
  printf '\n-- %s (%s, %s bytes)\n' "$rel" "$(format_of "$folder")" "$(stat -c %s "$file")"
  case "$file" in
    *.TXT) sed -e 's/\r$//' "$file" | tr '\r' '\n' | sed 's/\t/ | /g' | head -n 3; echo "   ..." ;;
    *.DA) echo "40-byte records, the first two in hex:"; od -An -v -tx1 -w40 -N80 "$file" | sed 's/^ //' ;;
  esac
done
if [ "${#files[@]}" -gt "$shown" ]; then
  printf '\n-- and %d files more:' $(( ${#files[@]} - shown ))
  for folder in $(printf '%s\n' "${files[@]}" | sed "s|^$work/data/||; s|/.*||" | sort -u); do
    printf ' %s/ %d,' "$folder" "$(printf '%s\n' "${files[@]}" | grep -c "^$work/data/$folder/")"
  done
  echo
fi

step "Event log ($work/data/QUORVIX.LOG)"
"$capture" --print-log "$work/data/QUORVIX.LOG" > "$work/log.txt" || true
entries=$(wc -l < "$work/log.txt")
if [ "$entries" -gt 24 ]; then
  echo "($entries entries; the last 20)"
  tail -n 20 "$work/log.txt"
else
  cat "$work/log.txt"
fi

step "Audit journal ($work/data/AUDIT/)"
shopt -s nullglob
journal=("$work/data/AUDIT/"*.jsonl)
shopt -u nullglob
if [ "${#journal[@]}" -gt 0 ]; then
  "$capture" --verify-audit "${journal[@]}" || true
else
  echo "(none)"
fi

# The demo has worked only when every protocol the counter printed is in a file (in the
# window, whatever was printed before the window was closed).
filed_files=$(find "$work/data" -mindepth 2 -path "$work/data/[0-9][0-9]/*" -type f -size +0 | wc -l)
needed=$expected
[ "$mode" = desktop ] && needed=1
if [ "$filed_files" -lt "$needed" ]; then
  echo "demo.sh: $filed_files of the counter's $expected protocols were filed" >&2
  exit 1
fi
echo
echo "$filed_files of the counter's $expected protocols were filed."
