#!/usr/bin/env bash
# Builds one preset (dev by default; asan, release) and runs every test of it.
#   scripts/test.sh [dev|asan|release]
#
# Shows the tests' progress on one line (a line per tenth when the output is no terminal), then
# each failing test with its output, and a one-line summary. ctest's own full report is kept in
# build/PRESET/ctest.log. Exits non-zero when the build or a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"
case "$preset" in
  dev|asan|release) ;;
  -h|--help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
  *) echo "test.sh: unknown preset $preset (dev, asan or release)" >&2; exit 64 ;;
esac

scripts/install-deps.sh
cmake --preset "$preset" ${QUORVIX_WERROR:+-DQUORVIX_WERROR=$QUORVIX_WERROR} > /dev/null
cmake --build --preset "$preset"

build="build/$preset"
log="$build/ctest.log"
tty=0
[ -t 1 ] && tty=1
started=$SECONDS
set +e
ctest --preset "$preset" -j "$(nproc)" --output-on-failure 2>&1 | tee "$log" | awk -v tty="$tty" '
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

# The output of each failing test, as ctest kept it.
mapfile -t failing < <(awk '
  /^The following tests FAILED:/ { f = 1; next }
  f && /^[[:space:]]+[0-9]+ - / { s = $0; sub(/^[[:space:]]+[0-9]+ - /, "", s); sub(/ \([^()]*\)$/, "", s); print s; next }
  f { f = 0 }' "$log")
for name in "${failing[@]}"; do
  printf '\n\033[1m--- %s\033[0m\n' "$name"
  awk -v name="$name" '
    $0 ~ "^[0-9]+/[0-9]+ Test: " && substr($0, index($0, ": ") + 2) == name { want = 1; next }
    want && /^Output:/ { getline; out = 1; next }
    want && out && /^<end of output>/ { exit }
    want && out { print }' "$build/Testing/Temporary/LastTest.log" | tail -n 60
done

# ctest's "100% tests passed, 0 tests failed out of 723" as "dev: 723 passed, 0 failed", alone
# on its line (", N skipped" behind it), then the time and the names of the failing tests.
summary=$(grep -E '^[0-9]+% tests passed' "$log" | tail -n 1)
skipped=$(grep -c '(Skipped)$' "$log" || true)
if [[ "$summary" =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
  failed_count=${BASH_REMATCH[1]}
  total=${BASH_REMATCH[2]}
  line="$preset: $((total - failed_count - skipped)) passed, $failed_count failed"
  [ "$skipped" -gt 0 ] && line="$line, $skipped skipped"
  printf '\n%s\n' "$line"
else
  printf '\n%s: no test summary (see %s)\n' "$preset" "$log"
fi
printf '%s: the tests took %d s' "$preset" $((SECONDS - started))
[ "${#failing[@]}" -gt 0 ] && printf '; failed: %s' "$(IFS=,; echo "${failing[*]}" | sed 's/,/, /g')"
printf '\n'
exit "$status"
