#!/usr/bin/env bash
# Builds and starts Vantrel from build/bin (the program folder: Settings.ini,
# language.mdb and Log/ live there).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec build/bin/vantrel "$@"
