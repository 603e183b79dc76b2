#!/usr/bin/env bash
# Builds one preset (dev by default; asan, release) and runs every test of it.
#   scripts/test.sh [dev|asan|release]
#
# Shows the tests' progress on one line (a line per tenth when the output is no terminal), then
# each failing test with its output, and a one-line summary. ctest's own full report is kept in
# build/PRESET/ctest.log, its JUnit file in build/PRESET/ctest-junit.xml. Exits non-zero when
# the build or a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"
case "$preset" in
  dev|asan|release) ;;
  -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "test.sh: unknown preset $preset (dev, asan or release)" >&2; exit 64 ;;
esac

scripts/install-deps.sh
cmake --preset "$preset" ${QUORVIX_WERROR:+-DQUORVIX_WERROR=$QUORVIX_WERROR} > /dev/null
cmake --build --preset "$preset"

build="build/$preset"
log="$build/ctest.log"
junit="$PWD/$build/ctest-junit.xml"
rm -f "$junit"
tty=0
[ -t 1 ] && tty=1
started=$SECONDS
set +e
# The progress line comes from ctest's text as it runs; what passed, failed or was skipped, and
# the output of each failing test, from its JUnit file once it is done.
ctest --preset "$preset" -j "$(nproc)" --output-on-failure --output-junit "$junit" 2>&1 |
  tee "$log" | awk -v tty="$tty" '
  # "  12/725 Test  #31: Name ......   Passed    0.02 sec" (and Failed, ***Timeout, ***Exception)
  /^ *[0-9]+\/[0-9]+ Test +#[0-9]+: / {
    split($1, count, "/"); done = count[1]; total = count[2]
    name = $0; sub(/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: /, "", name); sub(/ \.+.*$/, "", name); sub(/ +$/, "", name)
    if ($0 ~ /Passed/) passed++
    else if ($0 ~ /Not Run|Skipped/) skipped++
    else { failed++; names[failed] = name }
    line = sprintf("[%4d/%d] %d passed", done, total, passed)
    if (failed) line = line sprintf(", %d failed (last: %s)", failed, names[failed])
    if (tty) { printf "\r\033[K%s", substr(line, 1, 150); fflush() }
    else if (total && int(done * 10 / total) > shown) { shown = int(done * 10 / total); print line; fflush() }
  }
  END { if (tty) printf "\n" }'
status=${PIPESTATUS[0]}
set -e

# Each failing test with its output, "dev: 723 passed, 0 failed" alone on its line (", N
# skipped" behind it), then the time and the names of the failing tests.
python3 scripts/lib/junit_report.py "$preset" "$junit" $((SECONDS - started)) "$log"
exit "$status"
