#!/bin/sh
# Takes docs/screenshot.png: runs quorvix under Xvfb with a throwaway home folder and profile
# whose COM1 is a pseudo-terminal, goes online from the File menu, prints a protocol into the
# line and grabs the window.
#   tests/frame/screenshot/take-screenshot.sh BUILD_DIR OUTPUT.png
# Needs xvfb-run, xdotool and imagemagick's import.
set -eu
build=$(cd "$1" && pwd)
out=$2
here=$(cd "$(dirname "$0")" && pwd)
exec xvfb-run -a -s "-screen 0 1280x600x24" sh -c "
  python3 '$here/counter_line.py' '$build/src/frame/quorvix' '$out'
"
