#!/usr/bin/env bash
# Installs the Debian packages that building, testing and the demo need (skips what is there).
#   scripts/install-deps.sh [PACKAGE...]   the packages named as well (packaging, benchmarks)
#   scripts/install-deps.sh --ci [PACKAGE...]
#                                          also the tools CI's tests of the metrics file use:
#                                          promtool (Debian's prometheus), node_exporter, curl.
#                                          Left out otherwise: under systemd the prometheus
#                                          package starts a server; without them those tests skip.
set -euo pipefail

ci=()
if [ "${1:-}" = --ci ]; then
  shift
  ci=(prometheus prometheus-node-exporter curl)
fi

packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-serialport-dev qt6-svg-dev libqt6svg6
  libsystemd-dev
  libssl-dev nlohmann-json3-dev
  libdeflate-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  # The serial programs the tests of the port's locks hold it against, both ways round.
  picocom tio
  xvfb xauth
  groff-base
  python3
  python3-fusepy fuse3  # the data folder whose disk hangs (tests/support/hanging_fs.py)
  clang libclang-rt-14-dev
  "${ci[@]}"
  "$@"
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
