#!/usr/bin/env bash
# Power-cut soak of quorvix-capture (not part of the tests; it runs for minutes).
#
# The program holds a pseudo-terminal that stands in for the counter and files Plain protocols
# of several protocol numbers into a throwaway data folder. The soak kills it with SIGKILL at
# random moments (during start-up, in mid-line, in mid-protocol, right after an end of
# protocol), starts it again and goes on printing, as a counter does while the computer is off:
# what is printed while the program is down is lost by nature, at a line boundary the program
# picks up again. Every line carries a sequence number of its own.
#
# After every kill it checks what a power cut may leave on the disk:
#   - the profile parses; [PowRec] holds Recover=0, or Recover=1 with LastFile naming a file
#     that exists
#   - the event log's count covers only complete 80-byte entries
#   - no temporary file is left behind, except the profile's own
# At the end it checks the files, and the files beside the profile that lines still waiting for
# the disk at a stop were saved in (each read as the rest of its protocol's file):
#   - every line the program echoed is in exactly one file, and no line is in two places
#   - every filed line is whole, and the lines of a file are in the order they were printed
#   - a file holds only lines of its own protocol number, except what follows a
#     "POWERFAIL RECOVERY" line (the resumed protocol, up to its end)
#   - nothing follows the end of a protocol in its file except such a continuation
#
# With --disk-full the data folder is a small tmpfs of its own (this needs root) that the soak
# fills to the last byte and frees again at random moments, so kills also come while lines
# wait for the disk; the protocols' own files fill it too as the soak goes on. Lines echoed in a
# run that told of lines waiting for the disk may have waited in memory when the kill came: for
# those runs only the check that echoed lines are filed is left out; every other check stays,
# and the last run, stopped by SIGTERM, must file or save everything it echoed.
#
#   scripts/soak-powercut.sh [--kills N] [--seed N] [--build DIR] [--keep] [--disk-full]
#
# This script builds quorvix-capture and makes the work folder; the soak itself is
# scripts/lib/soak_powercut.py.
set -euo pipefail
cd "$(dirname "$0")/.."

kills=300
seed=$RANDOM
build=build/soak
keep=0
diskfull=0
while [ $# -gt 0 ]; do
  case "$1" in
    --disk-full) diskfull=1; shift ;;
    --kills) kills="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --build) build="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,31p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "soak-powercut.sh: unknown option $1" >&2; exit 64 ;;
  esac
done

if [ ! -x "$build/src/capture/quorvix-capture" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUORVIX_BUILD_TESTS=OFF -DQUORVIX_BUILD_BENCHMARKS=OFF > /dev/null
fi
cmake --build "$build" --target quorvix-capture > /dev/null
capture="$PWD/$build/src/capture/quorvix-capture"

work="$(mktemp -d "${TMPDIR:-/tmp}/quorvix-soak.XXXXXX")"
cleanup() {
  if [ "$diskfull" = 1 ]; then umount -l "$work/data" 2> /dev/null || true; fi
  if [ "$keep" = 0 ]; then rm -rf "$work"; else echo "kept $work"; fi
}
trap cleanup EXIT
if [ "$diskfull" = 1 ]; then
  mkdir "$work/data"
  if ! mount -t tmpfs -o size=1m,nosuid,nodev tmpfs "$work/data"; then
    echo "soak-powercut.sh: --disk-full needs the right to mount a tmpfs (root)" >&2
    exit 77
  fi
fi

python3 scripts/lib/soak_powercut.py "$capture" "$work" "$kills" "$seed" "$diskfull"
