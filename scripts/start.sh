#!/usr/bin/env bash
# Builds Vantrel, brings up a local demonstration archive (Orthanc on loopback) holding a
# few sample studies, points the program's settings at it and starts the program.
# The program folder is build/bin: Settings.ini, language.mdb and Log/ live there.
# The archive stops when the program ends.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh

state=$PWD/build/demo-archive
tests/peers/start_archive.sh "$state"
trap 'tests/peers/stop_archive.sh "$state"' EXIT
# shellcheck disable=SC1091
. "$state/archive.env"

samples=$PWD/build/demo-samples
rm -rf "$samples"
build/tests/vantrel_sample_studies "$samples" >/dev/null
find "$samples" -name '*.dcm' -print0 | while IFS= read -r -d '' f; do
  curl -sf -X POST --data-binary @"$f" "http://127.0.0.1:$ARCHIVE_HTTP_PORT/instances" >/dev/null
done

# The archive node and the own AE title in Settings.ini; other keys stay as they are.
python3 - "$PWD/build/bin/Settings.ini" <<PY
import sys
path = sys.argv[1]
keys = {"txtAlias": "DEMO-ARCHIVE", "txtNode": "$ARCHIVE_HOST", "txtPort": "$ARCHIVE_PORT",
        "txtAETMe ": "$LOCAL_AET", "txtAET": "$ARCHIVE_AET", "txtPortMe": "$LOCAL_PORT"}
try:
    lines = open(path, encoding="latin-1").read().splitlines()
except FileNotFoundError:
    lines = []
if not any(l.strip().lower() == "[settings]" for l in lines):
    lines = ["[Settings]"] + lines
out, section = [], None
for l in lines:
    s = l.strip()
    if s.startswith("["):
        section = s[1:s.find("]")].strip().lower()
    elif section == "settings" and "=" in l and l.split("=", 1)[0].strip() in [k.strip() for k in keys]:
        continue
    out.append(l)
    if s.lower() == "[settings]":
        out += [k + "=" + v for k, v in keys.items()]
open(path, "w", encoding="latin-1", newline="\r\n").write("\n".join(out) + "\n")
PY

echo "Demonstration archive: AE title $ARCHIVE_AET on 127.0.0.1:$ARCHIVE_PORT (web: http://127.0.0.1:$ARCHIVE_HTTP_PORT)"
echo "Search for patient ID VT-* to list the sample studies."
build/bin/vantrel "$@"
