# What the benchmark scripts share; sourced from the top of the tree, after `cd`.

# The release build the figures are taken from, without tests and benchmarks.
bench_build() { # folder target...
  local build="$1"
  shift
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUORVIX_BUILD_TESTS=OFF -DQUORVIX_BUILD_BENCHMARKS=OFF > /dev/null
  cmake --build "$build" --target "$@" > /dev/null
}

# A fresh work folder in $work, removed on exit once every process in $pids has been ended. A
# script with more to end first defines bench_before_cleanup.
bench_work() { # name
  work="$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")"
  pids=()
  trap bench_cleanup EXIT
}
bench_cleanup() {
  if declare -F bench_before_cleanup > /dev/null; then bench_before_cleanup; fi
  for p in "${pids[@]}"; do kill "$p" 2> /dev/null || true; done
  wait 2> /dev/null || true
  rm -rf "$work"
}

# A profile in folder/QUORVIX.INI whose data folder is folder/data and whose COM1 is device.
bench_profile() { # folder device
  printf '[Data]\nDir=%s/\n[Devices]\nCOM1=%s\n' "$1/data" "$2" > "$1/QUORVIX.INI"
  # QUORVIX_BENCH_RAW=0 or 1: the raw archive off or on ([Raw] On; unset: the profile's default).
  if [ -n "${QUORVIX_BENCH_RAW:-}" ]; then printf '[Raw]\nOn=%s\n' "$QUORVIX_BENCH_RAW" >> "$1/QUORVIX.INI"; fi
  # QUORVIX_BENCH_PANELS="Key=Value ...": lines of the [Panels] section (what the View menu
  # keeps), e.g. "FollowNewLines=1 ArrivalTimes=1 KeepEndedProtocol=1"; unset: the defaults.
  if [ -n "${QUORVIX_BENCH_PANELS:-}" ]; then
    printf '[Panels]\n' >> "$1/QUORVIX.INI"
    local pair
    for pair in $QUORVIX_BENCH_PANELS; do printf '%s\n' "$pair" >> "$1/QUORVIX.INI"; done
  fi
}

# Waits up to four seconds for the simulator's device link; fails when it did not come.
wait_for_device() { # path
  for _ in $(seq 200); do [ -e "$1" ] && return 0; sleep 0.02; done
  return 1
}

ticks=$(getconf CLK_TCK)
# Processor time (user + system) of a process, in milliseconds.
cpu_ms() { awk -v t="$ticks" '{ print int(($14 + $15) * 1000 / t) }' "/proc/$1/stat"; }
size_of() { stat -c %s "$1" 2> /dev/null || echo 0; }
# The size of a "\n"-ended file once the simulator has sent it with CR LF line ends.
crlf_bytes() { echo $(( $(wc -c < "$1") + $(wc -l < "$1") )); }
