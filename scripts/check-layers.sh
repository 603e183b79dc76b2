#!/usr/bin/env bash
# Fails when a folder of src/ includes a header of a folder above it. The folders stand in
# layers, lowest first; each may include its own headers and those of the layers below it
# (docs/ARCHITECTURE.md says what lives where):
#
#   common  platform  output  events  eventlog  document  reception  app  audit  seal  metrics  raw
#   driver  dialogs  frame  capture
#
# platform/qt is part of platform. capture and frame are two front ends side by side: neither
# includes the other. Usage: scripts/check-layers.sh [SRC_DIR]
set -euo pipefail
src="${1:-$(dirname "$0")/../src}"
layers=(common platform output events eventlog document reception app audit seal metrics raw driver dialogs frame capture)
declare -A rank
for i in "${!layers[@]}"; do rank[${layers[$i]}]=$i; done

status=0
while IFS= read -r -d '' file; do
  rel="${file#"$src"/}"
  folder="${rel%%/*}"
  if [ -z "${rank[$folder]+x}" ]; then
    echo "check-layers: $rel is in a folder without a layer ($folder)" >&2
    status=1
    continue
  fi
  while IFS= read -r included; do
    target="${included%%/*}"
    [ -z "${rank[$target]+x}" ] && continue  # a system or Qt header
    if [ "${rank[$target]}" -gt "${rank[$folder]}" ] ||
       { [ "$folder" = capture ] && [ "$target" = frame ]; }; then
      echo "check-layers: $rel includes \"$included\", which $folder may not include" >&2
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' \) -print0)

[ "$status" -eq 0 ] && echo "check-layers: every include goes down the layers"
exit "$status"
