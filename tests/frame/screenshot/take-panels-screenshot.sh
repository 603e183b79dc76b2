#!/bin/sh
# Takes docs/panels.png: quorvix under Xvfb with a window manager, the count plot and the
# filed-protocols panel shown, three protocols printed into a pseudo-terminal and the running
# one's MultiCalc file opened in the panel.
#   tests/frame/screenshot/take-panels-screenshot.sh BUILD_DIR OUTPUT.png
# Needs xvfb-run, openbox, xdotool and imagemagick's import.
set -eu
build=$(cd "$1" && pwd)
out=$2
here=$(cd "$(dirname "$0")" && pwd)
exec xvfb-run -a -s "-screen 0 1200x820x24" sh -c "
  openbox & sleep 1
  python3 '$here/panels.py' '$build/src/frame/quorvix' '$out'
"
