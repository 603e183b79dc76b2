#!/usr/bin/env bash
# Checks that a manual page is true to its program's --help and --version:
#   check-manpage.sh PROGRAM PAGE
# The options the help text lists (lines that start with blanks and --) must be exactly the
# options the page's OPTIONS section describes (.TP items that start with \fB\-\-), and the
# version in the page's title line must be the program's.
set -euo pipefail
program="$1"
page="$2"
name="$(basename "$page" .1)"

help_options="$("$program" --help | grep -oE '^ +--[a-z][a-z-]*' | tr -d ' ' | sort -u)"
page_options="$(sed -n '/^\.SH OPTIONS/,/^\.SH /p' "$page" |
  grep -oE '^\\fB(\\-)+[a-z]([a-z]|\\-)*' | sed -e 's/^\\fB//' -e 's/\\-/-/g' | sort -u)"

status=0
if [ -z "$help_options" ]; then
  echo "$name: --help lists no options" >&2
  status=1
fi
missing="$(comm -23 <(echo "$help_options") <(echo "$page_options"))"
extra="$(comm -13 <(echo "$help_options") <(echo "$page_options"))"
if [ -n "$missing" ]; then
  echo "$name: in --help but not in the manual page: $(echo $missing)" >&2
  status=1
fi
if [ -n "$extra" ]; then
  echo "$name: in the manual page but not in --help: $(echo $extra)" >&2
  status=1
fi

version="$("$program" --version | awk '{ print $NF }')"
if ! head -n 5 "$page" | grep -qE "^\.TH .*\"[^\"]* ${version//./\\.}\""; then
  echo "$name: the title line does not name version $version" >&2
  status=1
fi
# groff must read the page without a warning.
if warnings="$(LC_ALL=C.UTF-8 groff -man -ww -z -Tutf8 "$page" 2>&1)" && [ -z "$warnings" ]; then :; else
  echo "$name: groff warns: $warnings" >&2
  status=1
fi
[ "$status" -eq 0 ] && echo "$name: $(echo $help_options) described, version $version"
exit "$status"
