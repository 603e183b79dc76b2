#!/usr/bin/env bash
# Builds the libFuzzer targets (preset fuzz: clang, address and undefined-behaviour
# sanitizers) and runs each for a bounded time on the seed corpus in fuzz/corpus/<target>.
# New inputs go to build/fuzz/corpus/<target>, crashes to build/fuzz/artifacts/<target>/.
# Fails when a target crashes or a property it checks does not hold.
#
#   scripts/fuzz.sh [--seconds N] [--jobs N] [TARGET...]   (default: 25 seconds, every target)
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=25
jobs=1
targets=()
while [ $# -gt 0 ]; do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --jobs) jobs="$2"; shift 2 ;;
    --help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 64 ;;
    *) targets+=("$1"); shift ;;
  esac
done
[ ${#targets[@]} -gt 0 ] || targets=(fuzz_ini_store fuzz_mode_text fuzz_line_framer fuzz_document fuzz_event_log fuzz_raw_archive)

scripts/install-deps.sh
cmake --preset fuzz ${QUORVIX_WERROR:+-DQUORVIX_WERROR=$QUORVIX_WERROR} > /dev/null
cmake --build --preset fuzz
export TMPDIR="${TMPDIR:-/tmp}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

failed=()
for t in "${targets[@]}"; do
  corpus="build/fuzz/corpus/$t"
  artifacts="build/fuzz/artifacts/$t/"
  mkdir -p "$corpus" "$artifacts"
  log="build/fuzz/$t.log"
  echo "== $t: $seconds s"
  parallel=()
  [ "$jobs" -gt 1 ] && parallel=(-jobs="$jobs" -workers="$jobs")
  if (cd build/fuzz && exec "fuzz/$t" -max_total_time="$seconds" "${parallel[@]}" -print_final_stats=1 \
       -artifact_prefix="artifacts/$t/" -max_len=8192 -timeout=20 -rss_limit_mb=2048 \
       "corpus/$t" "../../fuzz/corpus/$t") > "$log" 2>&1; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | awk '{ s += $2 } END { print s + 0 }')
    cov=$(grep -oE 'cov: [0-9]+ ft: [0-9]+' "$log" | tail -n 1)
    echo "   $runs runs, $cov, corpus $(ls "$corpus" | wc -l) inputs"
  else
    echo "   FAILED (see $log; the input is in $artifacts)"
    grep -E 'property failed|ERROR: |SUMMARY' "$log" | head -n 5 || true
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz.sh: failed: ${failed[*]}" >&2
  exit 1
fi
