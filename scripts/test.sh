#!/usr/bin/env bash
# Builds everything and runs every test (the archive peer is started by the tests themselves).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
cd build
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure --timeout 900 -j"$(nproc)"
