#!/usr/bin/env bash
# Builds one preset (dev by default; asan, release) and runs every test of it.
#   scripts/test.sh [dev|asan|release]
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-dev}"

scripts/install-deps.sh
cmake --preset "$preset" ${QUORVIX_WERROR:+-DQUORVIX_WERROR=$QUORVIX_WERROR}
cmake --build --preset "$preset"
ctest --preset "$preset" -j "$(nproc)"
