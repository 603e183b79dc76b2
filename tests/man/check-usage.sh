#!/usr/bin/env bash
# Checks that a program's --help tells every option its command line takes, and only those:
#   check-usage.sh PROGRAM SOURCE...
# The options taken are those the SOURCEs compare an argument with (arg == "--name"); the help
# must name each in its usage lines (from "Usage:" to the first empty line) and describe each
# in its list of options (lines that start with blanks and a dash), and every option the list
# describes must be taken.
set -euo pipefail
program="$1"
shift
sources=("$@")
name="$(basename "$program")"

taken="$(grep -ohE 'arg == "-{1,2}[a-z][a-z-]*"' "${sources[@]}" | sed -E 's/^arg == "(.*)"$/\1/' | sort -u)"
help="$("$program" --help)"
usage="$(sed -n '/^Usage:/,/^$/p' <<<"$help")"
listed="$(grep -E '^ +-' <<<"$help" | sed -E 's/^ +//; s/  .*$//' | grep -oE '(^|[][ ,|])-{1,2}[a-z][a-z-]*' |
  sed -E 's/^[][ ,|]//' | sort -u)"

status=0
if [ -z "$taken" ]; then
  echo "$name: no option found in ${sources[*]}" >&2
  status=1
fi
# An option as a word of its own: not the start of a longer one (--print-log in --print-logs).
names() { grep -qE -- "(^|[^a-z-])$2([^a-z-]|\$)" <<<"$1"; }
for option in $taken; do
  names "$usage" "$option" || { echo "$name: $option is not in the usage lines" >&2; status=1; }
  grep -qxF -- "$option" <<<"$listed" || { echo "$name: $option is not in the list of options" >&2; status=1; }
done
for option in $listed; do
  grep -qxF -- "$option" <<<"$taken" || { echo "$name: --help describes $option, which is not taken" >&2; status=1; }
done
[ "$status" -eq 0 ] && echo "$name: $(echo $taken) told"
exit "$status"
